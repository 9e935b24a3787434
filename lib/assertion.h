// Caller preconditions: checked in every build type, never tied to NDEBUG.
#ifndef TAVRO_ASSERTION_H
#define TAVRO_ASSERTION_H

[[noreturn]] void tavro_assertfail(const char* expression, const char* source, int line);

#define TAVRO_ASSERT(expression) \
    ((expression) ? (void)0 : tavro_assertfail(#expression, "TAVRO", __LINE__))

#endif
