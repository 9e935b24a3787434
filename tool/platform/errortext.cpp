#include "errortext.h"

#include <cstring>

namespace {

// strerror_r comes in two kinds: the POSIX one fills the buffer and returns
// 0, the GNU one returns the text, which may lie elsewhere.
[[maybe_unused]] const char* chosen(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* chosen(const char* text, const char*)
{
    return text;
}

}  // namespace

std::string errortext(int code)
{
    char buffer[256];
    buffer[0] = '\0';
    return chosen(strerror_r(code, buffer, sizeof buffer), buffer);
}
