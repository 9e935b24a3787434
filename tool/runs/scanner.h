// PauseScanner: the analysis pass. Reads a song once and records when its
// first and last events and notes happen and when it ends, and which tracks
// hold its tempo changes and time signatures.
#ifndef HUSHCUT_SCANNER_H
#define HUSHCUT_SCANNER_H

#include <cstdint>
#include <vector>

#include "readerlines.h"
#include "songsource.h"
#include "tavro.h"
#include "tempotracks.h"

class PauseScanner final : public Reported<MidiReader> {
public:
    // Tick times within a track, -1 while nothing of the kind was seen.
    int32_t firstevent;
    int32_t lastevent;
    int32_t firstnote;
    int32_t lastnote;
    int32_t endtime;
    // The track (from 1) in which each time was found, 0 while unset.
    int16_t firsteventtrack;
    int16_t lasteventtrack;
    int16_t firstnotetrack;
    int16_t lastnotetrack;
    int16_t endtimetrack;
    // The header's fields, once it was read.
    bool hasheader;
    int16_t format;
    int16_t tracks;
    int16_t division;

    // Opened on the song; file() is none when it cannot be read.
    explicit PauseScanner(const SongSource& song);
    ~PauseScanner() override;

    // The song it reads, for the parts of a split scan.
    const SongSource& source() const { return source_; }

    // The reader's loop compiled for this class, so that the operations
    // below are called directly; the same events as MidiReader::read().
    int16_t read() override;
    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void trackstart(int16_t track, int32_t length, int16_t channel) override;
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override;
    void rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length) override;
    void meta(int16_t type, int16_t length, const uint8_t* data) override;
    void largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length) override;
    void endoftrack() override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void tempo(uint32_t usperbeat) override;
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds) override;
    void largepause(uint32_t delta) override;

    // The channel messages the reader delivers without a word, taken in a
    // run (readerinline.h) unless quietroad is off: each as noteon(),
    // noteoff() or rawevent() would take it, at time t of the track.
    bool quietroad = true;
    bool quietevents() const { return quietroad; }
    void quiet(int16_t status, const uint8_t* data, uint32_t t)
    {
        const int16_t kind = status & 0xF0;
        bool isnote = false;
        if (kind == 0x90 && data[1]) {
            sounding[status & 0x0F][data[0]] = 1;
            isnote = true;
        } else if (kind <= 0x90) {
            uint8_t& note = sounding[status & 0x0F][data[0]];
            isnote = note != 0;
            note = 0;
        }
        updateat(t, isnote);
    }

    // Where the tempo changes and time signatures lie, as far as the read
    // came: whole when it read every track to its end, else it stopped at
    // damage.
    TempoTracks tempotracks(bool whole) const;
    // Whether the header was read whole: the read went on past it (or, with
    // whole, read every track to its end).
    bool headerwhole(bool whole) const { return hasheader && (whole || enteredtrack_ > 0); }

    // A part of a split scan (splitscan.h), on a scanner whose header was
    // read: the tracks first to last from the chunk at pos, as read() reads
    // them, but from the slowest tempo there is, so that any delta that could
    // be an unrealistic pause at the tempo the tracks before would leave is
    // one here. Returns 1 when every track was read to its end.
    int16_t readpart(int16_t first, int16_t last, int32_t pos);
    // Takes in the times of a part that follows the tracks read so far, as if
    // this scanner had gone on to read them itself.
    void join(const PauseScanner& later);
    // Whether a time of 2^31 ticks or more was met: stored times are then
    // signed past their range, and parts no longer join as one read.
    bool latetimes() const { return (seentimes_ & 0x80000000u) != 0; }

protected:
    SongSource source_;
    // Notes switched on and not yet off in the current track.
    uint8_t sounding[16][128];
    // Every time met, or'ed together.
    uint32_t seentimes_ = 0;
    // Which tracks hold tempo changes and time signatures, and whether a
    // pause ended a track.
    TempoTracks changes_;
    // The last change met (its track and position) and the last track whose
    // chunk was found: where a damaged song's walk ends.
    int16_t lastchangetrack_ = 0;
    int32_t lastchangeat_ = 0;
    int16_t enteredtrack_ = 0;
    // The changes met, in the order met, while they can be kept.
    std::vector<TempoChange> kept_;
    bool keptall_ = true;

    void keep(const TempoChange& change);

    void metchange();
    // Notes that track holds tempo changes or time signatures.
    void takeowner(int16_t track);

    void update(bool isnote) { updateat(ticks(), isnote); }
    void updateat(uint32_t t, bool isnote);
};

#endif
