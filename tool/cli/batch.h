// The many-songs forms: -out DIR trims every song into DIR, -json reports
// every song as JSON Lines; songs are worked on at once, printed in order.
#ifndef HUSHCUT_BATCH_H
#define HUSHCUT_BATCH_H

#include <string>

#include "options.h"

// Runs the batch over the count names and returns the exit status: 0 when
// every song succeeded, 1 when any failed (every song is attempted).
int batchrun(const Options& options, int count, char** names);

// The output name of input below dir, keeping the input's path as given (a
// leading / dropped, empty and "." components left out). Returns false for
// a path with a ".." component, which would lead out of dir.
bool outputname(const char* dir, const char* input, std::string& output, std::string& key);

#endif
