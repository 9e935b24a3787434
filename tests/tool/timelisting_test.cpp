// The timeline listed for the page's piano roll: its bar lines are where the
// bar grid cuts at every tick, and its tempo map gives the tool's own playing
// time at every tick.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "timeline.h"
#include "timelisting.h"

namespace {

Bytes tempo(uint32_t delta, uint32_t usperbeat)
{
    return varlen(delta) + hex("FF 51 03") +
           Bytes{uint8_t(usperbeat >> 16), uint8_t(usperbeat >> 8), uint8_t(usperbeat)};
}

// A time signature; the denominator as a power of two.
Bytes meter(uint32_t delta, int numerator, int power)
{
    return varlen(delta) + hex("FF 58 04") + Bytes{uint8_t(numerator), uint8_t(power), 24, 8};
}

// A note from first to last in a track of its own, which ends at end.
Bytes notetrack(uint32_t first, uint32_t last, uint32_t end)
{
    return mtrk(varlen(first) + hex("90 3C 40") + varlen(last - first) + hex("80 3C 40") + endtrack(end - last));
}

TEST(ListTimeline, BarLinesStandWhereTheGridCutsAStartAndAnEndAtEveryTick)
{
    TempDir dir;
    // Bars that are not a whole number of ticks long (a division of 25: 7/8
    // is 87.5 ticks, 5/16 31.25), and a change of meter inside a bar, in a
    // track of its own, which starts a bar where it stands.
    struct Case {
        const char* name;
        Bytes song;
    } cases[] = {
        {"seven-eighths", mthd(1, 2, 25) + mtrk(meter(0, 7, 3) + endtrack(1600)) + notetrack(100, 1500, 1600)},
        {"five-sixteenths", mthd(1, 2, 25) + mtrk(meter(0, 5, 4) + endtrack(1600)) + notetrack(100, 1500, 1600)},
        {"a change inside a bar", mthd(1, 3, 25) + mtrk(meter(0, 7, 3) + endtrack(1600)) +
                                      mtrk(meter(300, 5, 4) + endtrack(1300)) + notetrack(100, 1500, 1600)},
    };
    const uint32_t songend = 1600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.put("bars.mid", c.song);
        TimeListing listing;
        ASSERT_EQ(listtimeline(path.c_str(), songend, 100000, listing), 1);
        const std::vector<uint32_t>& bars = listing.bars;
        ASSERT_GT(bars.size(), 12u);
        EXPECT_FALSE(listing.barsfull);
        EXPECT_EQ(bars.front(), 0u);
        EXPECT_LE(bars.back(), songend);
        EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
        // Bars of two lengths: the fraction is kept, not rounded per bar.
        std::vector<uint32_t> lengths;
        for (size_t i = 1; i < bars.size(); ++i)
            lengths.push_back(bars[i] - bars[i - 1]);
        std::sort(lengths.begin(), lengths.end());
        EXPECT_GE(std::unique(lengths.begin(), lengths.end()) - lengths.begin(), 2);
        for (uint32_t t = 0; t <= songend; ++t) {
            CutRequest request;
            request.start = t;
            request.end = t;
            request.songend = songend;
            request.grid = true;
            Tick start = 0;
            Tick end = 0;
            ASSERT_EQ(cutpoints(path.c_str(), request, start, end), CUT_DONE);
            const auto after = std::lower_bound(bars.begin(), bars.end(), t);
            const uint32_t before = after != bars.end() && *after == t ? t : *(after - 1);
            ASSERT_EQ(start, before) << "start at tick " << t;
            ASSERT_EQ(end, after != bars.end() ? *after : songend) << "end at tick " << t;
        }
    }
}

TEST(ListTimeline, BarLinesStopAtTheLimitOrAtTheMostAskedFor)
{
    TempDir dir;
    std::string path = dir.put("plain.mid", mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + varlen(960) + hex("80 3C 40") + endtrack(0)));
    TimeListing listing;
    ASSERT_EQ(listtimeline(path.c_str(), 960, 100, listing), 1);
    EXPECT_EQ(listing.bars, (std::vector<uint32_t>{0, 384, 768}));
    ASSERT_EQ(listtimeline(path.c_str(), 768, 100, listing), 1);
    EXPECT_EQ(listing.bars, (std::vector<uint32_t>{0, 384, 768}));
    ASSERT_EQ(listtimeline(path.c_str(), 960, 2, listing), 1);
    EXPECT_EQ(listing.bars, (std::vector<uint32_t>{0, 384}));
    EXPECT_TRUE(listing.barsfull);
    EXPECT_EQ(listtimeline(dir.put("text.mid", text("not a song")).c_str(), 960, 100, listing), 0);
}

TEST(ListTimeline, TheTempoMapGivesTheToolsPlayingTimeAtEveryTick)
{
    TempDir dir;
    // Changes in both tracks, two at one tick (the later track's holds), one
    // that changes nothing.
    Bytes song = mthd(1, 2, 100) + mtrk(tempo(0, 1000000) + tempo(150, 2000000) + endtrack(250)) +
                 mtrk(tempo(150, 250000) + tempo(150, 250000) + endtrack(100));
    std::string path = dir.put("tempo.mid", song);
    TimeListing listing;
    ASSERT_EQ(listtimeline(path.c_str(), 400, 100, listing), 1);
    EXPECT_FALSE(listing.timecode);
    EXPECT_EQ(listing.unitspersecond, 100000000u);
    ASSERT_EQ(listing.tempo.size(), 2u);
    EXPECT_EQ(listing.tempo[0].tick, 0u);
    EXPECT_EQ(listing.tempo[0].unitspertick, 1000000u);
    EXPECT_EQ(listing.tempo[1].tick, 150u);
    EXPECT_EQ(listing.tempo[1].unitspertick, 250000u);
    std::vector<uint32_t> ticks;
    for (uint32_t t = 0; t <= 400; t += 7)
        ticks.push_back(t);
    std::vector<double> seconds(ticks.size());
    ASSERT_EQ(secondsat(path.c_str(), int(ticks.size()), ticks.data(), nullptr, seconds.data()), 1);
    for (size_t i = 0; i < ticks.size(); ++i) {
        const TempoStretch& s = *(std::upper_bound(listing.tempo.begin(), listing.tempo.end(), ticks[i],
                                                   [](uint32_t t, const TempoStretch& x) { return t < x.tick; }) - 1);
        const uint64_t units = s.units + (ticks[i] - s.tick) * s.unitspertick;
        EXPECT_DOUBLE_EQ(double(units) / double(listing.unitspersecond), seconds[i]) << "tick " << ticks[i];
    }
}

TEST(ListTimeline, ATimeCodeDivisionHasNoBarsAndCountsFrames)
{
    TempDir dir;
    struct Case {
        int division;
        uint64_t unitspersecond;
        uint64_t unitspertick;
    } cases[] = {
        {0xE728, 1000 * 25 * 40, 1000},  // -25 fps, 40 ticks per frame
        {0xE302, 30000 * 2, 1001},       // -29: 30000/1001 fps, 2 ticks per frame
    };
    for (const Case& c : cases) {
        std::string path = dir.put("smpte.mid", mthd(1, 1, c.division) + mtrk(tempo(0, 250000) + endtrack(1000)));
        TimeListing listing;
        ASSERT_EQ(listtimeline(path.c_str(), 1000, 100, listing), 1);
        EXPECT_TRUE(listing.timecode);
        EXPECT_TRUE(listing.bars.empty());
        EXPECT_EQ(listing.unitspersecond, c.unitspersecond);
        ASSERT_EQ(listing.tempo.size(), 1u);
        EXPECT_EQ(listing.tempo[0].tick, 0u);
        EXPECT_EQ(listing.tempo[0].units, 0u);
        EXPECT_EQ(listing.tempo[0].unitspertick, c.unitspertick);
    }
}

}  // namespace
