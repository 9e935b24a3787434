// The pause trimmer and the trimming run: how delta times are clipped to the
// window, and what the real binary writes, checked with an independent
// MIDI reader.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"
#include "trimmer.h"

namespace {

const uint32_t kNoEnd = 0xFFFFFFFFu;

// The events of one decoding without their ticks, to compare content and
// order apart from where the window moved them.
std::vector<std::string> contents(const Decoded& d)
{
    std::vector<std::string> v;
    for (const Event& e : d.events)
        v.push_back(std::to_string(e.track) + ", " + e.what);
    return v;
}

std::string hex4(long position)
{
    char text[16];
    snprintf(text, sizeof text, "%04lX", position);
    return text;
}

// Copies the file through a trimmer inside this process, with the window
// given or left as constructed.
Bytes trimmed(const Bytes& song, const uint32_t* start, const uint32_t* end, TempDir& dir)
{
    std::string in = dir.put("in.mid", song);
    std::string out = dir.file("out.mid");
    PauseTrimmer trimmer(in.c_str());
    MidiWriter writer(out.c_str());
    trimmer.attach(&writer);
    if (start)
        trimmer.keptstart = *start;
    if (end)
        trimmer.keptend = *end;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int16_t ok = trimmer.read();
    int written = writer.finish();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(withoutprogress(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(written, 1);
    return readfile(out);
}

// The paused song with a third track whose first event lies inside the
// window: a pan controller at 200.
Bytes windowsong()
{
    Bytes song = pausedsong();
    song.v[11] = 3;  // track count
    return song + mtrk(varlen(200) + hex("B1 0A 40") + endtrack(760));
}

// The song trimmed at both ends by the real binary, which must say that it
// wrote the copy, and the input and the copy as another reader decodes them.
struct Copy {
    Decoded in;
    Decoded out;
};

Copy trimthrough(TempDir& dir, const Bytes& song)
{
    dir.put("in.mid", song);
    ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "output written to out.mid\n");
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
    return {decode(dir.file("in.mid")), decode(dir.file("out.mid"))};
}

}  // namespace

TEST(PauseTrimmer, ClipsEachDeltaToTheWindow)
{
    const struct {
        uint32_t previous, delta, start, end, passed;
    } rows[] = {
        // no delta stays no delta, wherever it lies
        {50, 0, 96, 768, 0},
        {900, 0, 96, 768, 0},
        // from before the window: to its start, inside it, or to its end
        {0, 48, 96, 768, 0},
        {48, 48, 96, 768, 0},
        {0, 200, 96, 768, 104},
        {48, 720, 96, 768, 672},
        {0, 960, 96, 768, 672},
        // from inside the window
        {96, 671, 96, 768, 671},
        {200, 100, 96, 768, 100},
        {96, 672, 96, 768, 672},
        {700, 260, 96, 768, 68},
        // from its end or beyond: stays at the end
        {768, 192, 96, 768, 0},
        {900, 60, 96, 768, 0},
        // an empty window at 0 or elsewhere
        {0, 5, 0, 0, 0},
        {5, 5, 0, 0, 0},
        {0, 50, 100, 100, 0},
        {0, 150, 100, 100, 0},
        {100, 10, 100, 100, 0},
        // arithmetic is unsigned 32-bit, up to the largest times
        {0x80000000u, 0x10, 0x80000000u, kNoEnd, 0x10},
        {0xF0000000u, 0x0FFFFFFF, 0, kNoEnd, 0x0FFFFFFF},
        {0x7FFFFFF0u, 0x20, 0x80000000u, kNoEnd, 0x10},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "previous " << r.previous << " delta " << r.delta
                                        << " window " << r.start << "-" << r.end);
        EXPECT_EQ(PauseTrimmer::clip(r.previous, r.delta, r.start, r.end), r.passed);
    }
}

TEST(PauseTrimmer, CopiesEveryDeltaUnchangedWithTheWindowAsConstructed)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    PauseTrimmer fresh("/nonexistent/song.mid");
    EXPECT_EQ(fresh.readmode, 0x3F9);
    EXPECT_EQ(fresh.keptstart, 0u);
    EXPECT_EQ(fresh.keptend, kNoEnd);

    Bytes copy = trimmed(windowsong(), nullptr, nullptr, dir);
    Decoded in = decode(dir.file("in.mid"));
    Decoded out = decode(dir.put("copy.mid", copy));
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.events, in.events);
}

TEST(PauseTrimmer, PutsEveryEventAtTickZeroWithAnEmptyWindowAtZero)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    const uint32_t zero = 0;
    Bytes copy = trimmed(windowsong(), &zero, &zero, dir);
    Decoded in = decode(dir.file("in.mid"));
    Decoded out = decode(dir.put("copy.mid", copy));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.events, moved(in.events, [](long) { return 0L; }));
}

// The window 96 to 768 of the paused song, end to end through the binary.
TEST(TrimmingRun, MovesThePausesOutOfASong)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    const Copy copy = trimthrough(dir, windowsong());
    const Decoded& in = copy.in;
    const Decoded& out = copy.out;
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(contents(out), contents(in));
    // The conductor ends with the notes; program and controller move to 0
    // before the note, in their order; the late controller and every end of
    // track move to the window's end; the pan at 200 lands at 104.
    EXPECT_EQ(ticksof(out, 1), (std::vector<long>{0, 672}));
    EXPECT_EQ(ticksof(out, 2), (std::vector<long>{0, 0, 0, 672, 672, 672}));
    EXPECT_EQ(ticksof(out, 3), (std::vector<long>{104, 672}));
}

TEST(TrimmingRun, KeepsTheTimeUpToTheLastCountedEventWhenOnlyTheStartIsTrimmed)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ToolRun run = runtool({"-start", "in.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "output written to out.mid\n");
    EXPECT_EQ(run.status, 0);
    Decoded out = decode(dir.file("out.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(ticksof(out, 1), (std::vector<long>{0, 804}));
    EXPECT_EQ(ticksof(out, 2), (std::vector<long>{0, 0, 0, 672, 804, 804}));
}

TEST(TrimmingRun, PutsEveryEventOfASongWithoutNotesAtZeroWhenTheEndIsTrimmed)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("in.mid", mthd(0, 1, 96) + mtrk(hex("0A B0 07 64") + hex("28 C0 05") + endtrack(50)));
    ToolRun run = runtool({"-end", "in.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "output written to out.mid\n");
    EXPECT_EQ(run.status, 0);
    Decoded in = decode(dir.file("in.mid"));
    Decoded out = decode(dir.file("out.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.events, moved(in.events, [](long) { return 0L; }));
}

TEST(TrimmingRun, StillCopiesASongThatIsAlreadyTrimmed)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("a.mid", trimmedsong());
    ToolRun run = runtool({"a.mid", "b.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "a.mid is already trimmed.\noutput written to b.mid\n");
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
    Decoded in = decode(dir.file("a.mid"));
    Decoded out = decode(dir.file("b.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.events, in.events);
}

// A damaged track stops the copy: the tracks before it and its events up to
// the damage are kept in a well-formed file, and the run fails.
TEST(TrimmingRun, CompletesAShortenedCopyAndFailsWhenTheReadFails)
{
    REQUIRE_INDEPENDENT_READER();
    const Bytes head = mthd(1, 3, 96);
    const Bytes first = mtrk(hex("00 FF 51 03 07 A1 20") + endtrack(960));
    const Bytes before = hex("00 C0 05") + hex("60 90 3C 40") + varlen(672) + hex("80 3C 40") +
                         hex("0A");
    const Bytes second = mtrk(before + hex("F4  # not a command") + endtrack(0));
    const Bytes third = mtrk(hex("00 91 40 40") + endtrack(100));
    TempDir dir;
    dir.put("in.mid", head + first + second + third);

    ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
    const long at = long(head.size() + first.size() + 8 + before.size());
    EXPECT_EQ(run.out, "Error: unexpected command byte F4\nError: unexpected command byte F4\n");
    EXPECT_EQ(withoutprogress(run.err), "in.mid: midi read error at " + hex4(at) + "\n");
    EXPECT_EQ(run.status, 1);

    Decoded out = decode(dir.file("out.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_FALSE(out.events.empty());
    // The header counts the two tracks written.
    Decoded two = decode(dir.put("two.mid", mthd(1, 2, 96) + mtrk(endtrack()) + mtrk(endtrack())));
    ASSERT_FALSE(two.events.empty());
    EXPECT_EQ(out.events[0], two.events[0]);
    EXPECT_EQ(ticksof(out, 1), (std::vector<long>{0, 672}));
    EXPECT_EQ(ticksof(out, 2), (std::vector<long>{0, 0, 672, 672}));
    EXPECT_TRUE(ticksof(out, 3).empty());
}

TEST(TrimmingRun, CopiesTheEventsBeforeTheCutOfATruncatedSong)
{
    REQUIRE_INDEPENDENT_READER();
    Bytes whole = mthd(1, 2, 96) + mtrk(hex("00 FF 51 03 07 A1 20") + endtrack(960)) +
                  mtrk(hex("00 C0 05") + hex("60 90 3C 40") + hex("60 80 3C 40") +
                       hex("60 90 3E 40") + hex("60 80 3E 40") + endtrack(0));
    Bytes cut;
    cut.v.assign(whole.v.begin(), whole.v.end() - 9);  // inside the second note-on
    TempDir dir;
    dir.put("cut.mid", cut);

    ToolRun run = runtool({"cut.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "Error: unexpected end of file\nError: unexpected end of file\n");
    EXPECT_EQ(withoutprogress(run.err),
              "cut.mid: midi read error at " + hex4(long(cut.size() - 2)) + "\n");
    EXPECT_EQ(run.status, 1);

    Decoded out = decode(dir.file("out.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(ticksof(out, 1), (std::vector<long>{0, 96}));
    EXPECT_EQ(ticksof(out, 2), (std::vector<long>{0, 0, 96, 96}));

    // Our own reader reads the copy to its end as well.
    ToolRun again = runtool({"out.mid"}, {dir.path()});
    EXPECT_EQ(again.out,
              "File: out.mid\nfirst event: 0\nlast event: 96\nfirst note: 0\nlast note: 96\n"
              "end: 96\nout.mid is already trimmed.\n");
}

// A text event whose declared 2000 bytes run past the end of the file: the
// copy holds the 1500 that exist, with a length that says so.
TEST(TrimmingRun, CopiesOnlyTheBytesThatExistOfAMetaEventCutShortAndReportsTheCut)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("in.mid", mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + varlen(96) + hex("80 3C 40") +
                                           hex("00 FF 01") + varlen(2000) + repeat('q', 1500)));
    ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "Error: unexpected end of file\nin.mid is already trimmed.\n"
                       "Error: unexpected end of file\n");
    EXPECT_EQ(withoutprogress(run.err), "in.mid: midi read error at 001F\n");
    EXPECT_EQ(run.status, 1);

    Decoded out = decode(dir.file("out.mid"));
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(out.events.size(), 5u);
    const std::string& text = out.events[3].what;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'q'), 1500);
    EXPECT_EQ(ticksof(out, 1), (std::vector<long>{0, 96, 96, 96}));

    ToolRun again = runtool({"out.mid"}, {dir.path()});
    EXPECT_EQ(again.out.find("Error"), std::string::npos) << again.out;
}

TEST(TrimmingRun, FailsWithTheSystemsTextWhenTheOutputCannotBeCreated)
{
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ToolRun run = runtool({"in.mid", "nodir/out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(withoutprogress(run.err), std::string("nodir/out.mid: ") + strerror(ENOENT) + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(exists(dir.file("nodir")));
}

TEST(TrimmingRun, FailsWithoutClaimingTheOutputWhenWritesFail)
{
    if (!exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ToolRun run = runtool({"in.mid", "/dev/full"}, {dir.path()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    std::string rest = withoutprogress(run.err);
    const std::string line = "error: write error (maybe disk full)\n";
    ASSERT_FALSE(rest.empty());
    for (size_t i = 0; i < rest.size(); i += line.size())
        EXPECT_EQ(rest.substr(i, line.size()), line);
}

namespace {

// A small deterministic generator, so that every run builds the same songs.
class Dice {
public:
    explicit Dice(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t below(uint32_t n)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    uint32_t state_;
};

struct Timed {
    uint32_t tick;
    Bytes bytes;
};

Bytes track(std::vector<Timed> events, uint32_t end)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    Bytes body;
    uint32_t now = 0;
    for (const Timed& e : events) {
        body += varlen(e.tick - now) + e.bytes;
        now = e.tick;
    }
    return mtrk(body + endtrack(std::max(end, now) - now));
}

Bytes metaevent(int type, const Bytes& data)
{
    return Bytes{0xFF, uint8_t(type)} + varlen(uint32_t(data.size())) + data;
}

Bytes letters(Dice& dice, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += char('a' + dice.below(26));
    return text(s);
}

// A song whose first note starts at start and whose last note ends at end,
// with tempo changes, controllers, programs, pitch bends, pressure, sysex,
// text and meta events larger than the reader's window before, inside and
// after the window.
Bytes generated(uint32_t seed, uint32_t start, uint32_t end)
{
    Dice dice(seed);
    const uint32_t last = end + 100 + dice.below(400);
    auto anytime = [&] { return dice.below(last + 1); };

    std::vector<Timed> conductor = {
        {0, metaevent(0x58, hex("04 02 18 08"))},
        {0, metaevent(0x51, hex("07 A1 20"))},
        {anytime(), metaevent(0x59, hex("FE 00"))},
        {anytime(), metaevent(0x06, letters(dice, 6))},
        {anytime(), metaevent(0x01, letters(dice, 1500))},
    };
    for (int i = 0; i < 6; ++i)
        conductor.push_back({anytime(), metaevent(0x51, Bytes{0x06, uint8_t(dice.below(256)), 0x00})});
    Bytes song = track(conductor, last);

    const int tracks = 2 + int(dice.below(2));
    for (int t = 0; t < tracks; ++t) {
        const uint8_t ch = uint8_t(t);
        std::vector<Timed> events;
        events.push_back({0, metaevent(0x03, letters(dice, 5))});
        if (t == 0) {
            events.push_back({start, Bytes{uint8_t(0x90 | ch), 30, 100}});
            events.push_back({end, Bytes{uint8_t(0x80 | ch), 30, 0}});
        }
        for (int n = 0; n < 12; ++n) {
            uint32_t a = start + dice.below(end - start);
            uint32_t b = a + 1 + dice.below(end - a);
            uint8_t note = uint8_t(40 + n);
            events.push_back({a, Bytes{uint8_t(0x90 | ch), note, uint8_t(1 + dice.below(127))}});
            events.push_back({b, dice.below(2) ? Bytes{uint8_t(0x80 | ch), note, 64}
                                               : Bytes{uint8_t(0x90 | ch), note, 0}});
        }
        for (int n = 0; n < 10; ++n) {
            switch (dice.below(6)) {
            case 0: events.push_back({anytime(), Bytes{uint8_t(0xB0 | ch), uint8_t(dice.below(120)), uint8_t(dice.below(128))}}); break;
            case 1: events.push_back({anytime(), Bytes{uint8_t(0xC0 | ch), uint8_t(dice.below(128))}}); break;
            case 2: events.push_back({anytime(), Bytes{uint8_t(0xE0 | ch), uint8_t(dice.below(128)), uint8_t(dice.below(128))}}); break;
            case 3: events.push_back({anytime(), Bytes{uint8_t(0xD0 | ch), uint8_t(dice.below(128))}}); break;
            case 4: events.push_back({anytime(), Bytes{uint8_t(0xA0 | ch), 50, uint8_t(dice.below(128))}}); break;
            default: events.push_back({anytime(), hex("F0 05 43 10 4C 01 F7")}); break;
            }
        }
        if (t == 1) {
            Bytes body = repeat(0x11, 2000) + hex("F7");
            events.push_back({anytime(), Bytes{0xF0} + varlen(uint32_t(body.size())) + body});
            events.push_back({anytime(), metaevent(0x7F, repeat(0x22, 1200))});
        }
        song += track(events, last - dice.below(50));
    }
    Bytes head = mthd(1, 1 + tracks, 96 * int(1 + dice.below(5)));
    return head + song;
}

// A song many reader windows long: two tracks of a few thousand channel
// messages of every kind, mostly under running status, with delta times of
// one to four bytes, so that events lie on every side of each window's edge.
// Notes sound from start to end; other messages lie before, among and after
// them. At division 960 and the default tempo no delta is an unrealistic
// pause.
Bytes longsong(uint32_t seed, uint32_t start, uint32_t end)
{
    Dice dice(seed);
    auto delta = [&]() -> uint32_t {
        switch (dice.below(8)) {
        case 0: return 200 + dice.below(16000);      // two or three bytes
        case 1: return 0x200000 + dice.below(1000);  // four bytes
        case 2: case 3: return 1 + dice.below(127);  // one byte
        default: return 0;
        }
    };
    Bytes song = mthd(1, 2, 960);
    for (uint8_t ch = 0; ch < 2; ++ch) {
        Bytes body;
        int last = -1;  // running status of the track
        uint32_t now = 0;
        auto put = [&](uint32_t at, Bytes event) {
            body += varlen(at - now);
            now = at;
            if (event.v[0] == last && dice.below(4) != 0)
                event.v.erase(event.v.begin());
            else
                last = event.v[0];
            body += event;
        };
        auto other = [&]() {
            const uint8_t d = uint8_t(dice.below(128));
            switch (dice.below(5)) {
            case 0: return Bytes{uint8_t(0xB0 | ch), uint8_t(dice.below(120)), d};
            case 1: return Bytes{uint8_t(0xC0 | ch), d};
            case 2: return Bytes{uint8_t(0xD0 | ch), d};
            case 3: return Bytes{uint8_t(0xA0 | ch), uint8_t(dice.below(128)), d};
            default: return Bytes{uint8_t(0xE0 | ch), d, uint8_t(dice.below(128))};
            }
        };
        while (now < start)
            put(std::min(now + delta(), start), other());
        put(start, Bytes{uint8_t(0x90 | ch), 100, 100});
        for (int i = 0; i < 2500; ++i) {
            const uint32_t at = std::min(now + delta(), end);
            const uint8_t note = uint8_t(30 + dice.below(60));
            if (dice.below(3) == 0)
                put(at, other());
            put(at, Bytes{uint8_t(0x90 | ch), note, uint8_t(1 + dice.below(127))});
            put(at, Bytes{uint8_t(0x90 | ch), note, 0});
        }
        put(end, Bytes{uint8_t(0x80 | ch), 100, 64});
        for (int i = 0; i < 300; ++i)
            put(now + delta(), other());
        song += mtrk(body + endtrack(5));
    }
    return song;
}

}  // namespace

// A copy many windows long, checked event for event by another reader.
TEST(TrimmingRun, MovesEveryEventOfASongManyWindowsLong)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    const uint32_t start = 0x500000;
    const uint32_t end = 0x9000000;
    const Bytes song = longsong(7, start, end);
    ASSERT_GT(song.v.size(), 40000u);
    const Copy copy = trimthrough(dir, song);
    const Decoded& in = copy.in;
    const Decoded& out = copy.out;
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.events, moved(in.events, [&](long t) {
                  return std::min(std::max(t, long(start)), long(end)) - long(start);
              }));
}

// Another MIDI reader finds exactly the input's events in the copy, in
// order, each moved to its tick clamped into the window, less the start.
TEST(TrimmingRun, WritesCopiesInWhichAnotherReaderFindsTheEventsMoved)
{
    REQUIRE_INDEPENDENT_READER();
    const struct {
        uint32_t seed, start, end;
    } songs[] = {{1, 96, 768}, {2, 0, 500}, {3, 1000, 1001}, {4, 480, 3840}, {5, 7, 2000}};
    for (const auto& s : songs) {
        SCOPED_TRACE(testing::Message() << "seed " << s.seed);
        TempDir dir;
        const Copy copy = trimthrough(dir, generated(s.seed, s.start, s.end));
        const Decoded& in = copy.in;
        const Decoded& out = copy.out;
        ASSERT_TRUE(in.ok) << in.error;
        ASSERT_TRUE(out.ok) << out.error;
        const long start = s.start;
        const long end = s.end;
        EXPECT_EQ(out.events, moved(in.events, [&](long t) {
                      return std::min(std::max(t, start), end) - start;
                  }));
    }
}

// A file-size limit stops the copy's writes part of the way: the run says
// why, fails, and never claims the output was written.
TEST(TrimmingRun, FailsWithoutClaimingTheOutputWhenAFileSizeLimitStopsTheWrites)
{
    TempDir dir;
    const Bytes song = longsong(7, 0x500000, 0x9000000);
    ASSERT_GT(song.v.size(), 40000u);
    dir.put("in.mid", song);
    // The shell's ulimit counts in blocks of 512 or 1024 bytes: either way
    // far less than the copy. SIGXFSZ stays ignored across the exec.
    ToolRun run = runprogram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" \"$@\"",
                              HUSHCUT_BIN, "in.mid", "out.mid"},
                             {dir.path()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    std::string rest = withoutprogress(run.err);
    const std::string line = "error: write error (maybe disk full)\n";
    ASSERT_FALSE(rest.empty());
    for (size_t i = 0; i < rest.size(); i += line.size())
        EXPECT_EQ(rest.substr(i, line.size()), line);
    EXPECT_LE(readfile(dir.file("out.mid")).size(), 8u * 1024);
}
