// The tool's own precondition checks: active in every build type, whatever
// NDEBUG says, and reported under the tool's source name.
#ifndef HUSHCUT_ASSERTION_H
#define HUSHCUT_ASSERTION_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void hushcut_assertfail(const char* expression, int line)
{
    fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, "HUSHCUT", line);
    fflush(stderr);
    abort();
}

#define HUSHCUT_ASSERT(expression) \
    ((expression) ? (void)0 : hushcut_assertfail(#expression, __LINE__))

#endif
