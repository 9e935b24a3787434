// The walk over a song's tempo changes and time signatures, in time order,
// led by where the analysis scan met them (tempotracks.h): where one track
// holds them all (as a conductor track does), that track read on its own;
// where several do, or a pause ended a track, the library's merged reader;
// where none does, no read at all. Nothing is stored per event: the walk
// keeps the tempo map and the meter in force and asks its questions as it
// goes by, reading no further than they look.
//
// A song the scan found damaged is timed by what the scan read before the
// damage: the tracks before the damaged one whole, the damaged one up to
// its last change before the damage, ordered by tick as ever.
//
// The tempo map: the tempo events of all tracks ordered by tick, the last in
// track order winning a tie, 120 beats per minute before the first; in
// format 2 every track has a map of its own. Bar lines count from tick 0
// with the time signatures of all tracks, 4/4 before the first; a time
// signature starts a new bar where it stands; one with a numerator or
// denominator of 0 is passed over. The walk prints nothing: the analysis run
// has already said what is wrong with a song.
#ifndef HUSHCUT_TEMPOWALK_H
#define HUSHCUT_TEMPOWALK_H

#include <cstdint>

#include "barlines.h"
#include "playingtime.h"
#include "songsource.h"
#include "tempotracks.h"
#include "tick.h"

// What the walk keeps up to date: playing time and bar lines as far as it
// has come.
struct Timekeeping {
    PlayingTime time;
    BarLines bars;
};

// What a walk asks. reach() comes before the events at tick due are applied
// (the map and meter then hold for every tick from the last event up to and
// including due); it returns false once nothing is left to learn. met()
// follows a time signature at its tick. settle() answers what is still open
// from the state after the last event.
class Questions {
public:
    virtual ~Questions() = default;
    virtual bool reach(uint64_t due) = 0;
    virtual void met(Tick) {}
    virtual void settle() = 0;
};

// Opens the song, learns its head and, where its tempo events matter
// (needswalk, and a division in ticks a beat), walks them for the questions
// where tempo says they lie; then settles what is open. Where the scan kept
// every change (tempo.changes), the walk goes over those and reads nothing. 0: unreadable. A
// song whose tracks cannot be merged at all (not scanned, with a damaged
// chunk) is settled as far as its head tells; *started says whether the walk
// got going.
int walksong(const SongSource& song, Timekeeping& timing, Questions& questions, bool needswalk,
             const TempoTracks& tempo, bool* started = nullptr);

#endif
