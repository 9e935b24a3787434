// The trim window: the part of a song that is kept. One function decides it
// from the song's times and the options, for the report's pause lines, its
// already-trimmed line, the JSON report and the copy alike.
#ifndef HUSHCUT_WINDOW_H
#define HUSHCUT_WINDOW_H

#include <cstdint>

#include "songsource.h"
#include "tempotracks.h"
#include "tick.h"

// The song's times as the analysis run reports them (the four event and
// note times 0 when none was found); a song without tracks has no end.
struct SongTimes {
    Tick firstevent = 0;
    Tick lastevent = 0;
    Tick firstnote = 0;
    Tick lastnote = 0;
    bool hasend = false;
    Tick endtime = 0;
    int16_t firstnotetrack = 1;  // format 2: the track the first note lies in
    int16_t lastnotetrack = 1;
    int16_t division = 0;        // as the header holds it; negative: time code
    TempoTracks tempo;           // where the changes lie, for the margin and the grid
};

// The longest margin, in milliseconds: an hour.
const int32_t kMaxMargin = 3600000;

// How the cut is to be made beyond the switches.
struct CutOptions {
    bool margin = false;    // keep part of each cut pause:
    uint32_t marginms = 0;  // that many milliseconds of it (0 to kMaxMargin)
    bool grid = false;      // cut whole bars only

    void keep(uint32_t ms)
    {
        margin = true;
        marginms = ms;
    }
};

// The options that change nothing: the window is then the plain one, from
// note to note.
inline bool plaincut(const CutOptions& options) { return !options.margin && !options.grid; }

struct Window {
    Tick start = 0;
    Tick end = 0;
    // format 2: the maps their playing times are taken in
    int16_t starttrack = 1;
    int16_t endtrack = 1;
};

enum WindowResult {
    WINDOW_OK = 0,
    WINDOW_UNREADABLE,  // the song could not be read again for its timeline
    WINDOW_NOBARS       // a grid was asked of a time-code division
};

// The window for the switches (report mode asks for both ends) and options:
// from the first note (or 0) to the last note (or the last event), the
// margin kept, then widened to bar lines, the end never past the song's end.
// The start never lies after the end: where the times say otherwise (times
// that pass 2^31 ticks), the end is taken as the start.
WindowResult cutwindow(const SongSource& song, const SongTimes& times, bool trimstart, bool trimend,
                       const CutOptions& options, Window& window);

// The message for a song the window could not be decided for, without the
// song's name and line break ("no bars in a time-code division").
const char* windowproblem(WindowResult result);

#endif
