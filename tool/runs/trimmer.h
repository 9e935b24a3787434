// PauseTrimmer: the copying pass. Copies a song through the attached writer
// with every delta time clipped to the trim window, so that the window's
// start becomes tick 0 and nothing lies beyond its end.
#ifndef HUSHCUT_TRIMMER_H
#define HUSHCUT_TRIMMER_H

#include <cstdint>
#include <vector>

#include "readerlines.h"
#include "settings.h"
#include "songsource.h"
#include "tavro.h"
#include "tick.h"

class PauseTrimmer final : public Reported<MidiCopier> {
public:
    // The window kept, compared unsigned.
    Tick keptstart;
    Tick keptend;
    // When set, the settings it finds overridden at the window's start are
    // left out of the copy; the count of those left out.
    SettingsChase* chase = nullptr;
    uint32_t settingsdropped = 0;
    // Whether the events inside the window that the writer would write as
    // they stand are copied as bytes (the plain road), and how many bytes
    // went that way.
    bool plainroad = true;
    int64_t plainbytes = 0;

    // Opened on the song; file() is none when it cannot be read.
    explicit PauseTrimmer(const SongSource& song);
    // The song it reads, for passes that read it again in parts.
    const SongSource& source() const { return source_; }
    ~PauseTrimmer() override;

    // Whether the read's first step will get through the song's header and
    // copy it whole: what readheader() finds, found without a word and with
    // nothing copied; read() then starts from the beginning again. Without
    // it a copy would hold nothing.
    bool headerwhole();
    // After a read: whether it got through the header with the header
    // copied whole, so that a shortened copy holds at least that.
    bool headercopied() const { return headercopied_; }

    // The reader's loop compiled for this class, so that the operations
    // below are called directly; the same events as MidiReader::read().
    int16_t read() override;
    // As the copier's, noting whether the header got through whole.
    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void time(uint32_t delta) override;
    void trackstart(int16_t track, int32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override;
    void port(int16_t port) override;
    void tempo(uint32_t usperbeat) override;
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds) override;

    // The plain road (readerinline.h): from an event of the window, after
    // the chase's start and with nothing pending in the writer, events up to
    // the window's end keep their deltas and are written as they stand.
    bool plainevents(uint32_t& before, int16_t& written)
    {
        MidiWriter* to = writer();
        if (!plainroad || !to || atlimit_ || ticks() < keptstart || (chase && chase->beforestart()) ||
            to->pendingdelta() != 0)
            return false;
        before = keptend;
        written = to->laststatus();
        return true;
    }
    void plaincopy(const uint8_t* bytes, int32_t length, int16_t laststatus)
    {
        writer()->putevents(bytes, length, laststatus);
        plainbytes += length;
    }

    // A part of a copy made in parts (splitcopy.h), on a trimmer whose header
    // was read and whose writer is the part's: the tracks first to last from
    // the chunk at pos, as read() copies them, but from the slowest tempo
    // there is, as the split scan's parts read them. Returns 1 when every
    // track was read to its end.
    int16_t readpart(int16_t first, int16_t last, int32_t pos);
    // Whether a time of 2^31 ticks or more was met, where the split scan's
    // parts no longer join.
    bool latetimes() const { return latetimes_; }

    // The delta to write for an event lying delta ticks after previous, so
    // that it lands at its time clamped into [start, end], less start.
    static uint32_t clip(uint32_t previous, uint32_t delta, uint32_t start, uint32_t end);

private:
    // The track's time reached the largest tick: there it stays, rather than
    // wrapping around to 0 and bringing later events back into the window.
    bool atlimit_ = false;
    bool headercopied_ = false;
    SongSource source_;
    bool latetimes_ = false;
};

#endif
