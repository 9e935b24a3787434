/*
 * Derives the units of a second from the header's division, then turns a playing time back into
 * ticks within the map's present segment.
 */
#include "playingtime.h"

#include <cstddef>
#include <new>

bool PlayingTime::setup(int16_t format, int16_t ntracks, int16_t division)
{
    if (division < 0) {
        timecode = true;
        // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 gives
        // 25 and 40, so 1000000 units a second.
        const int fps = -static_cast<int>(static_cast<int8_t>((division >> 8) & 0xFF));
        const uint64_t perframe = static_cast<uint64_t>(division & 0xFF);
        if (fps == 29) {
            fixed_ = 1001;
            unitspersecond = 30000 * perframe;
        } else {
            fixed_ = 1000;
            unitspersecond = 1000 * static_cast<uint64_t>(fps) * perframe;
        }
    } else {
        unitspersecond = static_cast<uint64_t>(division) * 1000000;
    }
    frozen = unitspersecond == 0;
    // seconds() divides by this, so it must not stay 0.
    if (frozen)
        unitspersecond = 1;
    unitsperms = frozen ? 1 : unitspersecond / 1000;
    trackcount_ = ntracks > 0 ? ntracks : 0;
    separate = format == 2 && trackcount_ > 0;
    if (separate) {
        maps_ = new (std::nothrow) TempoMap[static_cast<size_t>(trackcount_)];
        if (!maps_)
            return false;
    }
    return true;
}

bool PlayingTime::lastatmost(const TempoMap& m, uint64_t due, bool atend, uint64_t target, uint64_t& tick) const
{
    const uint64_t s = slope(m);
    if (atend ? s == 0 : unitsat(m, due) <= target) {
        if (!atend)
            return false;
        tick = kNever;
        return true;
    }
    // With target at or above m.units, s cannot be 0 here.
    tick = m.anchor + (target - m.units) / s;
    return true;
}

bool PlayingTime::firstatleast(const TempoMap& m, uint64_t due, bool atend, uint64_t target, uint64_t& tick) const
{
    if (m.units >= target) {
        tick = m.anchor;
        return true;
    }
    const uint64_t s = slope(m);
    if (!atend && unitsat(m, due) < target)
        return false;
    if (s == 0) {
        tick = kNever;
        return true;
    }
    // Rounds up where lastatmost() rounds down: 1200000 units at 500000 a tick, from tick 0, give
    // 3 here and 2 there.
    tick = m.anchor + (target - m.units + s - 1) / s;
    return true;
}
