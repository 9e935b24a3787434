// Standard output for the one-song forms: kept for the song when the output
// name is standard output itself, and closed with its errors checked.
#ifndef HUSHCUT_STANDARDOUTPUT_H
#define HUSHCUT_STANDARDOUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

// When the output is standard output itself (the same file as descriptor 1),
// moves every later line printed on standard output to standard error, so
// that only the song goes through, and returns a descriptor open on the
// original standard output, for the safe output to write the copy to.
// Returns -1 when the output is something else. Call once, before anything
// is printed on standard output.
int divertstdout(const char* output);

// The output "-": standard output itself, as divertstdout does for its
// name, whatever it is open on. The descriptor, or -1 with errno set when
// standard output is not open.
int divertstdoutforsong();

// Prints one line (with its line break) on standard output in one write,
// whole or not at all (writewhole, signals.h); a failure is remembered for
// closestdout, and nothing more is printed after it.
void outline(const std::string& line);

// Reads standard input whole, as the song "-": 1 with its bytes, or 0 with
// errno set (EOVERFLOW for more than a song may hold, INT32_MAX bytes).
int readstandardinput(std::vector<uint8_t>& bytes);

// Flushes and closes standard output. 0 after "standard output: " and the
// system's text were printed on standard error: a report that could not be
// written is a failure.
int closestdout();

#endif
