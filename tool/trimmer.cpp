#include "trimmer.h"

#include <cstdio>

#include "readerinline.h"

namespace {

// Every channel message, notes included, is copied raw as it was read.
const uint16_t kTrimMode = RM_CONTROLGENERIC | RM_SYSEXPLAIN | RM_RAWNOTES | RM_RAWPOLYPRESSURE |
                           RM_RAWCONTROL | RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE |
                           RM_RAWPITCHBEND;
static_assert(kTrimMode == 0x3F9, "trimmer read mode");

}  // namespace

PauseTrimmer::PauseTrimmer(const char* name)
    : MidiCopier(name, nullptr), windowstart(0), windowend(0xFFFFFFFFu)
{
    readmode = kTrimMode;
}

PauseTrimmer::~PauseTrimmer() {}

int16_t PauseTrimmer::read()
{
    return readerinline::readdirect(*this);
}

void PauseTrimmer::error(const char* text)
{
    printf("Error: %s\n", text);
    failed_ = true;
}

void PauseTrimmer::warning(const char* text)
{
    printf("Warning: %s\n", text);
}

uint32_t PauseTrimmer::clip(uint32_t previous, uint32_t delta, uint32_t start, uint32_t end)
{
    if (delta == 0)
        return 0;
    uint32_t next = previous + delta;
    if (previous < start) {
        if (next <= start)
            return 0;
        if (next <= end)
            return next - start;
        return end - start;
    }
    if (next < end)
        return delta;
    if (previous < end)
        return end - previous;
    return 0;
}

void PauseTrimmer::time(uint32_t delta)
{
    // The reader has not yet added this delta: abstime_ is still the time of
    // the track's previous event.
    MidiCopier::time(clip(abstime_, delta, windowstart, windowend));
}

void PauseTrimmer::percent(int16_t percent)
{
    fprintf(stderr, "%-3d%%\r", percent);
}
