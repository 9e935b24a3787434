// The text report and the one-song forms, which print as they go.
#ifndef HUSHCUT_ONESONG_H
#define HUSHCUT_ONESONG_H

#include "runlines.h"
#include "songsource.h"
#include "window.h"

// A live reporter's sink: each line on its stream at once, progress as
// "%-3d%%\r" on standard error.
class StandardStreams : public ReportSink {
public:
    void line(Stream stream, const std::string& text) override;
    void percent(int16_t percent) override;
};

// One song as the one-song forms run it, printing as it goes: the song run
// (songrun.h) of the input, a report or, with an output name (not null), a
// copy into that file (stream as for SafeOutput). The switches
// are passed as the command line settles them: when no option chose, both
// are set; the options shape the window; threads is the analysis scan's.
// Standard output's lines go out whole (outline). fastroads as the run's
// (RunRequest). Returns the exit status.
int onesongrun(const SongSource& input, const char* output, bool trimstart, bool trimend,
               const CutOptions& cut = CutOptions(), int threads = 1, int stream = -1,
               bool fastroads = true);

#endif
