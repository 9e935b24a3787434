// The copying pass of a large song on several threads: its tracks are copied
// in parts at once, each part by a trimmer and a writer of its own into a
// temporary file of its own, and the parts then joined in track order into
// the output (or, for a copy into memory, each part into a block of its own,
// joined in order into the copy's memory). Taken where the split scan would be taken (splitscan.h) and no
// part met anything whose outcome could depend on the tracks before it;
// otherwise the song is copied in one piece, as ever.
#ifndef HUSHCUT_SPLITCOPY_H
#define HUSHCUT_SPLITCOPY_H

#include <cstdint>

#include "safeoutput.h"
#include "splitscan.h"
#include "trimmer.h"

// Copies the song that trimmer has opened and not yet read (its window and
// chase set, no writer attached) into out's handle, which holds nothing yet,
// in up to threads parts, when splittracks() allows. Returns 1 when it did:
// the handle then holds the copy that the trimmer's read() would have
// written, header, every track and track count, complete and flushed;
// settingsdropped holds read()'s count, and the trimmer has reported the
// percentages of read() in the same order. Returns 0, having reported
// nothing and left the handle empty, when it declined: the song was not
// split, or a part met what the split scan's parts decline on (an error or
// warning, a delta that would be an unrealistic pause at some tempo, a time
// of 2^31 ticks or more), a copy too long for 32-bit positions, or a file
// that could not be made, written or joined. The caller then copies the
// song in one piece, which says what the trouble was where it is the song's.
// Returns -1, having reported nothing, when a failed join left bytes in the
// handle that could not be removed: the copy has failed.
int splitcopy(PauseTrimmer& trimmer, SafeOutput& out, int threads, uint32_t& settingsdropped,
              int32_t minbytes = kSplitBytes);

// The same copy into memory, which holds nothing yet: 1 when it was made,
// memory then holding the bytes the one-piece copy would write; 0 when it
// declined, memory left empty as it was. It never returns -1.
int splitcopy(PauseTrimmer& trimmer, MidiBytesOut& memory, int threads, uint32_t& settingsdropped,
              int32_t minbytes = kSplitBytes);

#endif
