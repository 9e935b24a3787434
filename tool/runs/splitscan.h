// The analysis scan of a large song on several threads: its tracks are read
// in parts at once, each part by a scanner of its own, and the parts joined
// in track order. Taken only where no part can depend on the tracks before
// it; otherwise the song is read in one piece, as ever.
#ifndef HUSHCUT_SPLITSCAN_H
#define HUSHCUT_SPLITSCAN_H

#include <cstdint>
#include <vector>

#include "scanner.h"

// Songs shorter than this are read in one piece: threads would not pay.
const int32_t kSplitBytes = 256 * 1024;
// At most this many threads for one song, whatever the processors: each
// holds a scanner, a file and a stack of its own, some 30 KiB resident.
const int kSplitThreads = 16;

// The tracks of one part, first to last, from 1.
struct TrackPart {
    int16_t first = 0;
    int16_t last = 0;
};

// How the song of that name and length is read in parts on up to threads
// threads (at most kSplitThreads): starts gets each track's chunk position
// and, behind them, the end of the last chunk; parts the tracks of each
// part, whole tracks in order of about equal bytes. False, and the song is
// read in one piece, when it has fewer than minbytes or two tracks, threads
// are fewer than two, a chunk is not whole and tagged, the walk over the
// chunks says anything, or one track holds almost all the bytes.
bool splittracks(const SongSource& song, int32_t length, int threads, int32_t minbytes,
                 std::vector<int32_t>& starts, std::vector<TrackPart>& parts);

// Scans the song that scanner has opened and not yet read in up to threads
// parts, when it has at least minbytes and two tracks. Returns 1 when it did:
// the scanner then holds the header's fields and the times read() would have
// found, and has reported the same percentages in the same order. Returns 0,
// having reported nothing, when the song was not split or a part met
// anything whose outcome could depend on the tracks before it (an error or
// warning, a delta that would be an unrealistic pause at some tempo, an odd
// chunk, a time of 2^31 ticks or more): the caller then calls read().
int splitscan(PauseScanner& scanner, int threads, int32_t minbytes = kSplitBytes);

#endif
