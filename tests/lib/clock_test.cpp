// The playing-time clock: exact milliseconds and remainder per event, the
// unrealistic-pause rule, and the way back from a playing time to a tick.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "recorder.h"

namespace {

// Sets the clock's members directly, for addtime and abstimeat on their own.
class Clock : public Recorder {
public:
    using Recorder::Recorder;
    void set(uint32_t division, uint32_t tempo, uint32_t ms = 0, uint32_t rest = 0)
    {
        msdivisor_ = division * 1000;
        usperbeat_ = tempo;
        mstime_ = ms;
        msrest_ = rest;
    }
    void settempo(uint32_t t) { usperbeat_ = t; }
    void ticks(uint32_t t) { abstime_ = t; }
    void advance(uint32_t delta) { addtime(delta, mstime_, msrest_); }
    uint32_t ms() const { return mstime_; }
    uint32_t rest() const { return msrest_; }
    bool done() const { return trackdone_; }
    std::string now() const { return std::to_string(mstime_) + "/" + std::to_string(msrest_); }
};

// A clock on an empty file; nothing is read, so no header has set it up.
struct Fresh {
    FILE* fp = openbytes(Bytes());
    Clock clock{nullptr, fp};
    ~Fresh() { fclose(fp); }
};

// The clock's loop as first designed: whole steps in 32 bits, each as large
// as the remainder allows. The library computes the same in one go.
void steppedaddtime(uint32_t divisor, uint32_t tempo, uint32_t delta, uint32_t& ms, uint32_t& rest)
{
    if (delta == 0 || divisor == 0)
        return;
    const uint32_t q = tempo / divisor;
    const uint32_t r = tempo % divisor;
    if (r == 0) {
        ms += q * delta;
        return;
    }
    while (delta > 0) {
        uint32_t step = (0xFFFFFFFFu - rest) / r;
        if (step > delta)
            step = delta;
        else if (step == 0)
            step = 1;
        ms += step * q;
        rest += step * r;
        delta -= step;
        ms += rest / divisor;
        rest %= divisor;
    }
}

TEST(Clock, FollowsTheWorkedExampleStepByStep)
{
    Fresh f;
    Clock& c = f.clock;
    c.set(96, 500000);
    c.advance(1);
    EXPECT_EQ(c.now(), "5/20000");
    c.advance(23);
    EXPECT_EQ(c.now(), "125/0");
    c.settempo(600000);
    c.advance(7);
    EXPECT_EQ(c.now(), "168/72000");
    c.advance(100);
    EXPECT_EQ(c.now(), "793/72000");

    c.set(480, 500000);
    c.advance(480);
    EXPECT_EQ(c.now(), "500/0");
    EXPECT_FALSE(c.done());
    EXPECT_TRUE(c.log.empty());
}

// What each callback sees of the clock: time() still the previous event's,
// the event's own operations its own, tempo() the new tempo already in force.
class ClockLog : public MidiReader {
public:
    using MidiReader::MidiReader;
    std::vector<std::string> log;
    void note(const char* what)
    {
        char line[96];
        snprintf(line, sizeof line, "%s @%u %u/%u", what, abstime_, mstime_, msrest_);
        log.push_back(line);
    }
    void time(uint32_t delta) override { note(("time " + std::to_string(delta)).c_str()); }
    void noteon(int16_t, int16_t, int16_t) override { note("noteon"); }
    void noteoff(int16_t, int16_t, int16_t) override { note("noteoff"); }
    void tempo(uint32_t t) override
    {
        note(("tempo " + std::to_string(t) + " in force " + std::to_string(usperbeat_)).c_str());
    }
    void endoftrack() override { note("endoftrack"); }
    void trackstart(int16_t track, int32_t, int16_t) override
    {
        log.push_back("track " + std::to_string(track) + " tempo " + std::to_string(usperbeat_));
    }
    void largepause(uint32_t delta) override { log.push_back("largepause " + std::to_string(delta)); }
    void warning(const char* text) override { log.push_back(std::string("warning ") + text); }
    void error(const char* text) override { log.push_back(std::string("error ") + text); }
};

std::vector<std::string> clocklog(const Bytes& file, int expectedread = 1)
{
    FILE* fp = openbytes(file);
    ClockLog reader(nullptr, fp);
    EXPECT_EQ(reader.read(), expectedread);
    fclose(fp);
    return reader.log;
}

TEST(Clock, IsDrivenOncePerEventBeforeTheEventIsDecoded)
{
    Bytes track = hex(
        "01 90 3C 40             # 1 tick at 500000\n"
        "17 FF 51 03 09 27 C0    # 23 ticks, then 600000 from here on\n"
        "07 80 3C 00             # 7 ticks\n"
        "64 90 3E 40             # 100 ticks\n"
        "00 FF 2F 00\n");
    EXPECT_EQ(clocklog(mthd(0, 1, 96) + mtrk(track)),
              (std::vector<std::string>{
                  "track 1 tempo 500000",
                  "time 1 @0 0/0",
                  "noteon @1 5/20000",
                  "time 23 @1 5/20000",
                  "tempo 600000 in force 600000 @24 125/0",
                  "time 7 @24 125/0",
                  "noteoff @31 168/72000",
                  "time 100 @31 168/72000",
                  "noteon @131 793/72000",
                  "time 0 @131 793/72000",
                  "endoftrack @131 793/72000",
              }));
}

TEST(Clock, StartsEveryTrackAtZeroWithThePreviousTracksTempo)
{
    Bytes file = mthd(1, 2, 96) +
                 mtrk(hex("00 FF 51 03 0F 42 40   # 1000000 per beat\n"
                          "60 FF 2F 00\n")) +
                 mtrk(hex("60 90 3C 40  00 FF 2F 00"));
    EXPECT_EQ(clocklog(file),
              (std::vector<std::string>{
                  "track 1 tempo 500000",
                  "time 0 @0 0/0",
                  "tempo 1000000 in force 1000000 @0 0/0",
                  "time 96 @0 0/0",
                  "endoftrack @96 1000/0",
                  "track 2 tempo 1000000",
                  "time 96 @0 0/0",
                  "noteon @96 1000/0",
                  "time 0 @96 1000/0",
                  "endoftrack @96 1000/0",
              }));
}

TEST(Clock, StandsStillForADeltaOfZeroATempoOfZeroAndBeforeAnyHeader)
{
    Fresh f;
    Clock& c = f.clock;
    c.advance(1000);
    EXPECT_EQ(c.now(), "0/0");

    c.settempo(500000);  // a tempo but still no division
    c.advance(1000);
    EXPECT_EQ(c.now(), "0/0");

    c.set(96, 500000, 5, 20000);
    c.advance(0);
    EXPECT_EQ(c.now(), "5/20000");

    c.set(96, 0, 5, 20000);
    c.advance(0xFFFFFF);
    EXPECT_EQ(c.now(), "5/20000");

    EXPECT_FALSE(c.done());
    EXPECT_TRUE(c.log.empty());
}

TEST(Clock, AddtimeWritesTheAdvancedClockIntoItsArguments)
{
    Fresh f;
    Clock& c = f.clock;
    uint32_t ms = 99, rest = 99;
    c.addtime(100, ms, rest);  // no header: the clock as it is
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(rest, 0u);

    c.set(96, 500000, 5, 20000);
    c.addtime(23, ms, rest);
    EXPECT_EQ(ms, 125u);
    EXPECT_EQ(rest, 0u);
    EXPECT_EQ(c.now(), "5/20000");
}

struct Pause {
    uint32_t division;
    uint32_t tempo;
    uint32_t delta;
    bool fires;
};

// Whole milliseconds per tick times whole thousands of ticks: coarse, and
// never for ticks shorter than a millisecond, but always from 2^24 ticks on.
const Pause kPauses[] = {
    {480, 500000, 3599999, false}, {480, 500000, 3600000, true},
    {96, 500000, 719999, false},   {96, 500000, 720000, true},
    {960, 500000, 16777215, false}, {960, 500000, 16777216, true},
    {1, 0xFFFFFF, 999, false},     {1, 0xFFFFFF, 1000, true},
};

TEST(Clock, CallsAPauseOfAnHourOrMoreUnrealistic)
{
    for (const Pause& p : kPauses) {
        Fresh f;
        Clock& c = f.clock;
        c.set(p.division, p.tempo, 7, 123);
        c.advance(p.delta);
        SCOPED_TRACE("division " + std::to_string(p.division) + " tempo " + std::to_string(p.tempo) +
                     " delta " + std::to_string(p.delta));
        if (p.fires) {
            EXPECT_TRUE(c.done());
            EXPECT_EQ(c.now(), "7/0");  // the milliseconds stay, the remainder goes
            EXPECT_EQ(c.joined("; "), "largepause " + std::to_string(p.delta) +
                                          "; warning Unrealistic large pause found");
        } else {
            uint64_t divisor = uint64_t(p.division) * 1000;
            uint64_t parts = 7 * divisor + 123 + uint64_t(p.delta) * p.tempo;
            EXPECT_FALSE(c.done());
            EXPECT_EQ(c.ms(), uint32_t(parts / divisor));
            EXPECT_EQ(c.rest(), uint32_t(parts % divisor));
            EXPECT_TRUE(c.log.empty());
        }
    }
}

// From the frame: the track ends after the event that follows the pause,
// and the next track is read as usual.
TEST(Clock, EndsTheTrackAfterTheEventThatFollowsAnUnrealisticPause)
{
    Bytes next = mtrk(hex("00 90 3C 40  00 FF 2F 00"));
    Bytes pause = varlen(3600000) + hex("90 3C 40  00 80 3C 00") + endtrack();
    EXPECT_EQ(clocklog(mthd(1, 2, 480) + mtrk(pause) + next),
              (std::vector<std::string>{
                  "track 1 tempo 500000",
                  "time 3600000 @0 0/0",
                  "largepause 3600000",
                  "noteon @3600000 0/0",
                  "track 2 tempo 500000",
                  "time 0 @0 0/0",
                  "noteon @0 0/0",
                  "time 0 @0 0/0",
                  "endoftrack @0 0/0",
              }));

    Bytes realistic = varlen(3599999) + hex("90 3C 40  00 80 3C 00") + endtrack();
    EXPECT_EQ(clocklog(mthd(0, 1, 480) + mtrk(realistic)),
              (std::vector<std::string>{
                  "track 1 tempo 500000",
                  "time 3599999 @0 0/0",
                  "noteon @3599999 3749998/460000",
                  "time 0 @3599999 3749998/460000",
                  "noteoff @3599999 3749998/460000",
                  "time 0 @3599999 3749998/460000",
                  "endoftrack @3599999 3749998/460000",
              }));

    // At a division of 960 a tick is shorter than a millisecond: only the
    // frame's own limit of 2^24 ticks ends the track, before the clock.
    Bytes longest = varlen(16777215) + hex("90 3C 40") + endtrack();
    EXPECT_EQ(clocklog(mthd(0, 1, 960) + mtrk(longest)),
              (std::vector<std::string>{
                  "track 1 tempo 500000",
                  "time 16777215 @0 0/0",
                  "noteon @16777215 8738132/780000",
                  "time 0 @16777215 8738132/780000",
                  "endoftrack @16777215 8738132/780000",
              }));
    Bytes beyond = varlen(16777216) + hex("90 3C 40") + endtrack();
    EXPECT_EQ(clocklog(mthd(0, 1, 960) + mtrk(beyond)),
              (std::vector<std::string>{"track 1 tempo 500000", "largepause 16777216"}));
}

// Stops the clock, or sets its tempo, at each track's start.
class ClockSetter : public ClockLog {
public:
    using ClockLog::ClockLog;
    bool stop = false;
    uint32_t newtempo = 0;
    void trackstart(int16_t track, int32_t length, int16_t channel) override
    {
        if (stop)
            stopclock();
        if (newtempo)
            settempo(newtempo);
        ClockLog::trackstart(track, length, channel);
    }
};

TEST(Clock, StopsUntilTheNextHeaderAndGoesOnAtATempoItIsGiven)
{
    // Stopped, the clock finds no pause unrealistic; the next read's header
    // sets it going again.
    FILE* fp = openbytes(mthd(0, 1, 480) + mtrk(varlen(3600000) + hex("90 3C 40") + endtrack()));
    {
        ClockSetter reader(nullptr, fp);
        reader.stop = true;
        EXPECT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.msdivisor(), 0u);
        EXPECT_EQ(reader.log, (std::vector<std::string>{"track 1 tempo 500000", "time 3600000 @0 0/0",
                                                        "noteon @3600000 0/0", "time 0 @3600000 0/0",
                                                        "endoftrack @3600000 0/0"}));
        reader.stop = false;
        reader.log.clear();
        EXPECT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.msdivisor(), 480000u);
        EXPECT_EQ(reader.log, (std::vector<std::string>{"track 1 tempo 500000", "time 3600000 @0 0/0",
                                                        "largepause 3600000", "noteon @3600000 0/0"}));
    }
    fclose(fp);

    // A tempo given times the ticks after it, without a tempo() call.
    fp = openbytes(mthd(0, 1, 96) + mtrk(hex("60 90 3C 40") + endtrack()));
    {
        ClockSetter reader(nullptr, fp);
        reader.newtempo = 1000000;
        EXPECT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.log, (std::vector<std::string>{"track 1 tempo 1000000", "time 96 @0 0/0",
                                                        "noteon @96 1000/0", "time 0 @96 1000/0",
                                                        "endoftrack @96 1000/0"}));
    }
    fclose(fp);
}

TEST(Clock, TakesTheLongestDeltaAtTheSlowestTempoInOneExactStep)
{
    Fresh f;
    Clock& c = f.clock;
    c.set(0x7FFF, 0xFFFFFF);
    c.advance(0xFFFFFF);
    EXPECT_EQ(c.now(), "8590195/23591225");  // 0xFFFFFF * 0xFFFFFF / 32767000
    uint32_t ms = 0, rest = 0;
    steppedaddtime(0x7FFF * 1000, 0xFFFFFF, 0xFFFFFF, ms, rest);
    EXPECT_EQ(ms, c.ms());
    EXPECT_EQ(rest, c.rest());
    EXPECT_FALSE(c.done());
}

// Any division, tempo, delta and starting remainder: the same result as the
// stepped loop when the pause is realistic, and the pause rule otherwise.
TEST(Clock, AgreesWithTheSteppedLoopEverywhere)
{
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed](uint32_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((seed >> 33) % below);
    };
    // The last two are time-code divisions, whose divisors wrap to huge ones.
    const uint32_t divisions[] = {1, 24, 96, 120, 480, 960, 0x7FFF, uint32_t(-6144), uint32_t(-32768)};
    int compared = 0;
    int pauses = 0;
    for (int i = 0; i < 5000; ++i) {
        uint32_t division = i % 10 < 9 ? divisions[i % 10] : 1 + next(0x7FFF);
        uint32_t divisor = division * 1000;
        uint32_t tempo = i % 5 == 0 ? 0xFFFFFF - next(16) : next(0x1000000);
        uint32_t delta = i % 3 == 0 ? 0xFFFFFF - next(1000) : next(i % 3 == 1 ? 1000 : 0x1000000);
        uint32_t ms = next(0xFFFFFFFFu), rest = next(divisor);
        uint32_t q = tempo / divisor;
        // Every seventh delta lies right at the first one the pause rule
        // takes, or right before it.
        if (i % 7 == 6 && q > 0) {
            const uint32_t first = (3600 + q - 1) / q * 1000;
            delta = first - next(2);
            if (delta > 0xFFFFFF)
                delta = 0xFFFFFF;
        }
        const bool pause = q * (delta / 1000) >= 3600;
        Fresh f;
        Clock& c = f.clock;
        // A first step makes the clock meet this tempo and division, so that
        // the step under test is its usual one.
        c.set(division, tempo);
        c.advance(1);
        c.set(division, tempo, ms, rest);
        c.advance(delta);
        ASSERT_EQ(c.done(), pause) << "division " << division << " tempo " << tempo << " delta " << delta;
        if (pause) {
            ++pauses;
            continue;
        }
        if (divisor <= 0x80000000u) {
            steppedaddtime(divisor, tempo, delta, ms, rest);
        } else {
            // Beyond 2^31 the stepped loop's 32-bit sum can wrap; the clock
            // keeps the sum of delta times tempo exactly all the same.
            const uint64_t parts = rest + uint64_t(delta) * tempo;
            ms += uint32_t(parts / divisor);
            rest = uint32_t(parts % divisor);
        }
        ASSERT_EQ(c.ms(), ms) << "division " << division << " tempo " << tempo << " delta " << delta;
        ASSERT_EQ(c.rest(), rest) << "division " << division << " tempo " << tempo << " delta " << delta;
        ++compared;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(pauses, 100);
}

// A long track of tempo changes: at every event the clock holds exactly the
// sum of delta times tempo so far, as milliseconds and remainder.
TEST(Clock, KeepsTheExactPlayingTimeAcrossTempoChanges)
{
    class Times : public MidiReader {
    public:
        using MidiReader::MidiReader;
        std::vector<uint64_t> seen;  // ms * divisor + rest at each event
        void record() { seen.push_back(uint64_t(mstime_) * msdivisor_ + msrest_); }
        void noteon(int16_t, int16_t, int16_t) override { record(); }
        void tempo(uint32_t) override { record(); }
    };
    uint64_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((seed >> 33) % below);
    };
    for (int16_t division : {1, 96, 480, 0x7FFF}) {
        const uint64_t divisor = uint64_t(division) * 1000;
        Bytes track;
        std::vector<uint64_t> expected;
        uint64_t sum = 0;
        uint32_t tempo = 500000;
        for (int i = 0; i < 300; ++i) {
            uint32_t delta = next(4) ? next(1000) : next(0x1000000);
            if ((tempo / divisor) * (delta / 1000) >= 3600)
                delta = 0;
            sum += uint64_t(delta) * tempo;
            track += varlen(delta);
            if (next(3) == 0) {
                tempo = next(0x1000000);
                track += hex("FF 51 03") + Bytes{uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)};
            } else {
                track += hex("90 3C 40");
            }
            // Whole milliseconds wrap at 32 bits, the remainder never does.
            expected.push_back(uint64_t(uint32_t(sum / divisor)) * divisor + sum % divisor);
        }
        track += endtrack();
        FILE* fp = openbytes(mthd(0, 1, division) + mtrk(track));
        Times reader(nullptr, fp);
        EXPECT_EQ(reader.read(), 1);
        fclose(fp);
        EXPECT_EQ(reader.seen, expected) << "division " << division;
    }
}

TEST(Clock, AbstimeatExtrapolatesAtTheCurrentTempoTowardTheCurrentEvent)
{
    Fresh f;
    Clock& c = f.clock;
    c.set(96, 500000, 125, 0);
    c.ticks(24);
    EXPECT_EQ(c.abstimeat(125, 0), 24u);
    EXPECT_EQ(c.abstimeat(250, 0), 48u);
    EXPECT_EQ(c.abstimeat(0, 0), 0u);

    c.set(96, 500000, 130, 0);
    c.ticks(1000);
    EXPECT_EQ(c.abstimeat(5, 20000), 977u);  // 23.96 ticks back
    EXPECT_EQ(c.abstimeat(135, 0), 1000u);   // 0.96 ticks on
    EXPECT_EQ(c.abstimeat(130, 0), 1000u);

    c.set(96, 500000, 0, 1);
    c.ticks(0);
    EXPECT_EQ(c.abstimeat(125, 0), 23u);  // one part short of 24 ticks
    EXPECT_EQ(c.abstimeat(125, 1), 24u);
    EXPECT_EQ(c.abstimeat(100000, 1), 19200u);  // a distance beyond 32 bits

    c.set(96, 500000, 130, 10);
    c.ticks(50);
    EXPECT_EQ(c.abstimeat(130, 5), 50u);
}

TEST(Clock, AbstimeatWithoutTempoOrHeaderGivesTheCurrentTick)
{
    Fresh f;
    Clock& c = f.clock;
    c.ticks(77);
    EXPECT_EQ(c.abstimeat(1000, 0), 77u);
    c.set(96, 0, 10, 0);
    EXPECT_EQ(c.abstimeat(1000, 0), 77u);
    EXPECT_EQ(c.abstimeat(0, 0), 77u);
}

// A time-code division gives the clock no meaning, but the file reads
// normally and nothing in the clock overflows.
TEST(Clock, ReadsATimeCodeDivisionLikeAnyOther)
{
    class Probe : public ClockLog {
    public:
        using ClockLog::ClockLog;
        void noteoff(int16_t, int16_t, int16_t) override
        {
            abstimeat(0xFFFFFFFFu, 0);
            abstimeat(0, 0);
            abstimeat(mstime_, msrest_);
            log.push_back("noteoff");
        }
        void noteon(int16_t, int16_t, int16_t) override { log.push_back("noteon"); }
        void tempo(uint32_t t) override { log.push_back("tempo " + std::to_string(t)); }
        void time(uint32_t) override {}
        void endoftrack() override { log.push_back("endoftrack"); }
        void trackstart(int16_t, int32_t, int16_t) override {}
    };
    Bytes track = hex("83 FF 7F 90 3C 40   00 FF 51 03 FF FF FF   87 FF FF 7F 80 3C 00"
                      "  00 FF 51 03 00 00 00   81 00 80 3C 00   00 FF 2F 00");
    for (int division : {0x8000, 0xE250, 0xE728, 0xFFFF}) {
        FILE* fp = openbytes(mthd(0, 1, division) + mtrk(track));
        Probe reader(nullptr, fp);
        EXPECT_EQ(reader.read(), 1);
        fclose(fp);
        EXPECT_EQ(reader.log, (std::vector<std::string>{"noteon", "tempo 16777215", "noteoff",
                                                        "tempo 0", "noteoff", "endoftrack"}))
            << "division " << division;
    }
}

}  // namespace
