// The two passes of hushcut, callable on their own (the fuzz target drives
// them the way the command line does, a batch runs them for each song).
#ifndef HUSHCUT_RUNS_H
#define HUSHCUT_RUNS_H

#include <cstdint>

#include "report.h"
#include "window.h"

// The analysis run of one song: reads it once and fills the report with the
// times as the text report prints them. Errors, warnings and a file that
// cannot be opened go to the reporter. Returns 0 when the input could not be
// opened, else 1 (a damaged song still has its report). With threads above 1
// a large song may be scanned in parts on up to that many threads
// (splitscan.h), with the same report and lines.
int analyse(const char* input, SongReport& report, Reporter& reporter, int threads = 1);

// Decides the report's windows from its times: the one at both ends and
// the one the switches ask for, each shaped by the options (margin, grid).
// Returns 0, after saying why on the reporter, when the song cannot have
// them (a grid in a time-code division); the song then fails.
int decidewindows(SongReport& report, int16_t trimstart, int16_t trimend, const CutOptions& cut,
                  Reporter& reporter);

// The playing time of each of the report's times, by the song's tempo map:
// one more pass over the song's tempo events.
void addseconds(SongReport& report);

// Writes the trimmed copy of the report's kept window.
TrimResult trimmingrun(const SongReport& report, const char* input, const char* output,
                       Reporter& reporter);

// One song as the one-song forms run it, printing as it goes: analyses the
// input and prints its report; with an output name (not null) goes on with
// the trimming run into that file. The switches are passed as the command
// line settles them: when no option chose, both are set; the options shape
// the window; threads is the analysis scan's (see analyse). Returns the exit
// status.
int analysisrun(const char* input, const char* output, int16_t trimstart, int16_t trimend,
                const CutOptions& cut = CutOptions(), int threads = 1);

// True when both names lead to one existing file (a second name, a hard link
// or a symbolic link): writing the copy would destroy the song first.
bool samefile(const char* first, const char* second);

#endif
