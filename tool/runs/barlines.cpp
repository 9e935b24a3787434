/*
 * Finds the bar lines around a tick by whole-number arithmetic on the meter that meter() stored
 * last; setup() must come first, as meter() uses its division.
 */
#include "barlines.h"

void BarLines::setup(int16_t division)
{
    division_ = division;
    meter(0, 4, 4);
}

void BarLines::meter(uint32_t at, int16_t numerator, int16_t denominator)
{
    origin_ = at;
    barticks_ = static_cast<uint64_t>(numerator) * 4 * (division_ > 0 ? division_ : 0);
    barparts_ = static_cast<uint64_t>(denominator);
}

uint64_t BarLines::before(uint64_t t) const
{
    if (barticks_ <= barparts_ || t < origin_)
        return t;
    const uint64_t n = t - origin_;
    const uint64_t k = ((n + 1) * barparts_ + barticks_ - 1) / barticks_ - 1;
    return origin_ + k * barticks_ / barparts_;
}

uint64_t BarLines::after(uint64_t t) const
{
    if (barticks_ <= barparts_ || t < origin_)
        return t;
    const uint64_t n = t - origin_;
    const uint64_t k = (n * barparts_ + barticks_ - 1) / barticks_;
    return origin_ + k * barticks_ / barparts_;
}
