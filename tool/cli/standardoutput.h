// Standard output for the one-song forms: kept for the song when the output
// name is standard output itself, and closed with its errors checked.
#ifndef HUSHCUT_STANDARDOUTPUT_H
#define HUSHCUT_STANDARDOUTPUT_H

// When the output is standard output itself (the same file as descriptor 1),
// moves every later line printed on standard output to standard error, so
// that only the song goes through, and returns a descriptor open on the
// original standard output, for the safe output to write the copy to.
// Returns -1 when the output is something else. Call once, before anything
// is printed on standard output.
int divertstdout(const char* output);

// Flushes and closes standard output. 0 after "standard output: " and the
// system's text were printed on standard error: a report that could not be
// written is a failure.
int closestdout();

#endif
