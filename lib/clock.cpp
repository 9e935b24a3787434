// Playing time of the current track in milliseconds, kept exactly as whole
// milliseconds plus a remainder in 1/msdivisor_ of a millisecond.
#include "tavro.h"

namespace {

// The high 64 bits of m times n, exactly, in 64-bit arithmetic.
uint32_t mulhigh(uint64_t m, uint32_t n)
{
    const uint64_t low = ((m & 0xFFFFFFFFu) * n) >> 32;
    return static_cast<uint32_t>(((m >> 32) * n + low) >> 32);
}

}  // namespace

void MidiReader::addtime(uint32_t delta, uint32_t& ms, uint32_t& rest)
{
    ms = mstime_;
    rest = msrest_;
    if (delta == 0 || msdivisor_ == 0)
        return;
    if (usperbeat_ != clocktempo_ || msdivisor_ != clockdivisor_) {
        clocktempo_ = usperbeat_;
        clockdivisor_ = msdivisor_;
        clockq_ = usperbeat_ / msdivisor_;
        clockr_ = usperbeat_ % msdivisor_;
        // n / d is mulhigh(2^64 / d rounded up, n) for every 32-bit n when
        // d > 1: the step then needs no division. 0 marks a divisor of 1.
        clockinverse_ = msdivisor_ > 1 ? UINT64_MAX / msdivisor_ + 1 : 0;
    }
    const uint32_t q = clockq_;
    const uint32_t r = clockr_;
    // Coarse on purpose: whole milliseconds per tick times whole thousands of
    // ticks, so that only pauses of an hour and more are caught.
    if (q * (delta / 1000) >= 3600 || delta >= 0x1000000) {
        largepause(delta);
        trackdone_ = true;
        rest = 0;
        return;
    }
    // One step in 64 bits: delta < 2^24 and r < 2^32 keep the sum exact.
    const uint64_t parts = static_cast<uint64_t>(rest) + static_cast<uint64_t>(delta) * r;
    if (parts <= UINT32_MAX && clockinverse_ != 0) {
        const uint32_t small = static_cast<uint32_t>(parts);
        const uint32_t whole = mulhigh(clockinverse_, small);
        ms += q * delta + whole;
        rest = small - whole * msdivisor_;
    } else {
        ms += q * delta + static_cast<uint32_t>(parts / msdivisor_);
        rest = static_cast<uint32_t>(parts % msdivisor_);
    }
}

uint32_t MidiReader::abstimeat(uint32_t ms, uint32_t rest)
{
    if (usperbeat_ == 0 || msdivisor_ == 0)
        return abstime_;
    const bool after = ms > mstime_ || (ms == mstime_ && rest >= msrest_);
    // The distance fits 64 bits: |ms - mstime_| * msdivisor_ < 2^64 - 2^33.
    uint64_t distance;
    if (after)
        distance = static_cast<uint64_t>(ms - mstime_) * msdivisor_ + rest - msrest_;
    else
        distance = static_cast<uint64_t>(mstime_ - ms) * msdivisor_ + msrest_ - rest;
    const uint32_t ticks = static_cast<uint32_t>(distance / usperbeat_);
    return after ? abstime_ + ticks : abstime_ - ticks;
}
