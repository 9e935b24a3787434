// Bar lines, exactly: where the bars of the meter in force stand, from the
// last time signature a walk over the song has met.
//
// A bar of numerator/denominator lasts numerator * 4 * division / denominator
// ticks, kept as that fraction so that bars that are not a whole number of
// ticks long do not drift: bar line k lies at origin + floor(k * barticks /
// barparts), the origin being the tick of the time signature. A bar of at
// most one tick (a time-code division makes bars of none) puts a line on
// every tick.
#ifndef HUSHCUT_BARLINES_H
#define HUSHCUT_BARLINES_H

#include <cstdint>

class BarLines {
public:
    // The header's division, and 4/4 from tick 0 until a time signature
    // says otherwise.
    void setup(int16_t division);
    // A time signature at tick at.
    void meter(uint32_t at, int16_t numerator, int16_t denominator);
    // The bar line at or before tick t, and the one at or after it; t itself
    // before the origin.
    uint64_t before(uint64_t t) const;
    uint64_t after(uint64_t t) const;

private:
    int16_t division_ = 0;
    uint32_t origin_ = 0;
    uint64_t barticks_ = 0;
    uint64_t barparts_ = 1;
};

#endif
