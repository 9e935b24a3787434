// The facts of the Standard MIDI File format that the reader, the writer and
// the scans share, each written once: chunk tags, limits, the stored system
// exclusive bodies, data byte counts, controller numbers, the reader's
// operations, and the decoding of variable-length numbers and running
// status. Internal to the library and the project's own tool; not installed.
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

// The controllers with an operation of their own, as X(operation, number),
// each operation taking (int16_t channel, int16_t value): the plain ones, and
// the two that select a registered parameter, whose 101 (rpnmsb) also opens
// the pitch bend range the reader recognises.
#define TAVRO_PLAIN_CONTROLLERS(X) \
    X(bank, 0)                     \
    X(modulation, 1)               \
    X(breath, 2)                   \
    X(foot, 4)                     \
    X(portamento, 5)               \
    X(dataentry, 6)                \
    X(volume, 7)                   \
    X(pan, 10)                     \
    X(expression, 11)              \
    X(banklsb, 32)                 \
    X(sustain, 64)                 \
    X(reverb, 91)                  \
    X(chorus, 93)                  \
    X(dataincrement, 96)           \
    X(datadecrement, 97)
#define TAVRO_RPN_CONTROLLERS(X) \
    X(rpnlsb, 100)               \
    X(rpnmsb, 101)
#define TAVRO_CONTROLLERS(X) TAVRO_PLAIN_CONTROLLERS(X) TAVRO_RPN_CONTROLLERS(X)

enum Controller : int16_t {
#define TAVRO_CONTROLLER_NUMBER(name, number) name = number,
    TAVRO_CONTROLLERS(TAVRO_CONTROLLER_NUMBER)
#undef TAVRO_CONTROLLER_NUMBER
};

// MidiReader's operations, as X(operation, parameters, arguments): the
// parameter list and the argument list that hands them on, so that a reader
// taking them all, or a forwarder of each, is generated from them: with
//   #define FORWARD(name, parameters, arguments) void name parameters override { other.name arguments; }
// TAVRO_READER_SIGNALS(FORWARD) declares a forwarder of each signal.
// Not listed, since each reader treats them its own way: time(),
// largepause(), percent() and peek(); the controllers with an operation of
// their own (TAVRO_CONTROLLERS); and pitchbendrange(int16_t channel, int16_t
// semitones), which stands for three of them. A reader that takes control()
// is handed all of those through MidiReader's defaults.

// The frame of a read.
#define TAVRO_READER_FRAME(X)                                                                    \
    X(header, (int16_t format, int16_t ntracks, int16_t division), (format, ntracks, division)) \
    X(trackstart, (int16_t track, int32_t length, int16_t channel), (track, length, channel))   \
    X(trackend, (int16_t track), (track))                                                        \
    X(endofread, (), ())

// The events that carry nothing.
#define TAVRO_READER_SIGNALS(X) \
    X(endoftrack, (), ())       \
    X(tunerequest, (), ())      \
    X(timingclock, (), ())      \
    X(startsong, (), ())        \
    X(continuesong, (), ())     \
    X(stopsong, (), ())         \
    X(activesensing, (), ())    \
    X(xgon, (), ())             \
    X(gmon, (), ())             \
    X(gsreset, (), ())          \
    X(gsexit, (), ())

// The events that carry numbers only: those addressed to a channel, which
// comes first (the channel prefix and the channel messages), and the others.
#define TAVRO_READER_CHANNELS(X)                                                                 \
    X(channelprefix, (int16_t channel), (channel))                                               \
    X(program, (int16_t channel, int16_t program), (channel, program))                           \
    X(control, (int16_t channel, int16_t controller, int16_t value), (channel, controller, value)) \
    X(noteon, (int16_t channel, int16_t note, int16_t velocity), (channel, note, velocity))      \
    X(noteoff, (int16_t channel, int16_t note, int16_t velocity), (channel, note, velocity))     \
    X(pitchbend, (int16_t channel, int16_t value), (channel, value))                             \
    X(polyaftertouch, (int16_t channel, int16_t note, int16_t pressure), (channel, note, pressure)) \
    X(channelpressure, (int16_t channel, int16_t pressure), (channel, pressure))
#define TAVRO_READER_VALUES(X)                                                                   \
    X(port, (int16_t port), (port))                                                              \
    X(sequencenumber, (int16_t number), (number))                                                \
    X(smpteoffset,                                                                               \
      (int16_t rate, int16_t hour, int16_t minute, int16_t second, int16_t frame,                \
       int16_t subframe),                                                                        \
      (rate, hour, minute, second, frame, subframe))                                             \
    X(timesig, (int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds),         \
      (numerator, denom, clocks, notated32nds))                                                  \
    X(tempo, (uint32_t usperbeat), (usperbeat))                                                  \
    X(keysig, (int16_t sharpsflats, int16_t minor), (sharpsflats, minor))                        \
    X(songposition, (int16_t position), (position))                                              \
    X(songselect, (int16_t song), (song))
#define TAVRO_READER_NUMBERS(X) TAVRO_READER_CHANNELS(X) TAVRO_READER_VALUES(X)

// The events that carry bytes, or a file's place for them. A pointer to
// bytes comes after their count, the last number before it.
#define TAVRO_READER_BYTES(X)                                                                    \
    X(rawevent, (int16_t status, int16_t length, const uint8_t* data), (status, length, data))   \
    X(rawlargeevent, (int16_t status, FILE* file, int32_t filepos, int32_t length),              \
      (status, file, filepos, length))                                                           \
    X(meta, (int16_t type, int16_t length, const uint8_t* data), (type, length, data))           \
    X(largemeta, (int16_t type, FILE* file, int32_t filepos, int32_t length),                    \
      (type, file, filepos, length))                                                             \
    X(text, (int16_t type, int16_t length, const char* kind, const uint8_t* data),               \
      (type, length, kind, data))                                                                \
    X(sysex, (int16_t length, const uint8_t* data), (length, data))                              \
    X(largesysex, (FILE* file, int32_t filepos, int32_t length), (file, filepos, length))

// Every event of the lists.
#define TAVRO_READER_EVENTS(X) TAVRO_READER_SIGNALS(X) TAVRO_READER_NUMBERS(X) TAVRO_READER_BYTES(X)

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
