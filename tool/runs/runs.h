// The passes of hushcut over one song, callable on their own: the command
// line's one-song and batch forms run them, the fuzz target drives them the
// way the command line does. They print nothing: every line goes to the
// reporter, every finding into the report.
#ifndef HUSHCUT_RUNS_H
#define HUSHCUT_RUNS_H

#include "runlines.h"
#include "analysis.h"
#include "songsource.h"
#include "splitscan.h"
#include "window.h"

// The analysis run of one song: reads it once and fills the report with the
// times as the text report prints them. Errors, warnings and a file that
// cannot be opened go to the reporter. Returns 0 when the input could not be
// opened, else 1 (a damaged song still has its report). With threads above 1
// a large song may be scanned in parts on up to that many threads
// (splitscan.h), with the same report and lines. fastroads off reads every
// event on the decoding road (RunRequest).
int analyse(const SongSource& song, SongReport& report, Reporter& reporter, int threads = 1,
            bool fastroads = true);

// Decides the report's two windows from its times: the reported one, cut at
// both ends, and the kept one, cut as the switches ask, each shaped by the
// options (margin, grid). Returns 0, after saying why on the reporter, when
// the song cannot have them (a grid in a time-code division); the song then
// fails.
int decidewindows(SongReport& report, bool trimstart, bool trimend, const CutOptions& cut,
                  Reporter& reporter);

// The playing time of each of the report's times, by the song's tempo map:
// one more pass over the song's tempo events.
void addseconds(SongReport& report);

// Writes the trimmed copy of the report's kept window, read from the song,
// to the target. With target.threads above 1 a song whose analysis scan was
// split (report.split) of target.splitbytes or more (-1: kSplitBytes) may be
// copied in parts on up to that many threads (splitcopy.h), with the same
// copy and lines, into a file or into memory.
TrimResult trimmingrun(const SongReport& report, const SongSource& song, const CopyTarget& target,
                       Reporter& reporter);

// The same into the output name through the safe output.
inline TrimResult trimmingrun(const SongReport& report, const SongSource& song, const char* output,
                              Reporter& reporter, int stream = -1, int threads = 1,
                              int32_t splitbytes = -1)
{
    CopyTarget target;
    target.output = output;
    target.stream = stream;
    target.threads = threads;
    target.splitbytes = splitbytes;
    return trimmingrun(report, song, target, reporter);
}

#endif
