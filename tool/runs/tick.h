// A tick in a track: the reader's count of ticks from the track's start, as
// every pass keeps it, from the scan's times through the windows to the
// trimmer's.
#ifndef HUSHCUT_TICK_H
#define HUSHCUT_TICK_H

#include <cstdint>

using Tick = uint32_t;

// Whether tick a comes after tick b as the report orders the song's times:
// by the values it prints, in which a tick of 2^31 or more is negative.
inline bool printedafter(Tick a, Tick b)
{
    return static_cast<int32_t>(a) > static_cast<int32_t>(b);
}

#endif
