// Where a song's tempo changes and time signatures lie, as the analysis scan
// met them, so that the timeline's walk (tempowalk.h) reads no more of the
// song than its questions need and no straight read has to find them again.
#ifndef HUSHCUT_TEMPOTRACKS_H
#define HUSHCUT_TEMPOTRACKS_H

#include <cstdint>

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
};

#endif
