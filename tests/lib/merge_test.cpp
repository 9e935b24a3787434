// The merged reader: all tracks delivered as one stream in time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midibytes.h"
#include "recorder.h"
#include "tavro.h"

namespace {

// The recorder, with the track and time of every channel event and end of
// track written in front of it: "t2 @5 program 1 3". With withms the
// playing time follows the ticks: "t2 @960 1000ms noteon 1 60 64".
class Merged : public RecorderOf<MidiMergeReader> {
public:
    using RecorderOf<MidiMergeReader>::RecorderOf;

    // Off by default, so most transcripts show ticks alone. A test that wants milliseconds sets it
    // in its setup, before read(), because each line is built at the moment its event arrives.
    bool withms = false;

    // The callbacks get neither track nor time as arguments, so the prefix comes from the reader's
    // own state. It is therefore only meaningful when called from inside a callback, while that
    // state still belongs to the event being delivered.
    void where(const std::string& what)
    {
        std::string line = "t" + std::to_string(curtrack_) + " @" + std::to_string(abstime_) + " ";
        if (withms)
            line += std::to_string(mstime_) + "ms ";
        log.push_back(line + what);
    }
    // The overrides here do not call the recorder's versions, so each of these events leaves one
    // line, the prefixed one. Events without an override, such as tempo, keep the recorder's own
    // wording.
    void program(int16_t c, int16_t p) override
    {
        where("program " + std::to_string(c) + " " + std::to_string(p));
    }
    void noteon(int16_t c, int16_t n, int16_t v) override
    {
        where("noteon " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(v));
    }
    void endoftrack() override { where("endoftrack"); }
};

// What a test needs to know after the reader is gone. The mode is taken after read(), so it shows
// what the read left behind and not what setup asked for.
struct Outcome {
    int16_t result;
    std::string log;
    uint16_t readmode;
};

// Reads the file merged; setup runs on the reader before read().
template <class Setup>
Outcome mergedread(const Bytes& file, Setup setup)
{
    FILE* fp = openbytes(file);
    Outcome run;
    {
        // The inner block ends the reader's life before fclose(), so the reader never holds a
        // closed handle. The log and the mode are copied out while it still exists.
        Merged reader(nullptr, fp);
        // Setup comes after construction, so it cannot influence how the constructor reads the
        // header. It does come before anything that read() delivers.
        setup(reader);
        run.result = reader.read();
        run.log = reader.joined();
        run.readmode = reader.readmode;
    }
    fclose(fp);
    return run;
}

// With no setup the recorder keeps its defaults, and the transcript includes the percent lines.
Outcome mergedread(const Bytes& file)
{
    return mergedread(file, [](Merged&) {});
}

// A plain bool picks this overload: it and the template both match exactly, and C++ then prefers
// the non-template. An int such as 0 would fit the template better and fail to compile, because
// setup has to be callable.
Outcome mergedread(const Bytes& file, bool recordpercent)
{
    return mergedread(file, [&](Merged& r) { r.recordpercent = recordpercent; });
}

// Delta 0 and the end of track event, four bytes. The zero delta puts the end at the tick of the
// track's last event, and the four bytes count in the lengths expected below: a three-byte event
// and this make "trackstart 1 7".
const Bytes kEnd = hex("00 FF 2F 00");

}  // namespace

// ---------------------------------------------------------------------------
// Order of delivery

TEST(MergeReader, DeliversTwoTracksInTimeOrderAfterAPreScanOfEveryChunk)
{
    // Track 1 at ticks 0 and 10, track 2 at 5 and 10; both chunks are ten
    // bytes long, and of equal lengths the first sets the progress.
    const Bytes file = mthd(1, 2, 96) +
                       mtrk(hex("00 C0 01   0A C0 02") + kEnd) +
                       mtrk(hex("05 C1 03   05 C1 04") + kEnd);
    const Outcome run = mergedread(file);
    EXPECT_EQ(run.result, 1);
    // The times are steps of the merged stream, not deltas of one track: ticks 0, 5 and 10 give 0,
    // 5, 5, and the second track's event at 10 needs no time call of its own. The percentages come
    // from where track 1's events begin after their deltas, at offsets 1, 4 and 7 of 10 bytes,
    // hence 10, 40 and 70.
    EXPECT_EQ(run.log, lines({
                           "header 1 2 96",
                           "trackstart 1 10 -1",
                           "trackend 1",
                           "trackstart 2 10 -1",
                           "trackend 2",
                           "time 0",
                           "percent 10",
                           "t1 @0 program 0 1",
                           "time 5",
                           "t2 @5 program 1 3",
                           "time 5",
                           "percent 40",
                           "t1 @10 program 0 2",
                           "percent 70",
                           "t1 @10 endoftrack",
                           "t2 @10 program 1 4",
                           "t2 @10 endoftrack",
                           "percent 100",
                           "endofread",
                       }));
}

TEST(MergeReader, DeliversEventsOfOneTimeTrackByTrackWithNoTimeBetweenThem)
{
    // Track 2 holds two events at tick 0, track 1 one: track 1's comes first,
    // then both of track 2's in file order, all after one time call.
    const Bytes file = mthd(1, 3, 96) +
                       mtrk(hex("00 C0 01   03 C0 02") + kEnd) +
                       mtrk(hex("00 C1 03   00 C1 04   03 C1 05") + kEnd) +
                       mtrk(hex("03 C2 06") + kEnd);
    const Outcome run = mergedread(file, false);
    EXPECT_EQ(run.result, 1);
    // All three tracks have something at tick 3, yet there is one "time 3". Each end of track has
    // delta 0, so it is due at once and is delivered before the next track gets its turn.
    EXPECT_EQ(run.log, lines({
                           "header 1 3 96",
                           "trackstart 1 10 -1",
                           "trackend 1",
                           "trackstart 2 13 -1",
                           "trackend 2",
                           "trackstart 3 7 -1",
                           "trackend 3",
                           "time 0",
                           "t1 @0 program 0 1",
                           "t2 @0 program 1 3",
                           "t2 @0 program 1 4",
                           "time 3",
                           "t1 @3 program 0 2",
                           "t1 @3 endoftrack",
                           "t2 @3 program 1 5",
                           "t2 @3 endoftrack",
                           "t3 @3 program 2 6",
                           "t3 @3 endoftrack",
                           "endofread",
                       }));
}

TEST(MergeReader, OrdersManyTracksByTimeThenTrackThenFilePosition)
{
    // Forty tracks of scattered deltas, many of them equal or zero; the
    // expected order is the sorted list of (time, track, event number).
    struct Item {
        // Absolute tick, the sum of the track's deltas so far, since that is what the merged order
        // is compared on.
        uint32_t time;
        int track;
        int number;
    };
    std::vector<Item> items;
    Bytes file = mthd(1, 40, 96);
    // A fixed seed and unsigned arithmetic, which wraps in a defined way, produce the same song on
    // each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int track = 1; track <= 40; ++track) {
        Bytes body;
        uint32_t time = 0;
        // Between one and seven events: track 7 gets 1 and track 6 gets 7. Tracks therefore run
        // out at different moments while others still have events waiting.
        const int count = 1 + track % 7;
        for (int number = 0; number < count; ++number) {
            seed = seed * 1103515245 + 12345;
            // One value in four of the two tested bits forces a zero delta, and the other branch
            // yields 0 to 299. This gives many ties within a track and across tracks, and deltas
            // of both one and two bytes, since 128 and above need a second one.
            const uint32_t delta = (seed >> 16) % 4 == 0 ? 0 : (seed >> 20) % 300;
            time += delta;
            // The event's number travels as its program number, at most 6 and so a valid data
            // byte. All tracks use channel 0, which leaves the "t" prefix to tell them apart.
            body += varlen(delta) + hex("C0") + Bytes{uint8_t(number)};
            items.push_back({time, track, number});
        }
        file += mtrk(body + kEnd);
    }
    // The comparison leaves out the event number, so the sort has to be stable: items were added
    // in file order, and equal time and track must keep it. A plain std::sort could swap two
    // events of one track at the same tick.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.time != b.time ? a.time < b.time : a.track < b.track;
    });

    FILE* fp = openbytes(file);
    std::vector<std::string> got;
    std::string expected;
    {
        Merged reader(nullptr, fp);
        reader.recordpercent = false;
        ASSERT_EQ(reader.read(), 1);
        // Only the program lines count here; header, pre-scan, time and end of track lines are
        // dropped so that the rest pairs up with items one to one.
        for (const std::string& line : reader.log)
            if (line.find(" program ") != std::string::npos)
                got.push_back(line);
    }
    fclose(fp);
    // This has to stop the test on failure, because the loop below indexes got by the positions of
    // items.
    ASSERT_EQ(got.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string want = "t" + std::to_string(items[i].track) + " @" +
                                 std::to_string(items[i].time) + " program 0 " +
                                 std::to_string(items[i].number);
        EXPECT_EQ(got[i], want) << "event " << i;
    }
}

TEST(MergeReader, KeepsEachTracksRunningStatusAcrossTheOtherTracksEvents)
{
    // Track 1's second note uses running status; track 2's program change
    // comes between them and must not take its place.
    const Bytes file = mthd(1, 2, 96) +
                       mtrk(hex("00 90 3C 40   0A 3E 41") + kEnd) +
                       mtrk(hex("05 C1 07   0A 05") + kEnd);
    const Outcome run = mergedread(file, false);
    EXPECT_EQ(run.result, 1);
    // The bytes 3E 41 at tick 10 are a note only under track 1's status 90. With one status shared
    // by all tracks, the C1 from tick 5 would turn 3E into program 62 on channel 1. Track 2 relies
    // on the same rule: its 05 at tick 15 has to find C1 again after track 1's note and end of
    // track.
    EXPECT_EQ(run.log, lines({
                           "header 1 2 96",
                           "trackstart 1 11 -1",
                           "trackend 1",
                           "trackstart 2 9 -1",
                           "trackend 2",
                           "time 0",
                           "t1 @0 noteon 0 60 64",
                           "time 5",
                           "t2 @5 program 1 7",
                           "time 5",
                           "t1 @10 noteon 0 62 65",
                           "t1 @10 endoftrack",
                           "time 5",
                           "t2 @15 program 1 5",
                           "t2 @15 endoftrack",
                           "endofread",
                       }));
}

TEST(MergeReader, PassesOverAnEmptyChunkAfterGivingItsTrackStartAndEnd)
{
    const Bytes file = mthd(1, 3, 96) + mtrk(hex("00 C0 01") + kEnd) + mtrk(Bytes()) +
                       mtrk(hex("00 C2 03") + kEnd);
    // The empty chunk has no end of track event, and none is made up for it: after the pre-scan
    // track 2 is silent. It still keeps its number, so the last chunk is reported as track 3 and
    // not 2.
    const Outcome run = mergedread(file, false);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.log, lines({
                           "header 1 3 96",
                           "trackstart 1 7 -1",
                           "trackend 1",
                           "trackstart 2 0 -1",
                           "trackend 2",
                           "trackstart 3 7 -1",
                           "trackend 3",
                           "time 0",
                           "t1 @0 program 0 1",
                           "t1 @0 endoftrack",
                           "t3 @0 program 2 3",
                           "t3 @0 endoftrack",
                           "endofread",
                       }));
}

// ---------------------------------------------------------------------------
// Clock and progress

TEST(MergeReader, RunsOneClockSoThatATempoInTrackOneTimesTrackTwo)
{
    // At division 480 and the default tempo 960 ticks last 1000 ms. Track 1
    // halves the speed at tick 960, so track 2's note at 1920 plays at
    // 3000 ms, not at the 2000 ms a clock of its own would give.
    const Bytes file = mthd(1, 2, 480) +
                       mtrk(varlen(960) + hex("FF 51 03 0F 42 40") + kEnd) +
                       mtrk(hex("00 91 3C 40") + varlen(960) + hex("91 3E 40") + varlen(960) +
                            hex("91 40 40") + kEnd);
    const Outcome run = mergedread(file, [](Merged& r) {
        r.recordpercent = false;
        r.withtime = true;
        r.withms = true;
    });
    EXPECT_EQ(run.result, 1);
    // The tempo 0F 42 40 is 1000000 microseconds per quarter note. The 960 ticks after it are two
    // quarters at division 480, so 2000 ms are added to the 1000 ms already played. Track 2's note
    // at tick 960 comes after the tempo but still shows 1000 ms, because a change only affects the
    // ticks that follow it.
    EXPECT_EQ(run.log, lines({
                           "header 1 2 480",
                           "trackstart 1 12 -1",
                           "trackend 1",
                           "trackstart 2 18 -1",
                           "trackend 2",
                           "time 0",
                           "t2 @0 0ms noteon 1 60 64",
                           "time 960",
                           "@960 tempo 1000000",
                           "t1 @960 1000ms endoftrack",
                           "t2 @960 1000ms noteon 1 62 64",
                           "time 960",
                           "t2 @1920 3000ms noteon 1 64 64",
                           "t2 @1920 3000ms endoftrack",
                           "endofread",
                       }));
}

TEST(MergeReader, MeasuresProgressOnTheLongestChunkAndEndsItWithAHundred)
{
    // Track 2 is the longest (20 bytes); its events begin at data offsets 1,
    // 4, 7, 10, 13 and 17. Track 1's events report nothing, and the
    // percentage never falls back. A second read gives the same transcript.
    const Bytes file = mthd(1, 2, 96) +
                       mtrk(hex("00 C0 01   30 C0 02") + kEnd) +
                       mtrk(hex("0A C1 01   0A C1 02   0A C1 03   0A C1 04   0A 91 3C 40") + kEnd);
    FILE* fp = openbytes(file);
    {
        Merged reader(nullptr, fp);
        ASSERT_EQ(reader.read(), 1);
        std::vector<std::string> percents;
        for (const std::string& line : reader.log)
            if (line.compare(0, 8, "percent ") == 0)
                percents.push_back(line.substr(8));
        // Each value is the event's offset over the chunk's 20 bytes: 1 of 20 is 5, 13 is 65 and
        // 17, the end of track, is 85. The final 100 belongs to no event.
        EXPECT_EQ(percents, (std::vector<std::string>{"5", "20", "35", "50", "65", "85", "100"}));

        // A copy, so clearing the reader's log leaves it intact. The second read has to start over
        // with the header, the pre-scan, each track's position and the progress; any state left
        // from the first read would show up as a difference.
        const std::vector<std::string> first = reader.log;
        reader.log.clear();
        ASSERT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.log, first);
    }
    fclose(fp);
}

// ---------------------------------------------------------------------------
// Stopping, failures and hostile numbers

TEST(MergeReader, EndsOnlyItsOwnTrackAtALargeFirstDelta)
{
    // Wherever the track lies, it delivers nothing and the others are read.
    const Bytes huge = hex("88 80 80 00  C0 09") + kEnd;  // delta 0x1000000
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    };
    // The place of the warning shows when a first delta is read: straight after its own track's
    // trackend, before the next chunk is looked at. In the first case it therefore stands between
    // the two tracks' pre-scan lines. The delta bytes 88 80 80 00 carry 8 shifted left by 21 bits,
    // which is 16777216.
    const Case cases[] = {
        {"first of two", mthd(1, 2, 96) + mtrk(huge) + mtrk(hex("00 C1 01") + kEnd),
         "header 1 2 96\ntrackstart 1 10 -1\ntrackend 1\n"
         "largepause 16777216\nwarning Unrealistic large pause found\n"
         "trackstart 2 7 -1\ntrackend 2\n"
         "time 0\nt2 @0 program 1 1\nt2 @0 endoftrack\nendofread"},
        {"last of two", mthd(1, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + mtrk(huge),
         "header 1 2 96\ntrackstart 1 7 -1\ntrackend 1\ntrackstart 2 10 -1\ntrackend 2\n"
         "largepause 16777216\nwarning Unrealistic large pause found\n"
         "time 0\nt1 @0 program 0 1\nt1 @0 endoftrack\nendofread"},
    };
    for (const Case& c : cases) {
        const Outcome run = mergedread(c.file, false);
        EXPECT_EQ(run.result, 1) << c.name;
        EXPECT_EQ(run.log, c.expected) << c.name;
    }
}

TEST(MergeReader, GoesOnAfterALargeLaterDeltaUntilTheClockEndsTheRead)
{
    // Track 1's second delta is 0x1000000: the track goes on at that time,
    // track 2's events come first, and the step to the late event finds a
    // pause of hours, which delivers that one event and ends the read.
    const Bytes file = mthd(1, 2, 96) +
                       mtrk(hex("00 C0 01   88 80 80 00 C0 02") + kEnd) +
                       mtrk(hex("05 C1 03   0F C1 04") + kEnd);
    const Outcome run = mergedread(file, false);
    EXPECT_EQ(run.result, 1);
    // The two warnings have different sources. The first carries the track's own delta, 16777216,
    // read right after its event at tick 0. The second carries the merged step from tick 20,
    // 16777196. The read then ends normally, with result 1 and endofread, but track 1's end of
    // track is not delivered.
    EXPECT_EQ(run.log, lines({
                           "header 1 2 96",
                           "trackstart 1 13 -1",
                           "trackend 1",
                           "trackstart 2 10 -1",
                           "trackend 2",
                           "time 0",
                           "t1 @0 program 0 1",
                           "largepause 16777216",
                           "warning Unrealistic large pause found",
                           "time 5",
                           "t2 @5 program 1 3",
                           "time 15",
                           "t2 @20 program 1 4",
                           "t2 @20 endoftrack",
                           "time 16777196",
                           "largepause 16777196",
                           "warning Unrealistic large pause found",
                           "t1 @16777216 program 0 2",
                           "endofread",
                       }));
}

TEST(MergeReader, RefusesToReadWhatItCouldNotPreScan)
{
    // Each read returns 0 before any event, and the caller's reading options
    // are back in place.
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    };
    // In the second case the length reads as -8 when signed. The header takes 14 bytes and tag and
    // length 8, so the data starts at 22, and 22 - 8 is 14, the chunk's own tag: following it
    // would find the same MTrk again as track 2. In the third, 81 announces another delta byte
    // that the file does not have.
    const Case cases[] = {
        {"a second chunk that is not a track",
         mthd(1, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + chunk("MTrx", hex("00 C1 01") + kEnd),
         "header 1 2 96\ntrackstart 1 7 -1\ntrackend 1\nerror missing midi track MTrk"},
        {"a first track length that would wrap the end back onto its own tag",
         mthd(1, 2, 96) + text("MTrk") + be32(0xFFFFFFF8) + hex("00 C0 01") + kEnd +
             mtrk(hex("00 C1 01") + kEnd),
         "header 1 2 96\ntrackstart 1 -8 -1\ntrackend 1\n"
         "error unexpected end of file\nerror missing midi track MTrk"},
        {"a first delta cut off by the end of the data",
         mthd(1, 1, 96) + text("MTrk") + be32(4) + hex("81"),
         "header 1 1 96\ntrackstart 1 4 -1\ntrackend 1\n"
         "error unexpected end of file\nerror unexpected end of file"},
    };
    for (const Case& c : cases) {
        // Progress is left on here, and still no percent line is expected, since the failure comes
        // before the first event. The two mode flags are an arbitrary non-default choice that
        // shows whether the mode survives the failed read.
        const Outcome run = mergedread(c.file, [](Merged& r) { r.setmode(RM_RAWNOTES | RM_METAGENERIC); });
        EXPECT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.log, c.expected) << c.name;
        EXPECT_EQ(run.readmode, RM_RAWNOTES | RM_METAGENERIC) << c.name;
    }
}

TEST(MergeReader, StopsAtOnceWhenAnEventCannotBeDecoded)
{
    // Neither the final percentage nor endofread follows a failed event.
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    };
    // "time 5" stands before the error in the first two cases because the clock moves on before
    // the event is decoded. In the last case the length of -8 passes the pre-scan, as no further
    // chunk has to be found from it. Both events are delivered, and only the missing next delta
    // ends the read with 0.
    const Case cases[] = {
        {"a data byte without a status",
         mthd(1, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + mtrk(hex("05 40 00") + kEnd),
         "header 1 2 96\ntrackstart 1 7 -1\ntrackend 1\ntrackstart 2 7 -1\ntrackend 2\n"
         "time 0\nt1 @0 program 0 1\nt1 @0 endoftrack\ntime 5\nerror illegal midi command 40"},
        {"data ending inside the last track's event",
         mthd(1, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + text("MTrk") + be32(10) + hex("05 90 3C"),
         "header 1 2 96\ntrackstart 1 7 -1\ntrackend 1\ntrackstart 2 10 -1\ntrackend 2\n"
         "time 0\nt1 @0 program 0 1\nt1 @0 endoftrack\ntime 5\nerror unexpected end of file"},
        {"a last track longer than the file by a wrapping length",
         mthd(1, 1, 96) + text("MTrk") + be32(0xFFFFFFF8) + hex("00 C0 01   00 C0 02"),
         "header 1 1 96\ntrackstart 1 -8 -1\ntrackend 1\n"
         "time 0\nt1 @0 program 0 1\nt1 @0 program 0 2\n"
         "error unexpected end of file\nerror unexpected end of file"},
    };
    for (const Case& c : cases) {
        const Outcome run = mergedread(c.file, false);
        EXPECT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.log, c.expected) << c.name;
    }
}

TEST(MergeReader, ReportsAHeaderProblemAtConstructionAndThenReadsNothing)
{
    // Construction reads the header with the base class's reports, since a
    // derived class's own are not in place yet; read() then returns 0
    // without a callback, as it does for a file that declares no tracks.
    struct Case {
        const char* name;
        Bytes file;
        // The exact text on stderr, line break included. It is empty for the track counts, which
        // are no header error: 0x8000 is -32768 as a signed 16-bit number and is treated like zero
        // tracks.
        const char* stderrtext;
    };
    const Case cases[] = {
        {"no header", hex("00 01 02 03"), "error: missing midi header MThd\n"},
        {"a short header", chunk("MThd", hex("00 01 00 01 00")), "error: illegal midi header\n"},
        {"no tracks", mthd(1, 0, 96), ""},
        {"a negative track count", mthd(1, 0x8000, 96), ""},
    };
    for (const Case& c : cases) {
        FILE* fp = openbytes(c.file);
        {
            // Capturing has to start before the reader is made, since the messages in question
            // come from its constructor. It ends ahead of read(), whose own reports would go to
            // the log.
            testing::internal::CaptureStderr();
            Merged reader(nullptr, fp);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrtext) << c.name;
            EXPECT_EQ(reader.read(), 0) << c.name;
            EXPECT_EQ(reader.joined(), "") << c.name;
        }
        fclose(fp);
    }
}

TEST(MergeReader, ReadsAnotherFileOnlyWhenItsArraysHoldItsTracks)
{
    // The arrays are sized at construction; a stream opened again later may
    // declare fewer tracks, but not more.
    const Bytes two = mthd(1, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + mtrk(hex("00 C1 02") + kEnd);
    const Bytes one = mthd(0, 1, 96) + mtrk(hex("00 C2 03") + kEnd);
    const Bytes three = mthd(1, 3, 96) + mtrk(kEnd) + mtrk(kEnd) + mtrk(kEnd);
    FILE* first = openbytes(two);
    FILE* second = openbytes(one);
    FILE* third = openbytes(three);
    {
        Merged reader(nullptr, first);
        reader.recordpercent = false;
        // The stream is replaced before the first one was ever read, so the arrays made for two
        // tracks serve a song of one.
        ASSERT_EQ(reader.init(nullptr, second, SM_READ), 1);
        EXPECT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.joined(), lines({
                                       "header 0 1 96",
                                       "trackstart 1 7 -1",
                                       "trackend 1",
                                       "time 0",
                                       "t1 @0 program 2 3",
                                       "t1 @0 endoftrack",
                                       "endofread",
                                   }));
        reader.log.clear();
        // Opening the stream succeeds even though it declares three tracks. The refusal comes in
        // read(), after the header callback and before any trackstart.
        ASSERT_EQ(reader.init(nullptr, third, SM_READ), 1);
        EXPECT_EQ(reader.read(), 0);
        EXPECT_EQ(reader.joined(), "header 1 3 96");
    }
    fclose(first);
    fclose(second);
    fclose(third);
}

TEST(MergeReader, SizedAtReadReportsThroughTheDerivedClassAndGrowsForMoreTracks)
{
    // Made with MidiSizeAtRead, the reader says nothing when it is made; a
    // read's header comes once, its messages to the derived class.
    struct Case {
        const char* name;
        Bytes file;
        int16_t result;
        const char* expected;
    };
    // Unlike a reader sized at construction, this one reports the header of a song without tracks
    // before it returns 0. A wrong format is only a warning: it precedes the header line, and both
    // tracks are still merged.
    const Case cases[] = {
        {"no header", hex("00 01 02 03"), 0, "error missing midi header MThd"},
        {"a short header", chunk("MThd", hex("00 01 00 01 00")), 0, "error illegal midi header"},
        {"no tracks", mthd(1, 0, 96), 0, "header 1 0 96"},
        {"format 0 of two tracks", mthd(0, 2, 96) + mtrk(hex("00 C0 01") + kEnd) + mtrk(kEnd), 1,
         "warning wrong midi type\nheader 0 2 96\ntrackstart 1 7 -1\ntrackend 1\ntrackstart 2 4 -1\n"
         "trackend 2\ntime 0\nt1 @0 program 0 1\nt1 @0 endoftrack\nt2 @0 endoftrack\nendofread"},
    };
    for (const Case& c : cases) {
        FILE* fp = openbytes(c.file);
        {
            testing::internal::CaptureStderr();
            Merged reader(nullptr, fp, SM_READ, MidiSizeAtRead{});
            reader.recordpercent = false;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
            EXPECT_EQ(reader.read(), c.result) << c.name;
            EXPECT_EQ(reader.joined(), c.expected) << c.name;
        }
        fclose(fp);
    }

    // A stream opened again may declare more tracks than the last one.
    const Bytes one = mthd(0, 1, 96) + mtrk(hex("00 C2 03") + kEnd);
    const Bytes three = mthd(1, 3, 96) + mtrk(kEnd) + mtrk(kEnd) + mtrk(kEnd);
    // The blocks are locals declared before the reader, so their bytes outlive it.
    Merged reader(MidiBytes{one.data(), one.size()}, SM_READ, MidiSizeAtRead{});
    reader.recordpercent = false;
    EXPECT_EQ(reader.read(), 1);
    ASSERT_EQ(reader.init(MidiBytes{three.data(), three.size()}), 1);
    // Clearing after init() leaves only what the read itself reports, and the header must appear
    // there exactly once.
    reader.log.clear();
    EXPECT_EQ(reader.read(), 1);
    EXPECT_EQ(reader.joined(), lines({"header 1 3 96", "trackstart 1 4 -1", "trackend 1", "trackstart 2 4 -1",
                                      "trackend 2", "trackstart 3 4 -1", "trackend 3", "time 0",
                                      "t1 @0 endoftrack", "t2 @0 endoftrack", "t3 @0 endoftrack", "endofread"}));
}

TEST(MergeReader, EndsTheReadWhenATrackIsLeftAfterOneMoreEventOfEachTrackDue)
{
    // Track 1 at ticks 0 and 10, track 2 at 5 and 10, each ending at 10.
    const Bytes file = mthd(1, 2, 96) + mtrk(hex("00 C0 01   0A C0 02") + kEnd) +
                       mtrk(hex("05 C1 03   05 C1 04") + kEnd);
    const std::string prescan = lines({"header 1 2 96", "trackstart 1 10 -1", "trackend 1",
                                       "trackstart 2 10 -1", "trackend 2", "time 0", "t1 @0 program 0 1",
                                       "time 5"});
    struct Case {
        const char* where;
        int times;  // leaves at the time() call of this number, from 1
        std::string log;
    } cases[] = {
        {"with one track due", 2, prescan + "\n" + lines({"t2 @5 program 1 3", "endofread"})},
        {"with both due", 3,
         prescan + "\n" + lines({"t2 @5 program 1 3", "time 5", "t1 @10 program 0 2", "t2 @10 program 1 4",
                                 "endofread"})},
    };
    for (const Case& c : cases) {
        struct Leaving : Merged {
            using Merged::Merged;
            // Zero would never trigger, because calls is raised before it is compared and so
            // starts at 1.
            int at = 0;
            int calls = 0;
            void time(uint32_t d) override
            {
                // The recorder's line is written first, so the time step at which the track is
                // left still appears in the transcript.
                Merged::time(d);
                if (++calls == at)
                    leavetrack();
            }
        };
        FILE* fp = openbytes(file);
        {
            Leaving reader(nullptr, fp);
            reader.recordpercent = false;
            reader.at = c.times;
            EXPECT_EQ(reader.read(), 1) << c.where;
            EXPECT_EQ(reader.joined(), c.log) << c.where;
        }
        fclose(fp);
    }
}

TEST(MergeReader, MergesOnlyTheTracksUpToTheLastGivenAndThatOneUpToAPosition)
{
    // Three tracks declared; the second is cut inside its third event and
    // the third chunk is missing. Track 2's data starts at 40, its event at
    // 10 ticks at 44.
    const Bytes file = mthd(1, 3, 96) + mtrk(hex("00 C0 01   14 C0 02") + kEnd) + text("MTrk") + be32(12) +
                       hex("05 C1 03   05 C1 04   05 C1");
    const std::string prescan = lines({"header 1 3 96", "trackstart 1 10 -1", "trackend 1",
                                       "trackstart 2 12 -1", "trackend 2", "time 0", "t1 @0 program 0 1"});
    struct Case {
        const char* where;
        int16_t last;
        // A position in the file, not in the track, and exclusive. An event that starts before it
        // is delivered whole: with 45 the event at 44 comes through although its data byte lies at
        // 45, with 42 only the one at 41 does, and with 40 none.
        int32_t end;
        std::string log;
    } cases[] = {
        {"the second up to its event at 44", 2, 45,
         prescan + "\n" + lines({"time 5", "t2 @5 program 1 3", "time 5", "t2 @10 program 1 4", "time 10",
                                 "t1 @20 program 0 2", "t1 @20 endoftrack", "endofread"})},
        {"the second up to its first event", 2, 42,
         prescan + "\n" + lines({"time 5", "t2 @5 program 1 3", "time 15", "t1 @20 program 0 2",
                                 "t1 @20 endoftrack", "endofread"})},
        {"nothing of the second", 2, 40,
         prescan + "\n" + lines({"time 20", "t1 @20 program 0 2", "t1 @20 endoftrack", "endofread"})},
        {"the first alone, whole", 1, 0x7FFFFFFF,
         lines({"header 1 3 96", "trackstart 1 10 -1", "trackend 1", "time 0", "t1 @0 program 0 1", "time 20",
                "t1 @20 program 0 2", "t1 @20 endoftrack", "endofread"})},
    };
    // Track 3's missing chunk does no harm in these cases, since the pre-scan goes no further than
    // the last track given. With 1 as the last, not even track 2's trackstart appears.
    for (const Case& c : cases) {
        const Outcome run = mergedread(file, [&](Merged& r) {
            r.recordpercent = false;
            r.mergeupto(c.last, c.end);
        });
        EXPECT_EQ(run.result, 1) << c.where;
        EXPECT_EQ(run.log, c.log) << c.where;
    }
    // Every track again: the missing chunk stops the read before any event.
    const Outcome whole = mergedread(file, [](Merged& r) {
        r.recordpercent = false;
        // A limit is set first so that the next call has something to undo. A last track of 0
        // means all declared tracks again, so the pre-scan reaches the missing third chunk and the
        // read returns 0.
        r.mergeupto(2, 45);
        r.mergeupto(0, 0);
    });
    EXPECT_EQ(whole.result, 0);
}
