// Songs shared by the tool's tests, built with the fixture builder.
#ifndef TESTS_TOOL_SONGS_H
#define TESTS_TOOL_SONGS_H

#include "midibytes.h"

// Tempo track, then a piano track: program at 0, controller at 48, the one
// note from 96 to 768, a controller at 900, both tracks ending at 960.
inline Bytes pausedsong()
{
    return mthd(1, 2, 96) +
           mtrk(hex("00 FF 51 03 07 A1 20   # tempo 500000 at 0") + endtrack(960)) +
           mtrk(hex("00 C0 00               # program at 0") +
                varlen(48) + hex("B0 07 64  # volume at 48") +
                varlen(48) + hex("90 3C 40  # note on at 96") +
                varlen(672) + hex("80 3C 40 # note off at 768") +
                varlen(132) + hex("B0 07 50 # volume at 900") +
                endtrack(60));
}

// One note from 0 to 480, where the only track ends.
inline Bytes trimmedsong()
{
    return mthd(0, 1, 96) +
           mtrk(hex("00 90 3C 40") + varlen(480) + hex("80 3C 40") + endtrack(0));
}

#endif
