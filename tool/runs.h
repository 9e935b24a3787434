// The two passes of hushcut, callable on their own (the fuzz target drives
// them the way the command line does). Each returns the exit status.
#ifndef HUSHCUT_RUNS_H
#define HUSHCUT_RUNS_H

#include <cstdint>

#include "window.h"

// Analyses the input and prints its report; with an output name (not null)
// goes on with the trimming run into that file. The switches are passed as
// the command line settles them: when no option chose, both are set. The
// options (margin, grid) shape the window for the report and the copy.
int analysisrun(const char* input, const char* output, int16_t trimstart, int16_t trimend,
                const CutOptions& options = CutOptions());

// Writes the trimmed copy of the window.
int trimmingrun(const char* input, const char* output, const Window& window);

// True when both names lead to one existing file (a second name, a hard link
// or a symbolic link): writing the copy would destroy the song first.
bool samefile(const char* first, const char* second);

#endif
