// The playing time of ticks, checked against python3-mido's own playing time
// where mido can tell it (formats 0 and 1), and against times worked out by
// hand where it cannot (format 2, time-code divisions).
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "timeline.h"

namespace {

Bytes tempo(uint32_t delta, uint32_t usperbeat)
{
    return varlen(delta) + hex("FF 51 03") +
           Bytes{uint8_t(usperbeat >> 16), uint8_t(usperbeat >> 8), uint8_t(usperbeat)};
}

// A marker meta event whose text is the tick it stands at, so that mido's
// playing time can be read off at that tick.
Bytes marker(uint32_t delta, uint32_t tick)
{
    std::string label = std::to_string(tick);
    return varlen(delta) + hex("FF 06") + varlen(uint32_t(label.size())) + text(label);
}

// Playing time in seconds at each marker, as mido plays the song.
std::map<uint32_t, double> midotimes(const std::string& path)
{
    static const char script[] =
        "import sys, mido\n"
        "now = 0.0\n"
        "for msg in mido.MidiFile(sys.argv[1]):\n"
        "    now += msg.time\n"
        "    if msg.type == 'marker':\n"
        "        print('%s %.12f' % (msg.text, now))\n";
    ToolRun run = runprogram({kPython, "-c", script, path});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<uint32_t, double> times;
    size_t at = 0;
    while (at < run.out.size()) {
        size_t end = run.out.find('\n', at);
        std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        times[uint32_t(strtoul(line.c_str(), nullptr, 10))] = strtod(line.c_str() + line.find(' '), nullptr);
    }
    return times;
}

// Our seconds at every tick mido timed, compared within a microsecond per
// tempo change before it.
void expectagreement(const std::string& path, const std::map<uint32_t, double>& mido,
                     const std::vector<uint32_t>& tempochanges)
{
    ASSERT_FALSE(mido.empty());
    std::vector<uint32_t> ticks;
    // Asked in descending order: the answer must not depend on it.
    for (auto it = mido.rbegin(); it != mido.rend(); ++it)
        ticks.push_back(it->first);
    std::vector<double> seconds(ticks.size(), -1);
    ASSERT_EQ(secondsat(path.c_str(), int(ticks.size()), ticks.data(), nullptr, seconds.data()), 1);
    for (size_t i = 0; i < ticks.size(); ++i) {
        size_t changes = 1;
        for (uint32_t t : tempochanges)
            changes += t < ticks[i];
        EXPECT_NEAR(seconds[i], mido.at(ticks[i]), 1e-6 * double(changes)) << "tick " << ticks[i];
    }
}

TEST(SecondsAt, AgreeWithMidoAcrossTempoChangesInAnyTrackWithTheLastTrackWinningATie)
{
    REQUIRE_MIDO();
    TempDir dir;
    // Tempo changes in both tracks; at 192 both change and the second
    // track's tempo is the one in force.
    Bytes song = mthd(1, 3, 96) +
                 mtrk(tempo(0, 600000) + tempo(192, 250000) + tempo(192, 1000000) + endtrack(100)) +
                 mtrk(tempo(100, 450000) + tempo(92, 750000) + endtrack(0)) +
                 mtrk(marker(0, 0) + marker(50, 50) + marker(50, 100) + marker(92, 192) +
                      marker(108, 300) + marker(84, 384) + marker(116, 500) + marker(1000, 1500) +
                      endtrack(0));
    std::string path = dir.put("tempo.mid", song);
    expectagreement(path, midotimes(path), {0, 100, 192, 192, 384});
}

TEST(SecondsAt, StayWithinAMicrosecondPerTempoChangeOverAThousandChanges)
{
    REQUIRE_MIDO();
    TempDir dir;
    Bytes conductor;
    Bytes marks;
    std::vector<uint32_t> changes;
    uint32_t seed = 12345;
    uint32_t tick = 0;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245 + 12345;
        uint32_t delta = 1 + (seed >> 16) % 997;
        uint32_t usperbeat = 100000 + (seed >> 8) % 1900001;
        tick += delta;
        conductor += tempo(delta, usperbeat);
        changes.push_back(tick);
        marks += marker(delta, tick);
    }
    Bytes song = mthd(1, 2, 479) + mtrk(conductor + endtrack(0)) + mtrk(marks + marker(5000, tick + 5000) + endtrack(0));
    std::string path = dir.put("long.mid", song);
    expectagreement(path, midotimes(path), changes);
}

TEST(SecondsAt, FormatZeroAndTheDefaultTempoAgreeWithMido)
{
    REQUIRE_MIDO();
    TempDir dir;
    Bytes song = mthd(0, 1, 480) +
                 mtrk(marker(0, 0) + marker(240, 240) + tempo(240, 400000) + marker(0, 480) +
                      marker(960, 1440) + endtrack(0));
    std::string path = dir.put("zero.mid", song);
    std::map<uint32_t, double> mido = midotimes(path);
    EXPECT_NEAR(mido.at(240), 0.25, 1e-9);
    expectagreement(path, mido, {480});
}

TEST(SecondsAt, InFormatTwoEachTickIsTimedInItsOwnTracksMap)
{
    TempDir dir;
    // Track 1 runs at 1 s per beat from 0; track 2 has no tempo of its own
    // and runs at 120 bpm; track 3 halves its tempo at beat 1.
    Bytes song = mthd(2, 3, 100) + mtrk(tempo(0, 1000000) + endtrack(400)) + mtrk(endtrack(400)) +
                 mtrk(tempo(100, 250000) + endtrack(300));
    std::string path = dir.put("two.mid", song);
    const uint32_t ticks[] = {200, 200, 200, 50, 0};
    const int16_t tracks[] = {1, 2, 3, 3, 2};
    double seconds[5] = {};
    ASSERT_EQ(secondsat(path.c_str(), 5, ticks, tracks, seconds), 1);
    EXPECT_DOUBLE_EQ(seconds[0], 2.0);
    EXPECT_DOUBLE_EQ(seconds[1], 1.0);
    EXPECT_DOUBLE_EQ(seconds[2], 0.5 + 0.25);
    EXPECT_DOUBLE_EQ(seconds[3], 0.25);
    EXPECT_DOUBLE_EQ(seconds[4], 0.0);
}

TEST(SecondsAt, ATimeCodeDivisionCountsFramesAndIgnoresTempo)
{
    TempDir dir;
    struct Case {
        int division;
        uint32_t tick;
        double seconds;
    } cases[] = {
        {0xE728, 1000, 1.0},                       // -25 fps, 40 ticks per frame
        {0xE250, 2400, 1.0},                       // -30 fps, 80 ticks per frame
        {0xE302, 60, 30 * 1001.0 / 30000},         // -29: 30000/1001 fps, 2 ticks per frame
        {0xE802, 48, 1.0},                         // -24 fps, 2 ticks per frame
    };
    for (const Case& c : cases) {
        Bytes song = mthd(1, 1, c.division) + mtrk(tempo(0, 250000) + endtrack(c.tick));
        std::string path = dir.put("smpte.mid", song);
        double seconds = -1;
        ASSERT_EQ(secondsat(path.c_str(), 1, &c.tick, nullptr, &seconds), 1);
        EXPECT_NEAR(seconds, c.seconds, 1e-12) << std::hex << c.division;
    }
}

TEST(SecondsAt, AnUnreadableSongLeavesTheSecondsAlone)
{
    TempDir dir;
    const uint32_t tick = 96;
    double seconds = -7;
    EXPECT_EQ(secondsat(dir.file("missing.mid").c_str(), 1, &tick, nullptr, &seconds), 0);
    std::string notmidi = dir.put("text.mid", text("hello, this is not a song"));
    EXPECT_EQ(secondsat(notmidi.c_str(), 1, &tick, nullptr, &seconds), 0);
    EXPECT_EQ(seconds, -7);
}

TEST(SecondsAt, ASongCutShortIsTimedByTheTempoEventsBeforeTheDamage)
{
    TempDir dir;
    Bytes whole = mthd(0, 1, 100) + mtrk(tempo(0, 1000000) + tempo(100, 2000000) + hex("64 90 3C 40") + endtrack(0));
    Bytes cut(whole);
    cut.v.resize(cut.size() - 6);  // inside the note
    std::string path = dir.put("cut.mid", cut);
    const uint32_t ticks[] = {100, 300};
    double seconds[2] = {};
    ASSERT_EQ(secondsat(path.c_str(), 2, ticks, nullptr, seconds), 1);
    EXPECT_DOUBLE_EQ(seconds[0], 1.0);
    EXPECT_DOUBLE_EQ(seconds[1], 5.0);
}

TEST(SecondsAt, AFormatZeroSongOfManyTracksIsTimedWithoutAWord)
{
    TempDir dir;
    // Tempo changes in both tracks: they are merged, and the reader that
    // merges them must not warn about the format either.
    Bytes song = mthd(0, 2, 100) + mtrk(tempo(0, 1000000) + endtrack(100)) + mtrk(tempo(200, 500000) + endtrack(0));
    std::string path = dir.put("many.mid", song);
    const uint32_t tick = 150;
    double seconds = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(secondsat(path.c_str(), 1, &tick, nullptr, &seconds), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_DOUBLE_EQ(seconds, 1.5);
}

}  // namespace
