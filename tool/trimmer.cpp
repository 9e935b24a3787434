#include "trimmer.h"

#include <cstdio>

#include "readerinline.h"
#include "readmodes.h"
#include "settings.h"

namespace {

// Every channel message, notes included, is copied raw as it was read.
const uint16_t kTrimMode = kTrimmerMode;
static_assert(kTrimMode == 0x3F9, "trimmer read mode");

}  // namespace

PauseTrimmer::PauseTrimmer(const char* name)
    : MidiCopier(name, nullptr), windowstart(0), windowend(0xFFFFFFFFu), reporter(&live_),
      live_(true)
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
    reporter->error(text);
    failed_ = true;
}

void PauseTrimmer::warning(const char* text)
{
    reporter->warning(text);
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
    if (chase)
        chase->time(abstime_, delta);
    // A track past 2^32 ticks lies beyond any window's end; the reader's
    // count of ticks wraps there, so the trimmer stops it at the limit.
    if (atlimit_) {
        delta = 0;
    } else if (delta > UINT32_MAX - abstime_) {
        delta = UINT32_MAX - abstime_;
        atlimit_ = true;
    }
    MidiCopier::time(clip(abstime_, delta, windowstart, windowend));
}

void PauseTrimmer::percent(int16_t percent)
{
    reporter->percent(percent);
}

void PauseTrimmer::trackstart(int16_t track, int32_t length, int16_t channel)
{
    atlimit_ = false;
    if (chase)
        chase->trackstart(track);
    MidiCopier::trackstart(track, length, channel);
}

void PauseTrimmer::rawevent(int16_t status, int16_t length, const uint8_t* data)
{
    if (chase && status >= 0x80 && status < 0xF0 && chase->leavesout(status, data)) {
        ++settingsdropped;
        return;
    }
    MidiCopier::rawevent(status, length, data);
}

void PauseTrimmer::port(int16_t port)
{
    if (chase)
        chase->port(port);
    MidiCopier::port(port);
}

void PauseTrimmer::tempo(uint32_t usperbeat)
{
    if (chase && chase->leavesouttempo()) {
        ++settingsdropped;
        return;
    }
    MidiCopier::tempo(usperbeat);
}

void PauseTrimmer::timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds)
{
    if (chase && chase->leavesouttimesig()) {
        ++settingsdropped;
        return;
    }
    MidiCopier::timesig(numerator, denom, clocks, notated32nds);
}
