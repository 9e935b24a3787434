// The JSON report: one object per song, on one line (JSON Lines).
#ifndef HUSHCUT_JSON_H
#define HUSHCUT_JSON_H

#include <string>

#include "reporter.h"
#include "songreport.h"

// Appends text as a JSON string, quoted and escaped; bytes that are not
// UTF-8 become U+FFFD. Returns false when there were such bytes.
bool jsonstring(std::string& out, const char* text);

// Appends a number with at most six decimals and no trailing zeros.
void jsonnumber(std::string& out, double value);

// The object for one song, with its line break. trim is null in report
// mode; with -out it tells the output (null when none was written), the
// song's status and the trimming run's counts.
std::string songjson(const SongReport& report, const Reporter& reporter, int status,
                     const TrimResult* trim, const char* output);

#endif
