#include "trimmer.h"

#include <cstdio>

#include "partread.h"
#include "readerinline.h"
#include "readmodes.h"
#include "settings.h"

namespace {

// Every channel message, notes included, is copied raw as it was read.
const uint16_t kTrimMode = kTrimmerMode;
static_assert(kTrimMode == 0x3F9, "trimmer read mode");

}  // namespace

PauseTrimmer::PauseTrimmer(const SongSource& song)
    : Reported<MidiCopier>(nullptr), keptstart(0), keptend(0xFFFFFFFFu), source_(song)
{
    song.open(*this);
    readmode = kTrimMode;
}

PauseTrimmer::~PauseTrimmer() {}

int16_t PauseTrimmer::read()
{
    headercopied_ = false;
    return readerinline::readdirect(*this);
}

bool PauseTrimmer::headerwhole()
{
    MidiWriter* copy = writer();
    Reporter* said = reporter;
    Reporter quiet;
    detach();
    reporter = &quiet;
    const bool whole = readheader() != 0;
    reporter = said;
    attach(copy);
    // read() starts again from the header, which it finds from the start.
    seek(0);
    headercopied_ = false;
    return whole;
}

void PauseTrimmer::header(int16_t format, int16_t ntracks, int16_t division)
{
    MidiCopier::header(format, ntracks, division);
    headercopied_ = !failed_;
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
    // The reader has not yet added this delta: ticks() is still the time of
    // the track's previous event.
    if (chase)
        chase->time(ticks(), delta);
    // A track past 2^32 ticks lies beyond any window's end; the reader's
    // count of ticks wraps there, so the trimmer stops it at the limit.
    if (atlimit_) {
        delta = 0;
    } else if (delta > UINT32_MAX - ticks()) {
        delta = UINT32_MAX - ticks();
        atlimit_ = true;
    }
    MidiCopier::time(clip(ticks(), delta, keptstart, keptend));
}

void PauseTrimmer::trackstart(int16_t track, int32_t length, int16_t channel)
{
    atlimit_ = false;
    if (chase)
        chase->trackstart(track);
    MidiCopier::trackstart(track, length, channel);
}

void PauseTrimmer::trackend(int16_t track)
{
    // Times only grow within a track, up to the limit: its last tells.
    if (atlimit_ || (ticks() & 0x80000000u) != 0)
        latetimes_ = true;
    MidiCopier::trackend(track);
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

int16_t PauseTrimmer::readpart(int16_t first, int16_t last, int32_t pos)
{
    return readpartdirect(*this, first, last, pos);
}
