// Ticks to milliseconds and back at a tempo given in milliseconds per beat.
// No remainder is kept: the order of multiplying and dividing is chosen so
// that ordinary values stay inside 32 bits.
#include "tavro.h"

uint32_t MidiReader::tickstoms(uint32_t ticks, uint32_t msperbeat) const
{
    // Before a header, or with a damaged one, there is no division to use.
    if (unitsperbeat_ == 0)
        return 0;
    const uint32_t units = static_cast<uint32_t>(static_cast<int32_t>(unitsperbeat_));
    // The truncation falls on the larger argument, so the two are interchangeable.
    if (ticks > msperbeat)
        return msperbeat * (ticks / units);
    return ticks * (msperbeat / units);
}

uint32_t MidiReader::mstoticks(uint32_t ms, uint32_t msperbeat) const
{
    // A zero tempo would never leave the loop below.
    if (unitsperbeat_ == 0 || msperbeat == 0)
        return 0;
    uint32_t units = static_cast<uint32_t>(static_cast<int32_t>(unitsperbeat_));
    // Common factors of two cost precision when dividing first; cancel them.
    while (msperbeat % 2 == 0) {
        if (units % 2 == 0)
            units /= 2;
        else if (ms % 2 == 0)
            ms /= 2;
        else
            break;
        msperbeat /= 2;
    }
    if (ms < 65536)
        return ms * units / msperbeat;
    return ms / msperbeat * units;
}
