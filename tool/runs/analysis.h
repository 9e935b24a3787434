// What the runs find about one song, as values for the text and JSON
// printers: the analysis run's report and what the trimming run did.
#ifndef HUSHCUT_ANALYSIS_H
#define HUSHCUT_ANALYSIS_H

#include <cstdint>

#include "songsource.h"
#include "tempotracks.h"

// A time of the report: the tick as the text report prints it, the track it
// was found in (format 2 songs keep a tempo map per track) and its playing
// time, when known.
struct ReportTime {
    int32_t tick = 0;
    int16_t track = 0;
    bool timed = false;
    double seconds = 0;
};

// The analysis run's result.
struct SongReport {
    const char* input = nullptr;  // the song's name, as messages give it
    SongSource source;            // the song the later passes read
    bool opened = false;      // false: the input could not be opened
    int openerror = 0;        // then the system's error number for it
    bool hasheader = false;   // format, tracks and division were read
    bool damaged = false;     // the read stopped at an error, in the header or after it
    bool headerwhole = false; // the header was read whole
    int16_t format = 0;
    int16_t tracks = 0;
    int16_t division = 0;
    // As the text report prints them: missing times are 0, end may be -1.
    ReportTime firstevent;
    ReportTime lastevent;
    ReportTime firstnote;
    ReportTime lastnote;
    ReportTime end;
    // Where the tempo changes and time signatures lie, for the timeline.
    TempoTracks tempo;
    // The part of the song that is kept (cutwindow), twice: the reported
    // window, cut at both ends, which the report's pause lines describe, and
    // the kept window, cut as the switches say, which the copy is.
    ReportTime reportedstart;
    ReportTime reportedend;
    ReportTime keptstart;
    ReportTime keptend;
    bool windowed = false;  // the windows were decided
    // The analysis scan was read in parts (splitscan.h): no track depends on
    // the ones before it, so the copy may be made in parts too.
    bool split = false;

    // The pauses that could be trimmed, as the text report lists them.
    bool startpause() const { return reportedstart.tick > 0; }
    bool endpause() const { return reportedend.tick < end.tick; }
    bool alreadytrimmed() const { return reportedstart.tick == 0 && reportedend.tick == end.tick; }
};

// What the trimming run did.
struct TrimResult {
    int status = 1;
    bool written = false;     // a copy (complete or shortened) is in place
    int settingsdropped = 0;  // settings left out so that the copy sounds the same
    bool split = false;       // the copy was made in parts on threads
    int64_t plainbytes = 0;   // bytes of the copy copied as they stood (the plain road)
};

#endif
