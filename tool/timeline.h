// Playing time of a song's ticks by its tempo map.
#ifndef HUSHCUT_TIMELINE_H
#define HUSHCUT_TIMELINE_H

#include <cstdint>

// Playing time from the song's start, in seconds, of each tick, by the song's tempo map
// (format 2: in the map of tracks[i]; format 0/1: tracks may be null). Ticks need not be sorted.
// Returns 0 when the song cannot be read (seconds then untouched).
int secondsat(const char* input, int count, const uint32_t* ticks, const int16_t* tracks, double* seconds);

#endif
