// A song run's JSON object, as the command line prints it one per line
// (JSON Lines) and the page hands it on.
#ifndef HUSHCUT_SONGJSON_H
#define HUSHCUT_SONGJSON_H

#include <string>

#include "songrun.h"

// Appends text as a JSON string, quoted and escaped; bytes that are not
// UTF-8 become U+FFFD. Returns false when there were such bytes.
bool jsonstring(std::string& out, const char* text);

// Appends text as it stands in a JSON string once read back: well-formed
// UTF-8, with each byte that begins no well-formed sequence replaced by
// U+FFFD as jsonstring() replaces it. Returns false when there were such
// bytes.
bool wellformedtext(std::string& out, const char* text);

// Appends a number with at most six decimals and no trailing zeros.
void jsonnumber(std::string& out, double value);

// The object for one song, with its line break. A report's has no copy; a
// copy's tells the output (null when none was written or the copy went to
// memory), the song's status, whether it is ok (songok()) and the trimming
// run's counts.
std::string songjson(const SongRun& run);

#endif
