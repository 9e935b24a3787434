// The analysis scan split into parts on threads: on songs large enough to
// take it, the real binary prints and writes exactly what it does with
// -threads 1 (the scan in one piece), and in process the split scan finds
// the times and percentages of the scanner's own read(), or declines where a
// track could depend on the ones before it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "midibytes.h"
#include "runlines.h"
#include "analysis.h"
#include "runtool.h"
#include "scanner.h"
#include "splitscan.h"

namespace {

// A track of count notes on channel, each 12 ticks long with 0 or 12 ticks
// between them, after a pause of lead ticks; extra comes before its end.
Bytes notes(int channel, int count, uint32_t lead, const Bytes& extra = Bytes())
{
    Bytes body = varlen(lead) + Bytes{uint8_t(0xC0 | channel), 0};
    for (int i = 0; i < count; ++i) {
        const uint8_t note = uint8_t(40 + (i * 7 + channel) % 40);
        body += varlen(i % 3 ? 0 : 12) + Bytes{uint8_t(0x90 | channel), note, 0x50} + varlen(12) +
                Bytes{uint8_t(0x80 | channel), note, 0x40};
    }
    return mtrk(body + extra + endtrack(96 * (channel + 1)));
}

// A conductor track (tempo) and four instrument tracks of about 70 kB each:
// large enough for the split scan. middle goes into the third track, last
// into the fifth.
Bytes bigsong(const Bytes& conductor, const Bytes& middle = Bytes(), const Bytes& last = Bytes())
{
    return mthd(1, 5, 96) + mtrk(conductor + endtrack(0)) + notes(0, 9000, 384) +
           notes(1, 9000, 200, middle) + notes(2, 9000, 500) + notes(3, 9000, 300, last);
}

const Bytes kTempo = hex("00 FF 51 03 07 A1 20");
// The slowest tempo there is: a delta of 30000 ticks at division 96 then
// plays for more than an hour, which at the default tempo it does not.
const Bytes kSlowest = hex("00 FF 51 03 FF FF FF");

struct Case {
    const char* name;
    Bytes song;
    bool splits;  // whether the split scan takes it
    bool says;    // whether the scan in one piece prints a warning or error
};

std::vector<Case> cases()
{
    return {
        {"a clean song", bigsong(kTempo), true, false},
        {"tempo changes in the first part and the last", bigsong(kTempo, Bytes(), kTempo), true, false},
        {"a tempo change in a middle part alone", bigsong(Bytes(), kTempo), true, false},
        {"a pause that is unrealistic only at the first track's tempo",
         bigsong(kSlowest, Bytes(), varlen(30000) + hex("B0 07 64")), false, true},
        {"a pause that would be unrealistic at a slower tempo",
         bigsong(kTempo, Bytes(), varlen(30000) + hex("B0 07 64")), false, false},
        {"a warning in the last track", bigsong(kTempo, Bytes(), hex("00 90 80 40")), false, true},
        {"an error in a middle track, after which no track is read",
         bigsong(kTempo, hex("00 F4")), false, true},
        {"garbage behind an end of track", bigsong(kTempo, hex("00 FF 2F 00 00 B0 07 64")), false,
         true},
    };
}

// What the scanner finds, says and shows, split on four threads or read().
std::string scanned(const std::string& path, bool split, int& taken)
{
    PauseScanner scanner(path.c_str());
    Reporter kept;
    std::vector<int16_t> percents;
    scanner.reporter = &kept;
    scanner.keptpercents = &percents;
    taken = split && splitscan(scanner, 4);
    const bool whole = taken || scanner.read();
    const TempoTracks tempo = scanner.tempotracks(whole);
    std::string s = std::to_string(scanner.firstevent) + "/" + std::to_string(scanner.firsteventtrack) +
                    " " + std::to_string(scanner.lastevent) + "/" + std::to_string(scanner.lasteventtrack) +
                    " " + std::to_string(scanner.firstnote) + "/" + std::to_string(scanner.firstnotetrack) +
                    " " + std::to_string(scanner.lastnote) + "/" + std::to_string(scanner.lastnotetrack) +
                    " " + std::to_string(scanner.endtime) + "/" + std::to_string(scanner.endtimetrack) +
                    "; tempo in " + (tempo.several ? "several" : std::to_string(tempo.owner)) +
                    (tempo.paused ? ", paused" : "") + (tempo.damaged ? ", damaged" : "") + "\n";
    for (const ReportLine& line : kept.lines())
        s += line.text;
    for (int16_t p : percents)
        s += std::to_string(p) + " ";
    return s;
}

TEST(SplitScan, FindsWhatTheScanInOnePieceFindsOrDeclines)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string song = dir.put("song.mid", c.song);
        ASSERT_GE(c.song.size(), size_t(kSplitBytes));
        int taken = 0;
        const std::string whole = scanned(song, false, taken);
        const std::string parts = scanned(song, true, taken);
        EXPECT_EQ(taken, c.splits ? 1 : 0);
        EXPECT_EQ(parts, whole);
    }
}

TEST(SplitScan, LeavesTheToolsReportCopyAndProgressAsTheScanInOnePiece)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string song = dir.put("song.mid", c.song);
        const std::string split = dir.file("split.mid");
        const std::string whole = dir.file("whole.mid");
        // Report mode, then a trim, each split on four threads and in one piece.
        ToolRun a = runtool({"-threads", "4", song});
        ToolRun b = runtool({"-threads", "1", song});
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.status, b.status);
        ToolRun x = runtool({"-threads", "4", song, split});
        ToolRun y = runtool({"-threads", "1", song, whole});
        EXPECT_EQ(x.out.substr(0, x.out.rfind(split)), y.out.substr(0, y.out.rfind(whole)));
        EXPECT_EQ(x.err, y.err);
        EXPECT_EQ(x.status, y.status);
        EXPECT_EQ(tohex(readfile(split)), tohex(readfile(whole)));

        // The progress of the report is the scanner's own, value for value.
        int taken = 0;
        const std::string scan = scanned(song, false, taken);
        std::vector<int> values;
        EXPECT_EQ(withoutprogress(a.err, &values), "");
        std::string shown;
        for (int v : values)
            shown += std::to_string(v) + " ";
        EXPECT_EQ(shown, scan.substr(scan.rfind('\n') + 1));
        // The cases bite: the read in one piece says what made the parts
        // depend on each other.
        const bool says = a.out.find("Error: ") != std::string::npos ||
                          a.out.find("Warning: ") != std::string::npos;
        EXPECT_EQ(says, c.says) << a.out;
    }
}

TEST(SplitScan, TrimsACleanSongCompletely)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    std::string song = dir.put("song.mid", bigsong(kTempo));
    std::string out = dir.file("out.mid");
    ToolRun run = runtool({"-threads", "8", song, out});
    ASSERT_EQ(run.status, 0) << run.err;
    Decoded in = decode(song);
    Decoded copy = decode(out);
    ASSERT_TRUE(in.ok && copy.ok) << in.error << copy.error;
    EXPECT_EQ(copy.events.size(), in.events.size());
    // The first note is in the third track at 200 ticks; the copy starts with it.
    long first = -1;
    for (const Event& e : copy.events)
        if (e.what.find("ote_on") != std::string::npos && (first < 0 || e.tick < first))
            first = e.tick;
    EXPECT_EQ(first, 0);
}

}  // namespace
