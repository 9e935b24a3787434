// Reading a part of a song, a run of its tracks, on a thread of its own: the
// split scan's scanners and the split copy's trimmers read their parts alike,
// so that the parts meet the same pauses.
#ifndef HUSHCUT_PARTREAD_H
#define HUSHCUT_PARTREAD_H

#include <cstdint>

#include "midiformat.h"
#include "readerinline.h"
#include "tavro.h"

// The tracks first to last from the chunk at pos, as read() reads them, with
// the loop compiled for the final class R, but from the slowest tempo there
// is: the tracks before would leave a tempo a delta's pause is measured by,
// and the slower the tempo, the more deltas are unrealistic pauses, so any
// delta that could be one there is one here. On a reader whose header was
// read; 1 when every track was read to its end.
template <class R>
int16_t readpartdirect(R& reader, int16_t first, int16_t last, int32_t pos)
{
    reader.settempo(midiformat::kSlowestTempo);
    reader.seek(pos);
    return readerinline::readtracksdirect(reader, first, last);
}

#endif
