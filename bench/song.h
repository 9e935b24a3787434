// A generator of large, busy songs for measuring speed and memory: format 1,
// 16 tracks (a conductor and 15 instruments, one of them drums), notes with
// running status, controllers, pitch bends, tempo changes and a few system
// exclusive messages, with a pause before the first note and after the last
// so that trimming has work to do. The same seed and size give the same file.
#ifndef BENCH_SONG_H
#define BENCH_SONG_H

#include <cstdint>

struct SongStats {
    uint64_t bytes = 0;   // size of the file written
    uint64_t events = 0;  // events in it, end-of-track events included
    uint64_t notes = 0;   // note-on events with a velocity above 0
};

// With twin set, the same song with one more tempo change: at tick 0 of
// track 2 (the first instrument; tracks counted from 1 as the reader does),
// of the conductor's own first tempo, so that the music plays the same while
// the tempo map lies in two tracks. The extra bytes do not count towards
// the track's size, so every other event stays as it was.
struct SongShape {
    bool twin = false;
};

// Writes a song of about targetbytes to path. Returns false when the file
// could not be written.
bool writesong(const char* path, uint64_t targetbytes, uint32_t seed, SongStats& stats,
               const SongShape& shape = SongShape());

#endif
