// The command line: options first, then the file names.
#ifndef HUSHCUT_OPTIONS_H
#define HUSHCUT_OPTIONS_H

#include <cstdint>

#include "songrun.h"

struct Options {
    bool trimstart = false;        // -start, -both
    bool trimend = false;          // -end, -both
    const char* outdir = nullptr;  // -out DIR: trim every song into DIR
    bool json = false;             // -json: every song's report as JSON Lines
    int threads = 0;               // -threads N; 0: one per online processor
    CutOptions cut;                // -margin MS, -grid
    int first = 0;                 // index in argv of the first file name
    // Off with HUSHCUT_ROADS=decode in the environment, for the tests and
    // benchmarks that compare the roads of a run (RunRequest::fastroads).
    bool fastroads = true;
};

// Reads the options into options. Returns -1 when the run goes on with the
// file names from argv[options.first]; otherwise the program ends at once
// with the returned status (usage, version, help, refusals, among them a
// name after the first that begins with '-', except as the output of the
// two-name trim), everything printed.
int parseoptions(int argc, char** argv, Options& options);

// The usage text, on standard output.
void usage();

// Reads an option's value: a whole number from low to high in plain decimal
// digits. False, value untouched, for anything else.
bool wholenumber(const char* text, int low, int high, int& value);

#endif
