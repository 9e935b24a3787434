// Playing time, exactly: the tempo map of a song (or of each track, in format
// 2) as far as a walk over its tempo events has come, the playing time of a
// tick in it, and the ticks of a playing time.
//
// Playing time is counted in units: a tick at tempo T (microseconds a beat)
// lasts T units, and a second is division * 10^6 of them; with a time-code
// division every tick lasts the same, 1000 units at f frames a second (1001
// at -29, 30000/1001 frames a second) and a second is 1000 * f * ticks a
// frame of them (30000 * ticks a frame at -29). The sum over a song stays
// below 2^56 (2^32 ticks of at most 2^24 units), so 64 bits hold it, and no
// time is rounded before it is given in seconds.
#ifndef HUSHCUT_PLAYINGTIME_H
#define HUSHCUT_PLAYINGTIME_H

#include <cstdint>

// A tick past every tick of a song (ticks are 32-bit counts): no tick at all,
// or no limit.
const uint64_t kNever = UINT64_MAX;

// The tempo in force from the last tempo change on.
struct TempoMap {
    uint32_t anchor = 0;  // tick of the last tempo change
    uint32_t tempo = 500000;
    uint64_t units = 0;  // playing time at the anchor
};

class PlayingTime {
public:
    uint64_t unitspersecond = 1;
    uint64_t unitsperms = 1;
    bool timecode = false;
    bool frozen = false;    // no time passes: a division of 0 or 0 ticks per frame
    bool separate = false;  // format 2: a map per track

    PlayingTime() = default;
    ~PlayingTime() { delete[] maps_; }
    PlayingTime(const PlayingTime&) = delete;
    PlayingTime& operator=(const PlayingTime&) = delete;

    // The units of the header's division, and a map per track in format 2;
    // false without the memory for them.
    bool setup(int16_t format, int16_t ntracks, int16_t division);

    // The map a time of this track is taken in.
    TempoMap& mapof(int16_t track)
    {
        if (!separate)
            return one_;
        if (track >= 1 && track <= trackcount_)
            return maps_[track - 1];
        return none_;
    }

    // Units per tick of the map's present segment.
    uint64_t slope(const TempoMap& m) const
    {
        if (frozen)
            return 0;
        return timecode ? fixed_ : m.tempo;
    }

    // Playing time of tick t, at or after the map's anchor, with no tempo
    // change between them.
    uint64_t unitsat(const TempoMap& m, uint64_t t) const { return m.units + (t - m.anchor) * slope(m); }

    // A tempo event of the track at tick at; a time-code division has no
    // tempo.
    void tempochange(int16_t track, uint32_t at, uint32_t tempo)
    {
        if (timecode)
            return;
        TempoMap& m = mapof(track);
        if (&m == &none_)
            return;
        m.units = unitsat(m, at);
        m.anchor = at;
        m.tempo = tempo;
    }

    double seconds(uint64_t units) const
    {
        return static_cast<double>(units / unitspersecond) +
               static_cast<double>(units % unitspersecond) / static_cast<double>(unitspersecond);
    }

    // The ticks of a playing time target in the map, once a walk has passed
    // tick due (the map then holds up to it) or reached the song's end
    // (atend: the map holds for ever after): false while the answer may
    // still lie beyond due. lastatmost finds the last tick whose playing
    // time is at most target, kNever when time stands still after the last
    // tempo change; firstatleast the first whose playing time is at least
    // target, kNever for none.
    bool lastatmost(const TempoMap& m, uint64_t due, bool atend, uint64_t target, uint64_t& tick) const;
    bool firstatleast(const TempoMap& m, uint64_t due, bool atend, uint64_t target, uint64_t& tick) const;

private:
    int16_t trackcount_ = 0;  // the song's tracks: as many maps_ in format 2
    uint64_t fixed_ = 0;  // units per tick of a time-code division
    TempoMap one_;
    TempoMap none_;  // a track the song does not have: no tempo events
    TempoMap* maps_ = nullptr;
};

#endif
