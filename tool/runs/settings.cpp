#include "settings.h"

#include <initializer_list>
#include <new>

#include "midiformat.h"
#include "readmodes.h"
#include "tavro.h"

struct SettingsChase::Port {
    Held held[16][kKinds];
    // The first track with a note on the start tick, per channel; 0 while none.
    int16_t notetrack[16];
};

namespace {

// A channel's kinds: the controllers by number, then these three.
const int kProgram = 128;
const int kPitchBend = 129;
const int kPressure = 130;

// The kind of setting a raw channel message is, and its value; -1 for none.
int kindof(int16_t status, const uint8_t* data, uint32_t& value)
{
    switch (status & 0xF0) {
    case 0xB0: {
        const int controller = data[0];
        // Data entry, increment, decrement and the parameter numbers act
        // together in the order they come; a number of 0x80 or above is no
        // controller at all.
        if (controller >= 128 || controller == 6 || controller == 38 ||
            (controller >= 96 && controller <= 101))
            return -1;
        value = data[1];
        return controller;
    }
    case 0xC0:
        value = data[0];
        return kProgram;
    case 0xD0:
        value = data[0];
        return kPressure;
    case 0xE0:
        value = static_cast<uint32_t>(data[0] | data[1] << 8);
        return kPitchBend;
    default:
        return -1;
    }
}

}  // namespace

// Reads each track up to the start and fills the chase's table.
class SettingsPass : public MidiReader {
public:
    // The read stopped since the rest of an earlier track was left unread:
    // the tempo the clock goes on with may not be the trimmer's, and this
    // track's prefix holds a delta that may or may not be an unrealistic
    // pause, depending on the tempo. Only a whole read tells.
    bool unsure = false;

    // Reads whole tracks, or each only up to the start.
    SettingsPass(const SongSource& song, SettingsChase& chase, bool whole)
        : chase_(chase), whole_(whole)
    {
        song.open(*this);
        // The trimmer's, so that this pass meets the events in the form the
        // trimmer meets them.
        readmode = kTrimmerMode;
    }

    // The pass speaks through the trimmer, which reads the same bytes.
    void error(const char*) override { failed_ = true; }
    void warning(const char*) override {}
    void percent(int16_t) override {}

    void header(int16_t format, int16_t, int16_t) override
    {
        // Independent tracks have no settings in common: the table stays
        // empty.
        if (format == 2)
            failed_ = true;
    }

    void trackstart(int16_t track, int32_t, int16_t) override
    {
        track_ = track;
        port_ = 0;
        past_ = false;
    }

    void time(uint32_t delta) override
    {
        if (past_)
            return;
        if (static_cast<uint64_t>(ticks()) + delta > chase_.start_) {
            // The event this delta leads to still arrives; nothing after it.
            past_ = true;
            if (!whole_) {
                leavetrack();
                cut_ = true;
            }
        } else if (cut_ && tempodecides(delta)) {
            unsure = true;
            failed_ = true;
        }
    }

    void port(int16_t port) override
    {
        if (!past_)
            port_ = static_cast<int16_t>((port & 0xFF) + 1);
    }

    void rawevent(int16_t status, int16_t, const uint8_t* data) override
    {
        if (past_ || status < 0x80 || status >= 0xF0)
            return;
        const bool note = (status & 0xF0) == 0x90 && data[1] != 0 && ticks() == chase_.start_;
        uint32_t value = 0;
        const int kind = kindof(status, data, value);
        if (!note && kind < 0)
            return;
        SettingsChase::Port* table = chase_.portof(port_);
        if (!table) {
            failed_ = true;
            return;
        }
        const int channel = status & 0x0F;
        if (note) {
            if (!table->notetrack[channel])
                table->notetrack[channel] = track_;
            if (!chase_.notetrack_)
                chase_.notetrack_ = track_;
        } else {
            take(table->held[channel][kind], value);
        }
    }

    void tempo(uint32_t usperbeat) override
    {
        if (!past_)
            take(chase_.tempo_, usperbeat);
    }

    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds) override
    {
        if (past_)
            return;
        // The denominator as the exponent the file stores, 15 where the
        // reader found none.
        uint32_t exponent = 15;
        for (uint32_t e = 0; e <= 14; ++e)
            if (denom == (1 << e))
                exponent = e;
        take(chase_.timesig_, static_cast<uint32_t>(numerator & 0xFF) << 24 |
                                  static_cast<uint32_t>(clocks & 0xFF) << 16 |
                                  static_cast<uint32_t>(notated32nds & 0xFF) << 8 | exponent);
    }

private:
    SettingsChase& chase_;
    const bool whole_;
    // Some track's rest was left unread.
    bool cut_ = false;
    int16_t track_ = 0;
    int16_t port_ = 0;
    bool past_ = false;

    // Whether the delta is an unrealistic pause at some tempos and not at
    // others: the clock takes a delta for one when its whole milliseconds
    // per tick times its thousands of ticks reach the limit, which the
    // slowest tempo does first.
    bool tempodecides(uint32_t delta) const
    {
        if (msdivisor() == 0)
            return false;
        const uint64_t most = midiformat::kSlowestTempo / msdivisor();
        return most * (delta / 1000) >= midiformat::kUnrealisticSeconds;
    }

    void take(SettingsChase::Held& held, uint32_t value) const
    {
        // Tracks come in order and times only grow within one: a setting at
        // the time of the one in force or later takes its place, as players
        // take simultaneous events in track order.
        if (held.track == 0 || ticks() >= held.time) {
            held.time = ticks();
            held.value = value;
            held.track = track_;
        }
        held.last = value;
    }
};

SettingsChase::SettingsChase()
    : bankafterprogram(0), afterfirstnote(0), start_(0), conflicts_(0), usable_(true), ports_(),
      tempo_(), timesig_(), notetrack_(0), track_(0), port_(0), before_(false)
{
}

SettingsChase::~SettingsChase()
{
    if (!shared_)
        for (Port* table : ports_)
            delete table;
}

void SettingsChase::follow(const SettingsChase& other)
{
    clear();
    shared_ = true;
    bankafterprogram = other.bankafterprogram;
    afterfirstnote = other.afterfirstnote;
    start_ = other.start_;
    conflicts_ = other.conflicts_;
    usable_ = other.usable_;
    for (int i = 0; i < kPorts; ++i)
        ports_[i] = other.ports_[i];
    tempo_ = other.tempo_;
    timesig_ = other.timesig_;
    notetrack_ = other.notetrack_;
    track_ = 0;
    port_ = 0;
    before_ = false;
}

SettingsChase::Port* SettingsChase::portof(int16_t index)
{
    if (!ports_[index]) {
        ports_[index] = new (std::nothrow) Port();
        if (!ports_[index])
            usable_ = false;
    }
    return ports_[index];
}

int SettingsChase::read(const SongSource& song, uint32_t start)
{
    clear();
    start_ = start;
    // With nothing before the window, nothing moves.
    if (start == 0)
        return 1;
    {
        SettingsPass pass(song, *this, false);
        if (!pass.file())
            return 0;
        // A read that fails keeps what it found: the trimmer fails at the
        // same place or earlier.
        pass.read();
        if (!pass.unsure)
            return finish();
    }
    clear();
    SettingsPass pass(song, *this, true);
    if (!pass.file())
        return 0;
    pass.read();
    return finish();
}

void SettingsChase::clear()
{
    for (Port*& table : ports_) {
        if (!shared_)
            delete table;
        table = nullptr;
    }
    shared_ = false;
    tempo_ = Held();
    timesig_ = Held();
    notetrack_ = 0;
    conflicts_ = 0;
    bankafterprogram = 0;
    afterfirstnote = 0;
    usable_ = true;
}

bool SettingsChase::overridden(const Held& held) const
{
    return held.track != 0 && held.last != held.value;
}

int SettingsChase::finish()
{
    if (!usable_)
        return 0;
    for (const Port* table : ports_) {
        if (!table)
            continue;
        for (int channel = 0; channel < 16; ++channel) {
            const int16_t note = table->notetrack[channel];
            for (const Held& held : table->held[channel]) {
                if (overridden(held))
                    ++conflicts_;
                if (held.track != 0 && held.time < start_ && note != 0 && note < held.track)
                    ++afterfirstnote;
            }
            const Held& program = table->held[channel][kProgram];
            const Held& msb = table->held[channel][0];
            const Held& lsb = table->held[channel][32];
            for (const Held* bank : {&msb, &lsb}) {
                if (program.track != 0 && bank->track > program.track && bank->time < program.time) {
                    ++bankafterprogram;
                    break;
                }
            }
        }
    }
    for (const Held* held : {&tempo_, &timesig_}) {
        if (overridden(*held))
            ++conflicts_;
        if (held->track != 0 && held->time < start_ && notetrack_ != 0 && notetrack_ < held->track)
            ++afterfirstnote;
    }
    return 1;
}

void SettingsChase::trackstart(int16_t track)
{
    track_ = track;
    port_ = 0;
    before_ = start_ > 0;
}

void SettingsChase::port(int16_t port)
{
    port_ = static_cast<int16_t>((port & 0xFF) + 1);
}

bool SettingsChase::leavesout(int16_t status, const uint8_t* data) const
{
    if (!before_)
        return false;
    uint32_t value;
    const int kind = kindof(status, data, value);
    const Port* table = ports_[port_];
    if (kind < 0 || !table)
        return false;
    const Held& held = table->held[status & 0x0F][kind];
    return overridden(held) && track_ > held.track;
}

bool SettingsChase::leavesouttempo() const
{
    return before_ && overridden(tempo_) && track_ > tempo_.track;
}

bool SettingsChase::leavesouttimesig() const
{
    return before_ && overridden(timesig_) && track_ > timesig_.track;
}
