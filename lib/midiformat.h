// The facts of the Standard MIDI File format that the reader, the writer and
// the scans share, each written once: chunk tags, limits, the stored system
// exclusive bodies, data byte counts, controller numbers, and the decoding of
// variable-length numbers and running status. Internal to the library and the
// project's own tool; not installed.
#ifndef TAVRO_MIDIFORMAT_H
#define TAVRO_MIDIFORMAT_H

#include <cstdint>

namespace midiformat {

// Chunk tags, as the four bytes read big-endian.
constexpr uint32_t kMThd = 0x4D546864;
constexpr uint32_t kMTrk = 0x4D54726B;

// A delta time from here on is an unrealistic pause: the reader ends the
// track at it, the writer warns before writing it.
constexpr uint32_t kLargeDelta = 0x1000000;

// So is a pause of an hour or more at the tempo in force, which the reader's
// clock measures coarsely on purpose: whole milliseconds a tick times whole
// thousands of ticks, from this many seconds on.
constexpr uint32_t kUnrealisticSeconds = 3600;

// The slowest tempo, in microseconds a beat: the most a tempo event's three
// bytes hold. At it the clock finds the most pauses unrealistic.
constexpr uint32_t kSlowestTempo = 0xFFFFFF;

// Meta event types the library treats by themselves.
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kTempo = 0x51;

// System exclusive bodies the reader recognises and the writer stores:
// without the leading F0, ending in F7.
inline constexpr uint8_t kGmOn[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
inline constexpr uint8_t kGsReset[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
inline constexpr uint8_t kGsExit[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
inline constexpr uint8_t kXgOn[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

// Data bytes behind a channel message's status (0x80..0xEF): program change
// and channel pressure carry one, the others two.
constexpr uint16_t channeldatabytes(int status)
{
    return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
}

// Data bytes behind a system common or real-time status the reader takes
// (F2 song position, F3 song select, the rest none).
constexpr uint16_t systemdatabytes(int status)
{
    return status == 0xF2 ? 2 : (status == 0xF3 ? 1 : 0);
}

// The controllers with an operation of their own, as X(operation, number);
// 101 (rpnmsb) also opens the pitch bend range the reader recognises.
#define TAVRO_CONTROLLERS(X) \
    X(bank, 0)               \
    X(modulation, 1)         \
    X(breath, 2)             \
    X(foot, 4)               \
    X(portamento, 5)         \
    X(dataentry, 6)          \
    X(volume, 7)             \
    X(pan, 10)               \
    X(expression, 11)        \
    X(banklsb, 32)           \
    X(sustain, 64)           \
    X(reverb, 91)            \
    X(chorus, 93)            \
    X(dataincrement, 96)     \
    X(datadecrement, 97)     \
    X(rpnlsb, 100)           \
    X(rpnmsb, 101)

enum Controller : int16_t {
#define TAVRO_CONTROLLER_NUMBER(name, number) name = number,
    TAVRO_CONTROLLERS(TAVRO_CONTROLLER_NUMBER)
#undef TAVRO_CONTROLLER_NUMBER
};

// A variable-length number: seven bits per byte, most significant first, a
// byte with bit 7 clear ending it, at most four bytes (a fourth byte ends it
// whatever its bit 7 says).
struct Varlen {
    uint32_t value;
    uint8_t size;  // bytes taken, 0 to 4
    bool ended;    // a byte with bit 7 clear was among them
    // Whether the number is complete: ended, or four bytes long.
    bool whole() const { return ended || size == 4; }
};

// Decodes the number at p from at most count bytes (only four are looked at).
// Most delta times are a single byte.
inline Varlen decodevarlen(const uint8_t* p, uint32_t count)
{
    Varlen v{0, 0, false};
    if (count == 0)
        return v;
    if (p[0] < 0x80)
        return Varlen{p[0], 1, true};
    const uint32_t most = count < 4 ? count : 4;
    while (v.size < most) {
        const uint8_t c = p[v.size++];
        v.value = v.value * 128 + (c & 0x7Fu);
        if (!(c & 0x80)) {
            v.ended = true;
            break;
        }
    }
    return v;
}

// An event's status under running status: a data byte (below 0x80) repeats
// the running status, when there is one (running >= 0); any other first byte
// is the status itself and is taken by the event.
struct Status {
    int16_t status;
    uint8_t size;  // 1 when the first byte is the status, 0 when it is data
};

inline Status resolvestatus(uint8_t first, int16_t running)
{
    if (first < 0x80 && running >= 0)
        return Status{running, 0};
    return Status{first, 1};
}

}  // namespace midiformat

#endif
