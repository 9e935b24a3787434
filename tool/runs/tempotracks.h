// Where a song's tempo changes and time signatures lie, as the analysis scan
// met them, so that the timeline's walk (tempowalk.h) reads no more of the
// song than its questions need and no straight read has to find them again.
#ifndef HUSHCUT_TEMPOTRACKS_H
#define HUSHCUT_TEMPOTRACKS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "tick.h"

// A tempo change or time signature as the scan met it.
struct TempoChange {
    Tick tick;
    uint32_t tempo;  // microseconds a beat, for a tempo change
    int16_t track;
    int16_t numerator;    // for a time signature
    int16_t denominator;  // as the reader gives it, 0 for one it cannot hold
    bool meter;           // a time signature, else a tempo change
};

// The most changes a scan keeps for the walk; a song with more is walked on
// the file, so that memory stays flat however many a song holds.
const size_t kKeptChanges = 8192;

struct TempoTracks {
    // Whether a scan filled this in; if not, the walk merges every track.
    bool scanned = false;
    // The one track that holds them all, 0 for none.
    int16_t owner = 0;
    // More than one track holds them.
    bool several = false;
    // A pause ended a track (a delta of 2^24 ticks or more, or one the clock
    // finds unrealistic): the scan did not read the rest of it, which the
    // walk, keeping time of its own, reads as the merged reader reads it.
    bool paused = false;
    // The scan stopped at damage: it read the tracks before lasttrack whole
    // and lasttrack (the last whose chunk it found) up to the damage.
    bool damaged = false;
    int16_t lasttrack = 0;
    // Damaged: just past the start of the last change the scan read in
    // lasttrack, so that a walk ending lasttrack there meets every change of
    // it that the scan met and nothing beyond; 0 when it met none there.
    int32_t lastend = 0;
    // Every change the scan met, in the order the walk meets them (by tick,
    // ties in track order), when it could keep them all: then the walk reads
    // nothing of the song. Null where it could not: more than kKeptChanges,
    // a pause that ended a track, times that wrapped around, no header.
    std::shared_ptr<const std::vector<TempoChange>> changes;
    // The header, for a walk over the kept changes.
    int16_t format = 0;
    int16_t tracks = 0;
    int16_t division = 0;
};

#endif
