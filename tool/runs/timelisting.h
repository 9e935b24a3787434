// The timeline of a song listed for a picture of it: its bar lines and its
// tempo map up to a tick, from the same walk (tempowalk.h) and the same exact
// arithmetic (barlines.h, playingtime.h) as the cuts, so that a picture's
// bar lines stand where the bar grid cuts and its seconds are the tool's.
#ifndef HUSHCUT_TIMELISTING_H
#define HUSHCUT_TIMELISTING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "songsource.h"

// A stretch of the tempo map from tick on: the playing time at tick, in the
// units of playingtime.h, and the units every tick after it lasts.
struct TempoStretch {
    uint32_t tick = 0;
    uint64_t units = 0;
    uint64_t unitspertick = 0;
};

struct TimeListing {
    uint64_t unitspersecond = 1;
    bool timecode = false;
    // From tick 0, in tick order; in format 2 the first track's map, as the
    // seconds of a tick are taken where no track is named.
    std::vector<TempoStretch> tempo;
    // The bar lines from tick 0 up to and including the limit, in tick order:
    // for any tick t the last of them at or before t is where the bar grid
    // cuts a start at t (BarLines::before), the first at or after it where
    // it cuts an end at t (BarLines::after) unless a time signature or the
    // song's end comes first. None for a time-code division, which has no
    // bars to cut on.
    std::vector<uint32_t> bars;
    bool barsfull = false;  // mostbars reached: more bar lines follow
};

// Lists the song's timeline up to tick limit, with at most mostbars bar
// lines. 0: unreadable (no header); a song read only in part is listed by
// the tempo changes and time signatures before the damage.
int listtimeline(const SongSource& song, uint64_t limit, size_t mostbars, TimeListing& listing);

#endif
