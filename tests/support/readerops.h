// MidiReader's operations as lists, for the readers of the tests and fuzz
// targets that take them all at once: the library's lists (midiformat.h,
// where what they hold and leave out is told), under shorter names. With
//   #define LOG(name, parameters, arguments) void name parameters override { log(#name) arguments; }
// READER_EVENTS(LOG) declares every event operation, where log(name)
// returns something callable with any of the arguments.
#ifndef TESTS_READEROPS_H
#define TESTS_READEROPS_H

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "midiformat.h"
#include "tavro.h"

#define READER_FRAME(X) TAVRO_READER_FRAME(X)
#define READER_SIGNALS(X) TAVRO_READER_SIGNALS(X)
#define READER_NUMBERS(X) TAVRO_READER_NUMBERS(X)
#define READER_BYTES(X) TAVRO_READER_BYTES(X)
#define READER_EVENTS(X) TAVRO_READER_EVENTS(X)

// Whether the reader class R declares the operation itself rather than
// inheriting MidiReader's, for a reader meant to take every operation of a
// list: static_assert(READER_DECLARES(R, name), ...) for each entry.
#define READER_DECLARES(R, name) \
    (!std::is_same_v<decltype(&R::name), decltype(&MidiReader::name)>)

#endif
