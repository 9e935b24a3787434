// Stand-in until the tempo map pass lands: no playing times known.
#include "timeline.h"

int secondsat(const char*, int, const uint32_t*, const int16_t*, double*)
{
    return 0;
}
