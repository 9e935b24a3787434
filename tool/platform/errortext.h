// The system's text for an error number, safe to ask for on any thread
// (strerror may share one buffer between threads).
#ifndef HUSHCUT_ERRORTEXT_H
#define HUSHCUT_ERRORTEXT_H

#include <string>

std::string errortext(int code);

#endif
