// The text report and the one-song forms, which print as they go.
#ifndef HUSHCUT_TEXTREPORT_H
#define HUSHCUT_TEXTREPORT_H

#include "reporter.h"
#include "songreport.h"
#include "window.h"

// A live reporter's sink: each line on its stream at once, progress as
// "%-3d%%\r" on standard error.
class StandardStreams : public ReportSink {
public:
    void line(Stream stream, const std::string& text) override;
    void percent(int16_t percent) override;
};

// The report lines (report mode only: "File:", the times, the pauses) and
// the already-trimmed line, through the reporter.
void printreport(const SongReport& report, bool reportmode, Reporter& reporter);

// One song as the one-song forms run it, printing as it goes: analyses the
// input and prints its report; with an output name (not null) goes on with
// the trimming run into that file (stream as for SafeOutput). The switches
// are passed as the command line settles them: when no option chose, both
// are set; the options shape the window; threads is the analysis scan's.
// Returns the exit status.
int onesongrun(const char* input, const char* output, bool trimstart, bool trimend,
               const CutOptions& cut = CutOptions(), int threads = 1, int stream = -1);

#endif
