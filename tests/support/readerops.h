// MidiReader's operations as lists, for the readers of the tests and fuzz
// targets that take them all at once: each entry is X(operation, parameters,
// arguments), the parameter list and the argument list that hands them on,
// so that such a reader is generated from them: with
//   #define LOG(name, parameters, arguments) void name parameters override { log(#name) arguments; }
// READER_EVENTS(LOG) declares every event operation, where log(name)
// returns something callable with any of the arguments.
//
// Not listed, since each reader treats them its own way: time(),
// largepause(), percent() and peek(); the controllers with an operation of
// their own, which are TAVRO_CONTROLLERS's (midiformat.h) and each take
// (int16_t channel, int16_t value); and pitchbendrange(int16_t channel,
// int16_t semitones), which stands for three of them. A reader that takes
// control() is handed all of those through MidiReader's defaults.
#ifndef TESTS_READEROPS_H
#define TESTS_READEROPS_H

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "tavro.h"

// The frame of a read.
#define READER_FRAME(X)                                                                          \
    X(header, (int16_t format, int16_t ntracks, int16_t division), (format, ntracks, division)) \
    X(trackstart, (int16_t track, int32_t length, int16_t channel), (track, length, channel))   \
    X(trackend, (int16_t track), (track))                                                        \
    X(endofread, (), ())

// The events that carry nothing.
#define READER_SIGNALS(X)     \
    X(endoftrack, (), ())     \
    X(tunerequest, (), ())    \
    X(timingclock, (), ())    \
    X(startsong, (), ())      \
    X(continuesong, (), ())   \
    X(stopsong, (), ())       \
    X(activesensing, (), ())  \
    X(xgon, (), ())           \
    X(gmon, (), ())           \
    X(gsreset, (), ())        \
    X(gsexit, (), ())

// The events that carry numbers only (the controllers with an operation of
// their own and pitchbendrange left out, as above).
#define READER_NUMBERS(X)                                                                        \
    X(channelprefix, (int16_t channel), (channel))                                               \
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
    X(program, (int16_t channel, int16_t program), (channel, program))                           \
    X(control, (int16_t channel, int16_t controller, int16_t value), (channel, controller, value)) \
    X(noteon, (int16_t channel, int16_t note, int16_t velocity), (channel, note, velocity))      \
    X(noteoff, (int16_t channel, int16_t note, int16_t velocity), (channel, note, velocity))     \
    X(pitchbend, (int16_t channel, int16_t value), (channel, value))                             \
    X(polyaftertouch, (int16_t channel, int16_t note, int16_t pressure), (channel, note, pressure)) \
    X(channelpressure, (int16_t channel, int16_t pressure), (channel, pressure))                 \
    X(songposition, (int16_t position), (position))                                              \
    X(songselect, (int16_t song), (song))

// The events that carry bytes, or a file's place for them. A pointer to
// bytes comes after their count, the last number before it.
#define READER_BYTES(X)                                                                          \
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
#define READER_EVENTS(X) READER_SIGNALS(X) READER_NUMBERS(X) READER_BYTES(X)

// Whether the reader class R declares the operation itself rather than
// inheriting MidiReader's, for a reader meant to take every operation of a
// list: static_assert(READER_DECLARES(R, name), ...) for each entry.
#define READER_DECLARES(R, name) \
    (!std::is_same_v<decltype(&R::name), decltype(&MidiReader::name)>)

#endif
