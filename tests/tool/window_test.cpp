// The one decision of the trim window, on the edges the command-line table
// does not reach: bars that are not a whole number of ticks, damaged and
// tied time signatures, time standing still, times past 2^31 ticks.
#include <string>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "options.h"
#include "window.h"

namespace {

Bytes meter(uint32_t delta, uint8_t numerator, uint8_t power)
{
    return varlen(delta) + hex("FF 58 04") + Bytes{numerator, power, 24, 8};
}

Bytes tempo(uint32_t delta, uint32_t usperbeat)
{
    return varlen(delta) + hex("FF 51 03") +
           Bytes{uint8_t(usperbeat >> 16), uint8_t(usperbeat >> 8), uint8_t(usperbeat)};
}

// The times as the report has them: endtime -1 for a song without tracks,
// others past 2^31 ticks negative.
SongTimes times(int32_t firstnote, int32_t lastnote, int32_t endtime, int16_t division)
{
    SongTimes t;
    t.firstevent = static_cast<Tick>(firstnote);
    t.lastevent = static_cast<Tick>(lastnote);
    t.firstnote = static_cast<Tick>(firstnote);
    t.lastnote = static_cast<Tick>(lastnote);
    t.hasend = endtime != -1;
    t.endtime = static_cast<Tick>(endtime);
    t.division = division;
    return t;
}

}  // namespace

TEST(DecideWindow, PutsBarLinesOnTheTickBelowAndTakesTheMeterAsTheTracksSayIt)
{
    TempDir dir;
    const struct {
        const char* what;
        Bytes song;
        SongTimes times;
        Tick start, end;
    } rows[] = {
        // 3/8 at division 5: bars of 7.5 ticks, lines 0, 7, 15, ..., 52, 60.
        // Bars of 7 ticks would put the line before 53 at 49.
        {"bars of 7.5 ticks", mthd(0, 1, 5) + mtrk(meter(0, 3, 3) + endtrack(100)), times(53, 53, 100, 5), 52, 60},
        // A numerator of 0 and a denominator of 2^15 are passed over: 4/4
        // bars of 16 ticks stay.
        {"damaged time signatures", mthd(0, 1, 4) + mtrk(meter(10, 0, 2) + meter(10, 3, 15) + endtrack(80)),
         times(37, 37, 80, 4), 32, 48},
        // Both tracks change the meter at 16: the second track's 2/4 wins.
        {"a tie", mthd(1, 2, 4) + mtrk(meter(16, 3, 2) + endtrack(80)) + mtrk(meter(16, 2, 2) + endtrack(80)),
         times(27, 27, 80, 4), 24, 32},
        // A bar of at most one tick has a line on every tick.
        {"bars below a tick", mthd(0, 1, 1) + mtrk(meter(0, 1, 14) + endtrack(50)), times(33, 40, 50, 1), 33, 40},
        // The last bar line lies past the end: the end stays the song's.
        {"past the end", mthd(0, 1, 4) + mtrk(endtrack(20)), times(3, 17, 20, 4), 0, 20},
    };
    CutOptions grid;
    grid.grid = true;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = dir.put("song.mid", r.song);
        Window w;
        ASSERT_EQ(cutwindow(path.c_str(), r.times, 1, 1, grid, w), WINDOW_OK);
        EXPECT_EQ(w.start, r.start);
        EXPECT_EQ(w.end, r.end);
    }
}

TEST(DecideWindow, KeepsTheWholePauseWhereTimeStandsStill)
{
    TempDir dir;
    CutOptions margin;
    margin.keep(10);
    // A tempo of 0 from the start: no tick is 10 ms before the note, and
    // none 10 ms after it.
    std::string still = dir.put("still.mid", mthd(0, 1, 96) + mtrk(tempo(0, 0) + endtrack(500)));
    Window w;
    ASSERT_EQ(cutwindow(still.c_str(), times(100, 200, 500, 96), 1, 1, margin, w), WINDOW_OK);
    EXPECT_EQ(w.start, 0u);
    EXPECT_EQ(w.end, 500u);
    // A margin of 0 keeps nothing even so.
    margin.keep(0);
    ASSERT_EQ(cutwindow(still.c_str(), times(100, 200, 500, 96), 1, 1, margin, w), WINDOW_OK);
    EXPECT_EQ(w.start, 100u);
    EXPECT_EQ(w.end, 200u);
    // A division of 0: no time passes either.
    margin.keep(10);
    std::string zero = dir.put("zero.mid", mthd(0, 1, 0) + mtrk(endtrack(500)));
    ASSERT_EQ(cutwindow(zero.c_str(), times(100, 200, 500, 0), 1, 1, margin, w), WINDOW_OK);
    EXPECT_EQ(w.start, 0u);
    EXPECT_EQ(w.end, 500u);
}

TEST(DecideWindow, NeverStartsAfterItsEnd)
{
    // The last note lay past 2^31 ticks and was reported as 0.
    Window w;
    ASSERT_EQ(cutwindow("unused.mid", times(100, 0, -5, 96), 1, 1, CutOptions(), w), WINDOW_OK);
    EXPECT_EQ(w.start, 100u);
    EXPECT_EQ(w.end, 100u);
    CutOptions both;
    both.keep(50);
    both.grid = true;
    // No pause can move and the song is not read; a time code still has no bars.
    ASSERT_EQ(cutwindow("unused.mid", times(0, 0, -1, 96), 1, 1, both, w), WINDOW_OK);
    EXPECT_EQ(w.start, 0u);
    EXPECT_EQ(w.end, 0u);
    EXPECT_EQ(cutwindow("unused.mid", times(0, 0, -1, -0x18D8), 1, 1, both, w), WINDOW_NOBARS);
}

TEST(DecideWindow, SaysWhenTheSongCannotBeReadAgain)
{
    TempDir dir;
    CutOptions margin;
    margin.keep(100);
    Window w;
    EXPECT_EQ(cutwindow(dir.file("gone.mid").c_str(), times(96, 200, 300, 96), 1, 1, margin, w),
              WINDOW_UNREADABLE);
}

TEST(ParseMargin, TakesPlainDecimalMillisecondsUpToAnHour)
{
    const struct {
        const char* text;
        int ok;
        int32_t value;
    } rows[] = {
        {"0", 1, 0},         {"250", 1, 250},  {"0250", 1, 250}, {"3600000", 1, 3600000},
        {"3600001", 0, 0},   {"", 0, 0},       {"-1", 0, 0},     {"+5", 0, 0},
        {"2.5", 0, 0},       {"5ms", 0, 0},    {" 5", 0, 0},     {"18446744073709551621", 0, 0},
    };
    for (const auto& r : rows) {
        int32_t value = -7;
        EXPECT_EQ(wholenumber(r.text, 0, kMaxMargin, value), r.ok != 0) << r.text;
        EXPECT_EQ(value, r.ok ? r.value : -7) << r.text;
    }
}
