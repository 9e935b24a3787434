// The read mode (the reader's RM_ bits) that several of the tool's readers
// share, written once so that they cannot drift apart.
#ifndef HUSHCUT_READMODES_H
#define HUSHCUT_READMODES_H

#include <cstdint>

#include "tavro.h"

// The trimmer's: every channel message, notes included, raw as it was read,
// so that the copy writes it back as it came; meta events decoded, tempo and
// time signatures through their own operations; system exclusive bodies not
// matched against the stored ones. The settings pass and the timeline's walk
// read with it too, so that they meet every event in the form the trimmer
// meets it.
const uint16_t kTrimmerMode = RM_CONTROLGENERIC | RM_SYSEXPLAIN | RM_RAWNOTES | RM_RAWPOLYPRESSURE |
                              RM_RAWCONTROL | RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE | RM_RAWPITCHBEND;
static_assert(kTrimmerMode == 0x3F9, "trimmer read mode");

#endif
