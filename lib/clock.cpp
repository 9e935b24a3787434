// Playing time of the current track in milliseconds, kept exactly as whole
// milliseconds plus a remainder in 1/msdivisor_ of a millisecond.
#include "tavro.h"

#include "midiformat.h"

void MidiReader::setclock()
{
    clocktempo_ = usperbeat_;
    clockdivisor_ = msdivisor_;
    clockq_ = usperbeat_ / msdivisor_;
    clockr_ = usperbeat_ % msdivisor_;
    // For d > 1 and every 32-bit n, n / d is the high 64 bits of n times
    // 2^64 / d rounded up: addtime's usual step needs no division. 0 marks a
    // divisor of 1.
    clockinverse_ = msdivisor_ > 1 ? UINT64_MAX / msdivisor_ + 1 : 0;
    // Deltas up to clockcalm_ are surely no unrealistic pause: whole thousands
    // of them below the limit / q, so that q times them stays below it.
    clockcalm_ = midiformat::kLargeDelta - 1;
    if (clockq_ != 0) {
        const uint64_t thousands =
            (midiformat::kUnrealisticSeconds + static_cast<uint64_t>(clockq_) - 1) / clockq_;
        if (thousands * 1000 - 1 < clockcalm_)
            clockcalm_ = static_cast<uint32_t>(thousands * 1000 - 1);
    }
}

void MidiReader::addtimeslow(uint32_t delta, uint32_t& ms, uint32_t& rest)
{
    if (usperbeat_ != clocktempo_ || msdivisor_ != clockdivisor_)
        setclock();
    const uint32_t q = clockq_;
    // Coarse on purpose: whole milliseconds per tick times whole thousands of
    // ticks, so that only pauses of an hour and more are caught.
    if (delta > clockcalm_ &&
        (q * (delta / 1000) >= midiformat::kUnrealisticSeconds || delta >= midiformat::kLargeDelta)) {
        largepause(delta);
        trackdone_ = true;
        rest = 0;
        return;
    }
    // One step in 64 bits: delta < 2^24 and r < 2^32 keep the sum exact.
    const uint64_t parts = static_cast<uint64_t>(rest) + static_cast<uint64_t>(delta) * clockr_;
    ms += q * delta + static_cast<uint32_t>(parts / msdivisor_);
    rest = static_cast<uint32_t>(parts % msdivisor_);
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
