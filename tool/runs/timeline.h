// The questions the runs ask of a song's timeline: the playing time of
// ticks, and where a cut moves for a margin of playing time and for the bar
// grid. Each answer takes a pass of the walk over the song's tempo changes
// and time signatures (tempowalk.h, which says how the tempo map and the bar
// lines follow from them), with the playing time (playingtime.h) and the bar
// lines (barlines.h) kept exactly as it goes. The passes print nothing: the
// analysis run has already said what is wrong with a song.
//
// Track numbers are counted from 1, as the reader counts them.
#ifndef HUSHCUT_TIMELINE_H
#define HUSHCUT_TIMELINE_H

#include <cstdint>

#include "songsource.h"
#include "tempotracks.h"
#include "tick.h"

// Playing time from the song's start, in seconds, of each tick, by the song's tempo map
// (format 2: in the map of tracks[i]; format 0/1: tracks may be null). Ticks need not be sorted.
// Returns 0 when the song cannot be read (seconds then untouched). tempo
// tells where the analysis scan met the tempo changes and time signatures;
// without it every track is merged. A song read only in part is timed by the
// tempo events before the damage; one whose tracks cannot be merged at all
// (a damaged chunk, and no scan to say how far it was read) cannot be read.
// In format 2 with tracks null every tick is taken in the first track's map.
int secondsat(const SongSource& song, int count, const Tick* ticks, const int16_t* tracks,
              double* seconds, const TempoTracks& tempo = TempoTracks());

// What the margin and the bar grid are to do with a cut at each end.
struct CutRequest {
    Tick start = 0;            // the cut before the first note, or 0
    Tick end = 0;              // the cut after the last note (or the last event)
    Tick songend = 0;          // the end moves no further than this
    int16_t starttrack = 1;    // format 2: whose map times the start's margin
    int16_t endtrack = 1;      // format 2: whose map times the end's margin
    bool startmargin = false;  // keep marginms of playing time before start
    bool endmargin = false;    // keep marginms of playing time after end
    uint32_t marginms = 0;
    bool grid = false;         // then widen both to the bar lines around them
    TempoTracks tempo;         // where the scan met the changes (secondsat)
};

enum CutResult {
    CUT_UNREADABLE = 0,  // the song could not be opened or has no header
    CUT_DONE = 1,
    CUT_NOBARS = 2       // a grid was asked of a time-code division
};

// Moves the cut outward as asked: start to the last tick whose playing time
// is at most the start's less the margin (tick 0 when the pause is shorter),
// then to the bar line at or before it; end to the first tick whose playing
// time is at least the end's plus the margin, then to the bar line at or
// after it, but never past songend. Neither moves inward. Needs one pass up
// to the end's answer, and before it one over the lead-in when the start
// has a margin (its target time is known only once the first note is timed).
CutResult cutpoints(const SongSource& song, const CutRequest& request, Tick& start, Tick& end);

#endif
