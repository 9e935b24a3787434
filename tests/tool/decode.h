// Decodes a MIDI file with a reader that is not ours: Debian's midicsv, or
// python3-mido when midicsv is missing. Each event becomes one line
// "track, tick, description", ticks absolute from the track's start; the
// header is track 0. Descriptions depend on the reader, so compare only
// decodings made by the same one.
#ifndef TESTS_TOOL_DECODE_H
#define TESTS_TOOL_DECODE_H

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtool.h"

struct Event {
    int track = 0;
    long tick = 0;
    std::string what;
    bool operator==(const Event& o) const { return track == o.track && tick == o.tick && what == o.what; }
};

inline std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << e.track << ", " << e.tick << ", " << e.what;
}

struct Decoded {
    bool ok = false;
    std::string error;  // the reader's complaint when not ok
    std::vector<Event> events;
};

const char kMidicsv[] = "/usr/bin/midicsv";
const char kPython[] = "/usr/bin/python3";

inline bool havemidicsv() { return access(kMidicsv, X_OK) == 0; }

inline bool havemido()
{
    static int known = -1;
    if (known < 0)
        known = access(kPython, X_OK) == 0 &&
                runprogram({kPython, "-c", "import mido"}).status == 0;
    return known == 1;
}

// Skips the test when what it needs is not installed, but fails it on CI.
#define REQUIRE_INSTALLED(have, what)                                             \
    do {                                                                          \
        if (!(have)) {                                                            \
            if (getenv("CI"))                                                     \
                FAIL() << what " is not installed";                               \
            GTEST_SKIP() << what " is not installed";                             \
        }                                                                         \
    } while (0)
#define REQUIRE_PYTHON() REQUIRE_INSTALLED(access(kPython, X_OK) == 0, "python3")
#define REQUIRE_MIDO() REQUIRE_INSTALLED(havemido(), "python3-mido")

// Skips the test when no independent reader is installed, but fails it on CI.
#define REQUIRE_INDEPENDENT_READER()                                              \
    do {                                                                          \
        if (!havemidicsv() && !havemido()) {                                      \
            if (getenv("CI"))                                                     \
                FAIL() << "neither midicsv nor python3-mido is installed";        \
            GTEST_SKIP() << "neither midicsv nor python3-mido is installed";      \
        }                                                                         \
    } while (0)

inline bool parseline(const std::string& line, Event& e)
{
    size_t a = line.find(", ");
    size_t b = a == std::string::npos ? a : line.find(", ", a + 2);
    if (b == std::string::npos)
        return false;
    e.track = atoi(line.substr(0, a).c_str());
    e.tick = atol(line.substr(a + 2, b - a - 2).c_str());
    e.what = line.substr(b + 2);
    return true;
}

inline Decoded decode(const std::string& path)
{
    static const char script[] =
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print('0, 0, header %d %d %d' % (m.type, len(m.tracks), m.ticks_per_beat))\n"
        "for i, t in enumerate(m.tracks, 1):\n"
        "    now = 0\n"
        "    for msg in t:\n"
        "        now += msg.time\n"
        "        print('%d, %d, %s' % (i, now, msg.copy(time=0)))\n";
    Decoded d;
    ToolRun run = havemidicsv() ? runprogram({kMidicsv, path})
                                : runprogram({kPython, "-c", script, path});
    d.ok = run.status == 0 && run.err.empty();
    d.error = run.err;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        std::string line = run.out.substr(start, end - start);
        start = end + 1;
        Event e;
        if (!parseline(line, e)) {
            d.ok = false;
            d.error += "unreadable line: " + line + "\n";
            continue;
        }
        // midicsv frames each track and the file; those lines carry nothing.
        if (e.what == "Start_track" || e.what == "End_of_file")
            continue;
        d.events.push_back(e);
    }
    return d;
}

// The ticks of one track's events, in order.
inline std::vector<long> ticksof(const Decoded& d, int track)
{
    std::vector<long> ticks;
    for (const Event& e : d.events)
        if (e.track == track)
            ticks.push_back(e.tick);
    return ticks;
}

// The same events with every tick moved as f says.
template <class F>
std::vector<Event> moved(std::vector<Event> events, F f)
{
    for (Event& e : events)
        if (e.track > 0)
            e.tick = f(e.tick);
    return events;
}

#endif
