/*
 * Prints a failed check to stderr, flushes it and aborts the process.
 */
#include "assertion.h"

#include <cstdio>
#include <cstdlib>

void tavro_assertfail(const char* expression, const char* source, int line)
{
    fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, source, line);
    fflush(stderr);
    abort();
}
