// The reader's frame: finding and checking the header, walking the track
// chunks, the event loop, progress, positioning and the read primitives.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "midibytes.h"
#include "readerinline.h"
#include "recorder.h"
#include "tavro.h"

namespace {

// SKIP walks from chunk to chunk by their declared lengths and delivers no events. DECODE sets no
// mode flag and so runs the ordinary event loop. Several tests run the same bytes in both modes,
// because the frame has to report the same header and track errors whether or not the events are
// decoded.
const uint16_t SKIP = RM_SKIPEVENTS;
const uint16_t DECODE = 0;

// A recorder that also shows the frame's position and flags.
class Probe : public Recorder {
public:
    using Recorder::Recorder;

    // The three accessors only expose inherited state, so a test can check where a primitive left
    // the reader even when the call logged nothing.
    int32_t pos() const { return readpos_; }
    int varlenbytes() const { return varlenbytes_; }
    bool done() const { return trackdone_; }
};

// A song in an anonymous file that outlives the reader reading it.
class Song {
public:
    // The Song owns the FILE and closes it once, in its destructor. Declare it before the reader
    // that uses it: locals are destroyed in reverse order, so the file is then still open while
    // the reader goes away.
    explicit Song(const Bytes& b) : fp_(openbytes(b)) {}
    ~Song() { fclose(fp_); }
    // A copy would hold the same FILE pointer, and the two destructors would close it twice.
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;
    FILE* file() const { return fp_; }

private:
    FILE* fp_;
};

struct Outcome {
    int16_t result;
    std::string log;
};

// Runs one complete read and hands back its return value with the joined log, so a test can
// compare both at once. R may be any recorder with the same constructor. Progress lines are left
// out by default, because nearly every event would otherwise add a line that depends on the file's
// size.
template <class R = Recorder>
Outcome readsong(const Bytes& b, uint16_t mode, bool percents = false, uint8_t openmode = SM_READ)
{
    Song song(b);
    R r(nullptr, song.file(), openmode);
    r.setmode(mode);
    r.recordpercent = percents;
    int16_t result = r.read();
    return {result, r.joined()};
}

std::vector<std::string> split(const std::string& s)
{
    // Empty pieces are kept: an empty string gives one empty entry, and a trailing newline gives
    // an empty last entry. For "a\nb" the cuts are at 1 and at the size 3, after which start is 4
    // and the loop ends. This is why the condition is <= and not <.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos)
            end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The smallest complete song is 26 bytes long: 14 of header, 8 of track tag and length, and 4 of
// end-of-track event.
const Bytes kOneTrack = mthd(1, 1, 96) + mtrk(endtrack());

}  // namespace

// ---------------------------------------------------------------------------
// Finding the header

TEST(Reader, FindsTheHeaderTagWithinTheSearchedPositions)
{
    // The prefix is also the offset at which the tag starts. A 1024-byte window holds 1021 starts
    // of a four-byte tag (1024 - 4 + 1), and two such runs of starts cover 0 to 2041. That makes
    // 2041 the last prefix that is found and 2042 the first that is missed.
    struct Case {
        size_t prefix;
        uint8_t openmode;
        bool found;
    } cases[] = {
        {0, SM_READ, true},
        {500, SM_READ, true},
        {2041, SM_READ, true},   // the last start the 1024-byte window reaches
        {2042, SM_READ, false},
        {5000, SM_READ, false},
        {5000, SM_READWHOLE, true},  // the whole file is one window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // 'M' filler gives many near misses in front of the tag.
        Bytes b = repeat('M', c.prefix) + kOneTrack;
        Outcome o = readsong(b, SKIP, true, c.openmode);
        if (c.found) {
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(o.log, lines({"header 1 1 96", "trackstart 1 4 -1", "trackend 1", "percent 100",
                                    "endofread"}));
        } else {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.log, "error missing midi header MThd");
        }

        // findheader is called alone on a fresh reader to separate searching from reporting. It
        // moves to the tag and returns its offset, or returns -1 with the position at 0. It logs
        // nothing in either case, so the error in the log above comes from the read around it.
        Song song(b);
        Probe r(nullptr, song.file(), c.openmode);
        EXPECT_EQ(r.findheader(), c.found ? int32_t(c.prefix) : -1);
        EXPECT_EQ(r.pos(), c.found ? int32_t(c.prefix) : 0);
        EXPECT_TRUE(r.log.empty());
    }
}

TEST(Reader, RefusesFilesTooShortForAHeader)
{
    // With "MThd" alone the tag is found but its length field is not there. The failed number
    // reads as 0, which is below the six bytes a header needs, so the end-of-file error is
    // followed by a second one about the header.
    struct Case {
        Bytes bytes;
        const char* log;
    } cases[] = {
        {Bytes(), "error missing midi header MThd"},
        {text("MTh"), "error missing midi header MThd"},
        {text("MThd"), "error unexpected end of file\nerror illegal midi header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tohex(c.bytes));
        Outcome o = readsong(c.bytes, SKIP, true);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.log, c.log);
    }
}

// The path lies in a new temporary directory, so the file cannot exist. A reader without a file
// returns 0 from its calls and stays silent: no error handler runs, and a caller has only the
// return value to go by.
TEST(Reader, ReadsNothingWithoutAFile)
{
    TempDir dir;
    std::string path = dir.file("absent.mid");
    Recorder r(path.c_str());
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.readheader(), 0);
    EXPECT_TRUE(r.log.empty());
}

// ---------------------------------------------------------------------------
// Checking the header

TEST(Reader, ChecksTheHeaderLengthAndFormat)
{
    const Bytes track = mtrk(endtrack());
    const std::string good = lines({"header 1 1 96", "trackstart 1 4 -1", "trackend 1", "endofread"});
    // The length must be at least 6, and longer headers are accepted with their extra bytes passed
    // over. Format, track count and division are signed 16-bit numbers, so 0xFFFF is format -1 and
    // 0xE728 is 59176 - 65536 = -6360. A format 0 file with two tracks earns only a warning, given
    // before the header call, and both tracks are still read.
    struct Case {
        const char* what;
        Bytes bytes;
        int16_t result;
        std::string log;
    } cases[] = {
        {"length 5", chunk("MThd", hex("00 01 00 01 00")) + track, 0, "error illegal midi header"},
        {"length 0", chunk("MThd", Bytes()) + track, 0, "error illegal midi header"},
        {"length 6", mthd(1, 1, 96) + track, 1, good},
        {"length 10", chunk("MThd", hex("00 01 00 01 00 60  AA BB CC DD")) + track, 1, good},
        {"format 3", mthd(3, 1, 96) + track, 0, "error invalid midi version"},
        {"format -1", mthd(0xFFFF, 1, 96) + track, 0, "error invalid midi version"},
        {"format 2", mthd(2, 1, 96) + track, 1,
         lines({"header 2 1 96", "trackstart 1 4 -1", "trackend 1", "endofread"})},
        {"format 0, two tracks", mthd(0, 2, 96) + track + track, 1,
         lines({"warning wrong midi type", "header 0 2 96", "trackstart 1 4 -1", "trackend 1",
                "trackstart 2 4 -1", "trackend 2", "endofread"})},
        {"negative division", mthd(1, 1, 0xE728) + track, 1,
         lines({"header 1 1 -6360", "trackstart 1 4 -1", "trackend 1", "endofread"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = readsong(c.bytes, SKIP);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.log, c.log);
    }
}

namespace {

// Reads a number of bytes of its own from the header, as a copier reads
// the extra header bytes; optionally stops the read from there.
class HeaderReader : public Recorder {
public:
    using Recorder::Recorder;
    // The number of bytes to take is not limited to the extra ones, so a test can make the handler
    // run on into the first track chunk.
    int take = 0;
    bool stop = false;

    // While the handler runs, chunklen_ still holds the declared header length and the read
    // position is just behind the six known bytes. A declared length of 10 therefore logs "extra
    // 4", and getbyte() delivers the first extra byte next.
    void header(int16_t f, int16_t n, int16_t d) override
    {
        Recorder::header(f, n, d);
        add("extra %u", unsigned(chunklen_ - 6));
        for (int i = 0; i < take; ++i)
            add("byte %02X", unsigned(getbyte()));
        // stoponerror is switched on just before the error, so that this one report ends the read.
        if (stop) {
            stoponerror = true;
            error("stop");
        }
    }
};

}  // namespace

TEST(Reader, LetsTheHeaderHandlerReadTheExtraBytesAndSkipsThemAfterwards)
{
    const Bytes b = chunk("MThd", hex("00 01 00 01 00 60  AA BB CC DD")) +
                    mtrk(hex("00 C0 05") + endtrack());
    // Four extra bytes exist. Taking 9 runs five bytes into the track chunk, and the fifth byte
    // read is 4D, the 'M' of its tag. The reader must then go back to offset 18, the declared end
    // of the header; if it went on from where the handler stopped, it would miss the track tag.
    for (int take : {0, 2, 4, 9}) {
        SCOPED_TRACE(take);
        Song song(b);
        HeaderReader r(nullptr, song.file());
        r.take = take;
        r.recordpercent = false;
        EXPECT_EQ(r.read(), 1);
        std::vector<std::string> log = split(r.joined());
        // This must be an ASSERT: the indexing and the iterator arithmetic below would leave the
        // vector if the log were shorter.
        ASSERT_GE(log.size(), 2u + take);
        EXPECT_EQ(log[0], "header 1 1 96");
        EXPECT_EQ(log[1], "extra 4");
        const char* bytes[] = {"byte AA", "byte BB", "byte CC", "byte DD", "byte 4D"};
        for (int i = 0; i < take && i < 5; ++i)
            EXPECT_EQ(log[2 + i], bytes[i]);
        // However much the handler took, the track is read from its tag.
        std::vector<std::string> rest(log.begin() + 2 + take, log.end());
        EXPECT_EQ(rest, split(lines({"trackstart 1 7 0", "time 0", "program 0 5", "time 0", "endoftrack",
                                     "trackend 1", "endofread"})));
    }
}

TEST(Reader, StopsAfterTheHeaderWhenItsHandlerReportsAnError)
{
    // The stop takes effect as soon as the handler returns. No trackstart is logged although a
    // good track follows, and endofread is not called for a read that was stopped.
    Song song(kOneTrack);
    HeaderReader r(nullptr, song.file());
    r.stop = true;
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.joined(), lines({"header 1 1 96", "extra 0", "error stop"}));
}

// ---------------------------------------------------------------------------
// Walking the tracks

TEST(Reader, ReadsEveryTrackOfFormat0WithTwoTracksAfterTheWarning)
{
    // The file has 49 bytes, and each percentage is the event's start times 100 over 49, rounded
    // down. Track 1 has its events at 22, 26 and 30, giving 44, 53 and 61; track 2 has them at 42
    // and 45, giving 85 and 91. The end of the file gives 100.
    const Bytes b = mthd(0, 2, 96) +
                    mtrk(hex("00 90 3C 40  60 80 3C 00") + endtrack()) +
                    mtrk(hex("10 C0 05") + endtrack(0x20));
    Song song(b);
    Recorder r(nullptr, song.file());
    r.withtime = true;
    EXPECT_EQ(r.read(), 1);
    EXPECT_EQ(r.joined(), lines({
                              "warning wrong midi type",
                              "header 0 2 96",
                              "trackstart 1 12 0",
                              "percent 44",
                              "time 0",
                              "@0 noteon 0 60 64",
                              "percent 53",
                              "time 96",
                              "@96 noteoff 0 60 0",
                              "percent 61",
                              "time 0",
                              "@96 endoftrack",
                              "trackend 1",
                              // abstime starts afresh with each track
                              "trackstart 2 7 0",
                              "percent 85",
                              "time 16",
                              "@16 program 0 5",
                              "percent 91",
                              "time 32",
                              "@48 endoftrack",
                              "trackend 2",
                              "percent 100",
                              "endofread",
                          }));
}

TEST(Reader, StopsAtAChunkThatIsNotATrack)
{
    // The reader does not look past the foreign chunk for the good track behind it. The tag is
    // checked before any event is read, so both modes must give the same log, and neither percent
    // 100 nor endofread follows a failed read.
    const Bytes b = mthd(1, 1, 96) + chunk("XFIH", hex("01 02")) + mtrk(endtrack());
    for (uint16_t mode : {SKIP, DECODE}) {
        Outcome o = readsong(b, mode, true);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.log, lines({"header 1 1 96", "error missing midi track MTrk"}));
    }
}

TEST(Reader, EndsAFileDeclaringMoreTracksThanItHoldsWithTheMissingTrack)
{
    // The declared count drives the loop, not the data. After two tracks the reader still tries
    // for a third: reading its tag hits the end of the file, and what was read does not match
    // MTrk, hence two errors for one missing track.
    const Bytes b = mthd(1, 3, 96) + mtrk(endtrack()) + mtrk(endtrack());
    Outcome o = readsong(b, SKIP, true);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.log, lines({"header 1 3 96", "trackstart 1 4 -1", "trackend 1", "trackstart 2 4 -1",
                            "trackend 2", "error unexpected end of file", "error missing midi track MTrk"}));
}

TEST(Reader, ReportsTheEndOfTheDataOnlyWhenNothingFollowsTheLastTrack)
{
    // Percent 100 depends on the read position having reached the end of the data, while endofread
    // depends only on the read having succeeded. Trailing bytes thus suppress the first but not
    // the second. A count of 0xFFFF is -1 as a signed number and behaves like a song without
    // tracks.
    struct Case {
        const char* what;
        Bytes bytes;
        std::string log;
    } cases[] = {
        {"no tracks", mthd(1, 0, 96), lines({"header 1 0 96", "percent 100", "endofread"})},
        {"a negative track count", mthd(1, 0xFFFF, 96), lines({"header 1 -1 96", "percent 100", "endofread"})},
        {"no tracks, trailing bytes", mthd(1, 0, 96) + hex("00 00"), lines({"header 1 0 96", "endofread"})},
        {"one track", kOneTrack,
         lines({"header 1 1 96", "trackstart 1 4 -1", "trackend 1", "percent 100", "endofread"})},
        {"one track, a trailing byte", kOneTrack + hex("00"),
         lines({"header 1 1 96", "trackstart 1 4 -1", "trackend 1", "endofread"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = readsong(c.bytes, SKIP, true);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.log, c.log);
    }
}

TEST(Reader, WalksTracksWithoutDecodingThemWhenSkippingEvents)
{
    // F4 is no event: decoding stops there, skipping passes it over.
    const Bytes b = mthd(1, 2, 96) + mtrk(hex("00 F4")) + mtrk(hex("00 90 3C 40") + endtrack());
    // Skipping goes by the declared length of 2 and never looks at the F4. It also gives -1 as the
    // last trackstart number for track 2, although that track holds a note on channel 0, so a
    // handler cannot learn the channel in this mode.
    Outcome skipped = readsong(b, SKIP);
    EXPECT_EQ(skipped.result, 1);
    EXPECT_EQ(skipped.log, lines({"header 1 2 96", "trackstart 1 2 -1", "trackend 1", "trackstart 2 8 -1",
                                  "trackend 2", "endofread"}));

    // The bad command byte ends the whole read and not only its track: there is no trackend, and
    // track 2 is not begun.
    Outcome decoded = readsong(b, DECODE);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.log, lines({"header 1 2 96", "trackstart 1 2 -1", "time 0",
                                  "error unexpected command byte F4"}));
}

TEST(Reader, GoesOnFromTheDeclaredEndOfATrackWhoseLastEventRunsPastIt)
{
    // The note's second data byte is the 'M' of the next tag.
    const Bytes b = mthd(1, 2, 96) + text("MTrk") + be32(3) + hex("00 90 3C") + mtrk(endtrack());
    // The track's body is at 22 to 24, and the note takes its velocity from offset 25, where the
    // 'M' is 0x4D, logged as 77. That leaves the position at 26. The next track is found only
    // because the reader returns to the declared end, 25.
    Outcome o = readsong(b, DECODE);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.log, lines({"header 1 2 96", "trackstart 1 3 0", "time 0", "noteon 0 60 77", "trackend 1",
                            "trackstart 2 4 -1", "time 0", "endoftrack", "trackend 2", "endofread"}));
}

TEST(Reader, CanReadTheSameFileAgain)
{
    // The 40 filler bytes make the second read search for the header again instead of finding it
    // at offset 0. Percent lines are recorded too, so equal logs also mean that the progress and
    // the times started afresh.
    const Bytes b = repeat(0, 40) + mthd(1, 1, 96) + mtrk(hex("00 90 3C 40 10 80 3C 00") + endtrack());
    Song song(b);
    Recorder r(nullptr, song.file());
    ASSERT_EQ(r.read(), 1);
    std::string first = r.joined();
    r.log.clear();
    ASSERT_EQ(r.read(), 1);
    EXPECT_EQ(r.joined(), first);
}

// A recorder that writes down, at each program change, the track and the
// read position it is told, and leaves the track where asked: at a delta
// time of leaveat, at the program change leaveprogram, or at once.
class TrackProbe : public Recorder {
public:
    using Recorder::Recorder;
    // The value -1 switches a condition off: a decoded delta time has at most 28 bits and a
    // program number at most 7, so neither can equal it.
    int leaveat = -1;
    int leaveprogram = -1;
    bool leaveatstart = false;

    void trackstart(int16_t t, int32_t len, int16_t ch) override
    {
        Recorder::trackstart(t, len, ch);
        if (leaveatstart)
            leavetrack();
    }
    void time(uint32_t d) override
    {
        Recorder::time(d);
        if (static_cast<int>(d) == leaveat)
            leavetrack();
    }
    // This replaces the base class's log line instead of adding to it. tell() gives the position
    // behind the whole event, not that of its status byte.
    void program(int16_t c, int16_t p) override
    {
        add("program %d %d in track %d at %d", c, p, track(), tell());
        if (p == leaveprogram)
            leavetrack();
    }
};

// The direct road of the same recorder.
class DirectTrackProbe final : public TrackProbe {
public:
    using TrackProbe::TrackProbe;
};

// Tracks at 14, 29 and 44, each a program change and its end.
const Bytes kThreeTracks = mthd(1, 3, 96) + mtrk(hex("00 C0 01") + endtrack()) +
                           mtrk(hex("00 C0 02") + endtrack()) + mtrk(hex("00 C0 03") + endtrack());

TEST(Reader, TellsTheTrackItReadsAndItsReadPosition)
{
    Song song(kThreeTracks);
    TrackProbe r(nullptr, song.file());
    r.recordpercent = false;
    // Each track takes 15 bytes, 8 of tag and length and 7 of body. The first body begins at 22,
    // and its three-byte program event ends at 25, which is what the handler is told; the next two
    // follow at 40 and 55. readheader() leaves the reader at 14, on the first track's tag, and
    // read() starts over from the beginning, so the header is logged twice.
    EXPECT_EQ(r.track(), 0);
    EXPECT_EQ(r.tell(), 0);
    ASSERT_EQ(r.readheader(), 1);
    EXPECT_EQ(r.tell(), 14);
    ASSERT_EQ(r.read(), 1);
    EXPECT_EQ(r.track(), 3);
    EXPECT_EQ(r.tell(), 59);
    r.log.erase(r.log.begin(), r.log.begin() + 1);  // the readheader() above
    EXPECT_EQ(r.joined(), lines({"header 1 3 96", "trackstart 1 7 0", "time 0", "program 0 1 in track 1 at 25",
                                 "time 0", "endoftrack", "trackend 1", "trackstart 2 7 0", "time 0",
                                 "program 0 2 in track 2 at 40", "time 0", "endoftrack", "trackend 2",
                                 "trackstart 3 7 0", "time 0", "program 0 3 in track 3 at 55", "time 0",
                                 "endoftrack", "trackend 3", "endofread"}));
}

TEST(Reader, ReadsARunOfTracksFromThePositionAsReadReadsThemOnBothRoads)
{
    // One reader per road, the runs in turn: a failed run does not stop the
    // next, and a run ends without the end of the read.
    struct Case {
        // The run 2 to 4 asks for a track the file does not have. It delivers tracks 2 and 3 first
        // and fails only at offset 59. A run whose first number is above its last reads nothing
        // and succeeds.
        int16_t first;
        int16_t last;
        int16_t result;
        std::string log;
    } cases[] = {
        {2, 4, 0,
         lines({"trackstart 2 7 0", "time 0", "program 0 2 in track 2 at 40", "time 0", "endoftrack",
                "trackend 2", "trackstart 3 7 0", "time 0", "program 0 3 in track 3 at 55", "time 0",
                "endoftrack", "trackend 3", "error unexpected end of file", "error missing midi track MTrk"})},
        {2, 3, 1,
         lines({"trackstart 2 7 0", "time 0", "program 0 2 in track 2 at 40", "time 0", "endoftrack",
                "trackend 2", "trackstart 3 7 0", "time 0", "program 0 3 in track 3 at 55", "time 0",
                "endoftrack", "trackend 3"})},
        {3, 2, 1, ""},
    };
    Song one(kThreeTracks);
    Song other(kThreeTracks);
    TrackProbe virtualroad(nullptr, one.file());
    DirectTrackProbe directroad(nullptr, other.file());
    virtualroad.recordpercent = false;
    directroad.recordpercent = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        // The run starts at the current position, and the one before has left the reader
        // elsewhere, so both readers are put back on track 2 each time. The logs are cleared only
        // after that, to hold the coming run alone.
        ASSERT_EQ(virtualroad.gototrack(2), 29);
        ASSERT_EQ(directroad.gototrack(2), 29);
        virtualroad.log.clear();
        directroad.log.clear();
        EXPECT_EQ(virtualroad.readtracks(c.first, c.last), c.result);
        EXPECT_EQ(readerinline::readtracksdirect(directroad, c.first, c.last), c.result);
        EXPECT_EQ(virtualroad.joined(), c.log);
        EXPECT_EQ(directroad.joined(), c.log);
    }
}

TEST(Reader, LeavesATrackAfterTheEventUnderWayAndGoesOnWithTheNext)
{
    const Bytes b = mthd(1, 2, 96) + mtrk(hex("00 C0 01   05 C0 02   05 C0 03") + endtrack()) +
                    mtrk(hex("00 C0 04") + endtrack());
    const std::string second = lines({"trackstart 2 7 0", "time 0", "program 0 4 in track 2 at 46", "time 0",
                                      "endoftrack", "trackend 2", "endofread"});
    // Leaving takes effect between events. Asked for in time(), it lets the event of that delta
    // time through and drops the one after; asked for in trackstart(), it lets no event through.
    // In each case trackend is still called, endoftrack is not, and the read goes on to succeed.
    // Track 2 has neither a delta of 5 nor a program 1, so only the last case leaves it as well.
    struct Case {
        const char* where;
        int leaveat;
        int leaveprogram;
        bool leaveatstart;
        std::string log;
    } cases[] = {
        {"at a delta time: its event still comes", 5, -1, false,
         lines({"header 1 2 96", "trackstart 1 13 0", "time 0", "program 0 1 in track 1 at 25", "time 5",
                "program 0 2 in track 1 at 28", "trackend 1"}) + "\n" + second},
        {"at an event", -1, 1, false,
         lines({"header 1 2 96", "trackstart 1 13 0", "time 0", "program 0 1 in track 1 at 25", "trackend 1"}) +
             "\n" + second},
        {"at every track's start", -1, -1, true,
         lines({"header 1 2 96", "trackstart 1 13 0", "trackend 1", "trackstart 2 7 0", "trackend 2",
                "endofread"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Song song(b);
        TrackProbe r(nullptr, song.file());
        r.recordpercent = false;
        r.leaveat = c.leaveat;
        r.leaveprogram = c.leaveprogram;
        r.leaveatstart = c.leaveatstart;
        EXPECT_EQ(r.read(), 1);
        EXPECT_EQ(r.joined(), c.log);
    }
}

// ---------------------------------------------------------------------------
// Delta times

TEST(Reader, TakesDeltaTimesUpToTheirFourByteLimit)
{
    // Division 0x7FFF keeps the playing-time clock from calling any of
    // these deltas unrealistic, so only the frame's own limit shows.
    struct Case {
        // Each byte carries seven bits. 87 FF FF 7F is 0xFFFFFF, the longest pause still played,
        // and 88 80 80 00 is 8 times 2^21 = 16777216, one more. From there on the rest of the
        // track is given up: neither the note nor endoftrack arrives, but trackend does, and the
        // next track is read normally.
        const char* delta;
        std::vector<std::string> track1;
    } cases[] = {
        {"87 FF FF 7F", {"time 16777215", "noteon 0 60 64", "time 0", "endoftrack"}},
        // Four bytes with bit 7 set end the number; the next byte starts the event.
        {"81 80 80 80", {"time 2097152", "noteon 0 60 64", "time 0", "endoftrack"}},
        {"88 80 80 00", {"largepause 16777216", "warning Unrealistic large pause found"}},
        {"FF FF FF 7F", {"largepause 268435455", "warning Unrealistic large pause found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        const Bytes body = hex("00 B0 07 64") + hex(c.delta) + hex("90 3C 40") + endtrack();
        const Bytes b = mthd(1, 2, 0x7FFF) + mtrk(body) + mtrk(hex("00 C1 05") + endtrack());
        Outcome o = readsong(b, DECODE);
        EXPECT_EQ(o.result, 1);
        // The volume change in front of the tested delta shows that events before an oversized
        // pause are still delivered.
        std::vector<std::string> expected = {"header 1 2 32767", "trackstart 1 15 0", "time 0", "volume 0 100"};
        expected.insert(expected.end(), c.track1.begin(), c.track1.end());
        for (const char* line : {"trackend 1", "trackstart 2 7 1", "time 0", "program 1 5", "time 0",
                                 "endoftrack", "trackend 2", "endofread"})
            expected.push_back(line);
        EXPECT_EQ(split(o.log), expected);
    }
}

TEST(Reader, DecodesVariableLengthNumbersOfOneToFourBytes)
{
    // Four bytes give at most 28 bits, 0x0FFFFFFF. The fourth byte ends the number even with bit 7
    // set, so FF FF FF FF 7F leaves its 7F unread. The next column checks exactly this: a byte too
    // many or too few would put every later event out of step.
    struct Case {
        const char* bytes;
        uint32_t value;
        int count;
        int16_t next;  // the byte after the number, -1 for none
    } cases[] = {
        {"00", 0, 1, -1},
        {"7F", 0x7F, 1, -1},
        {"81 00", 0x80, 2, -1},
        {"C0 80 00", 0x100000, 3, -1},
        {"FF FF FF 7F", 0x0FFFFFFF, 4, -1},
        {"81 80 80 80 90", 0x200000, 4, 0x90},
        {"FF FF FF FF 7F", 0x0FFFFFFF, 4, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Song song(hex(c.bytes));
        Probe r(nullptr, song.file());
        EXPECT_EQ(r.getvarlen(), c.value);
        EXPECT_EQ(r.varlenbytes(), c.count);
        EXPECT_EQ(r.pos(), c.count);
        EXPECT_FALSE(r.failed());
        if (c.next >= 0) {
            EXPECT_EQ(r.getbyte(), c.next);
        }
        EXPECT_TRUE(r.log.empty());
    }
}

TEST(Reader, ReportsANumberCutByTheEndOfTheDataTwice)
{
    // The bits already read are discarded: the result is 0 even after FF FF FF. Zero is also a
    // valid number, so a caller has to ask failed() to tell the two apart.
    for (const char* bytes : {"", "81", "FF FF FF"}) {
        SCOPED_TRACE(bytes);
        Song song(hex(bytes));
        Probe r(nullptr, song.file());
        EXPECT_EQ(r.getvarlen(), 0u);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.joined(), lines({"error unexpected end of file", "error unexpected end of file"}));
    }
}

// ---------------------------------------------------------------------------
// Primitives and positioning

TEST(Reader, CombinesNumbersMostSignificantByteFirst)
{
    Song song(hex("12 34  56 78 9A  BC DE F0 01  FE"));
    Probe r(nullptr, song.file());
    // The three numbers take 2, 3 and 4 bytes, which puts the position at 9 for the last byte.
    EXPECT_EQ(r.get16(), 0x1234);
    EXPECT_EQ(r.get24(), 0x56789Au);
    EXPECT_EQ(r.get32(), 0xBCDEF001u);
    const uint8_t* p = r.peek(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0xFE);
    EXPECT_EQ(r.pos(), 9);  // peek does not consume
    EXPECT_EQ(r.getbyte(), 0xFE);
    EXPECT_EQ(r.pos(), 10);
    EXPECT_TRUE(r.log.empty());
}

TEST(Reader, ReportsEachKindOfFailedRequest)
{
    Song song(hex("01 02 03"));
    {
        Probe r(nullptr, song.file());
        // Two bytes are left for a four-byte number. The request fails as a whole: it returns 0,
        // takes neither byte, and marks both the reader as failed and the track as done.
        r.seek(1);
        EXPECT_EQ(r.get32(), 0u);
        EXPECT_EQ(r.pos(), 1);
        EXPECT_TRUE(r.failed());
        EXPECT_TRUE(r.done());
        EXPECT_EQ(r.joined(), "error unexpected end of file");
    }
    // A null result has three meanings. Too few bytes left is a failure that also ends the track.
    // More than the 1024-byte window is only a warning, and it comes first even though this file
    // has just three bytes. A count of zero is no error at all, wherever the position is. The
    // position stays put in all of them.
    struct Case {
        const char* what;
        int32_t pos;
        uint16_t count;
        const char* log;
        bool failed;
    } cases[] = {
        {"past the end", 2, 2, "error unexpected end of file", true},
        {"at the end", 3, 1, "error unexpected end of file", true},
        {"larger than the window", 0, 1025, "warning midi event larger than internal bufsize ignored", false},
        {"nothing, past the end", 10, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe r(nullptr, song.file());
        r.seek(c.pos);
        EXPECT_EQ(r.getbytes(c.count), nullptr);
        EXPECT_EQ(r.pos(), c.pos);
        EXPECT_EQ(r.failed(), c.failed);
        EXPECT_EQ(r.done(), c.failed);
        EXPECT_EQ(r.joined(), c.log);
    }
    // getbyte() can return -1 because a byte never has that value. The wider reads return 0, which
    // may also be real data.
    Probe r(nullptr, song.file());
    r.seek(3);
    EXPECT_EQ(r.getbyte(), -1);
    EXPECT_EQ(r.get16(), 0);
    EXPECT_EQ(r.get24(), 0u);
}

TEST(Reader, SkipsUpToTheEndOfTheDataAndSeeksAnywhereNotNegative)
{
    Song song(repeat(0x11, 10));
    Probe r(nullptr, song.file());
    // skip() moves the whole distance or not at all, and a refusal is silent: only the return
    // value tells. Zero bytes may be skipped at the end of the data.
    EXPECT_EQ(r.skip(10), 1);
    EXPECT_EQ(r.pos(), 10);
    EXPECT_EQ(r.skip(0), 1);
    EXPECT_EQ(r.skip(1), 0);
    EXPECT_EQ(r.pos(), 10);

    // Seven bytes remain behind position 3, so 8 is refused and 7 accepted. INT32_MAX is the case
    // where adding the distance to the position would overflow a signed 32-bit number.
    r.seek(3);
    EXPECT_EQ(r.skip(8), 0);
    EXPECT_EQ(r.skip(-1), 0);
    EXPECT_EQ(r.skip(INT32_MAX), 0);
    EXPECT_EQ(r.pos(), 3);
    EXPECT_EQ(r.skip(7), 1);
    EXPECT_EQ(r.pos(), 10);

    // A negative target is ignored and the position kept, while one past the end is taken as it
    // is. From there even skip(0) fails, unlike at the exact end.
    r.seek(-5);
    EXPECT_EQ(r.pos(), 10);
    r.seek(INT32_MAX);
    EXPECT_EQ(r.pos(), INT32_MAX);
    EXPECT_EQ(r.skip(0), 0);
    EXPECT_TRUE(r.log.empty());
    // Past the end the primitives fail.
    EXPECT_EQ(r.getbyte(), -1);
    EXPECT_EQ(r.joined(), "error unexpected end of file");
}

TEST(Reader, GoesToATrackWithoutCallingAnything)
{
    // A header of 10 bytes, then tracks at 18, 30 and 45.
    const Bytes b = chunk("MThd", hex("00 01 00 03 00 60  00 00 00 00")) + mtrk(endtrack()) +
                    mtrk(hex("00 C0 05") + endtrack()) + mtrk(endtrack());
    Song song(b);
    Probe r(nullptr, song.file());
    r.recordpercent = false;
    // The order matters. Going to 2 after 3 shows that the search does not depend on moving
    // forward, and the failures in between must not spoil it. Track 2 comes last so that the
    // reader stands at 30 for the readtrack() below.
    struct Case {
        int16_t n;
        int32_t pos;
    } cases[] = {{1, 18}, {3, 45}, {4, -1}, {0, -1}, {-1, -1}, {2, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(r.gototrack(c.n), c.pos);
        if (c.pos >= 0) {
            EXPECT_EQ(r.pos(), c.pos);
        }
    }
    EXPECT_TRUE(r.log.empty());

    // Positioned at track 2, readtrack reads that track alone.
    EXPECT_EQ(r.readtrack(2), 1);
    EXPECT_EQ(r.joined(), lines({"trackstart 2 7 0", "time 0", "program 0 5", "time 0", "endoftrack",
                                 "trackend 2"}));
    EXPECT_EQ(r.pos(), 45);
}

TEST(Reader, FindsNoTrackBehindAForeignChunkOrWithoutAHeader)
{
    // gototrack() has to step over each chunk before the one it wants, so the foreign chunk in the
    // place of track 1 makes track 2 unreachable. Where read() would report an error, it only
    // returns -1.
    const Bytes foreign = mthd(1, 2, 96) + chunk("XFIH", Bytes()) + mtrk(endtrack());
    const Bytes noheader = mtrk(endtrack());
    struct Case {
        const char* what;
        Bytes bytes;
        int16_t n;
    } cases[] = {{"foreign", foreign, 2}, {"no header", noheader, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song(c.bytes);
        Probe r(nullptr, song.file());
        EXPECT_EQ(r.gototrack(c.n), -1);
        EXPECT_TRUE(r.log.empty());
    }
}

// ---------------------------------------------------------------------------
// Hostile and truncated files

TEST(Reader, EndsPromptlyWhenALengthPointsFarPastTheEnd)
{
    // As a signed number 0xFFFFFFF8 is -8, and trackstart passes it on like that. For the walk it
    // still counts as a huge length, so the reader does not step backwards and read the same bytes
    // again.
    const Bytes hugetrack = text("MTrk") + be32(0xFFFFFFF8) + endtrack();
    const Bytes hugeheader = text("MThd") + be32(0xFFFFFFF8) + hex("00 01 00 01 00 60");
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t mode;
        // In the decoded case the track's end is held at INT32_MAX. The end-of-track event stops
        // at offset 26, and 2147483647 - 26 gives the 2147483621 bytes of garbage. The declared
        // end is not yet reached, so the loop tries one more delta time: that fails with the usual
        // two errors and yields the 0 of the last "time 0".
        std::string log;
    } cases[] = {
        {"track, skipped", mthd(1, 2, 96) + hugetrack + mtrk(endtrack()), SKIP,
         lines({"header 1 2 96", "trackstart 1 -8 -1", "trackend 1", "error unexpected end of file",
                "error missing midi track MTrk"})},
        {"track, decoded", mthd(1, 1, 96) + hugetrack, DECODE,
         lines({"header 1 1 96", "trackstart 1 -8 -1", "time 0",
                "warning 2147483621 bytes garbage at end of track 1", "endoftrack",
                "error unexpected end of file", "error unexpected end of file", "time 0"})},
        {"header, skipped", hugeheader + mtrk(endtrack()), SKIP,
         lines({"header 1 1 96", "error unexpected end of file", "error missing midi track MTrk"})},
        {"header, decoded", hugeheader + mtrk(endtrack()), DECODE,
         lines({"header 1 1 96", "error unexpected end of file", "error missing midi track MTrk"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = readsong(c.bytes, c.mode);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.log, c.log);
    }

    // The step over the huge track stops at the largest position, past the
    // end, where the next tag cannot be read.
    Song song(mthd(1, 3, 96) + hugetrack + mtrk(endtrack()));
    // gototrack(2) returns the computed position without needing a tag there, so it succeeds with
    // INT32_MAX, and the failure shows only when the track is read. Going to track 3 needs the
    // length of track 2 and therefore gives -1.
    Probe r(nullptr, song.file());
    EXPECT_EQ(r.gototrack(1), 14);
    EXPECT_EQ(r.gototrack(2), INT32_MAX);
    r.log.clear();
    EXPECT_EQ(r.readtrack(2), 0);
    EXPECT_EQ(r.joined(), lines({"error unexpected end of file", "error missing midi track MTrk"}));
    EXPECT_EQ(r.gototrack(3), -1);
}

TEST(Reader, EndsAfterTheLastOf32767DeclaredTracks)
{
    // 32767 is the largest signed 16-bit track count. A counter of that type cannot go above it,
    // so a loop that waits for this would not end. With one track fewer than declared, the read
    // must fail on the missing one instead.
    for (int present : {32767, 32766}) {
        SCOPED_TRACE(present);
        Bytes b = mthd(1, 32767, 96);
        const Bytes empty = mtrk(Bytes());
        b.v.reserve(b.size() + present * empty.size());
        for (int i = 0; i < present; ++i)
            b += empty;
        Outcome o = readsong(b, SKIP, true);
        std::vector<std::string> log = split(o.log);
        int starts = 0;
        // The first 11 characters are "trackstart " with its space, and a match adds one.
        for (const std::string& line : log)
            starts += line.compare(0, 11, "trackstart ") == 0;
        EXPECT_EQ(starts, present);
        ASSERT_GE(log.size(), 3u);
        std::vector<std::string> tail(log.end() - 3, log.end());
        if (present == 32767) {
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(tail, split(lines({"trackend 32767", "percent 100", "endofread"})));
        } else {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(tail, split(lines({"trackend 32766", "error unexpected end of file",
                                         "error missing midi track MTrk"})));
        }
    }
}

namespace {

// An application whose error handler stops the read, reporting at the
// end of a chosen track.
class StopAtTrackEnd : public Recorder {
public:
    using Recorder::Recorder;
    // Tracks are numbered from 1, so the default of 0 reports nothing.
    int16_t at = 0;
    void trackend(int16_t t) override
    {
        Recorder::trackend(t);
        if (t == at)
            error("stop");
    }
};

}  // namespace

TEST(Reader, FailsWhenTheDataEndsInsideTheLastTrackLengthField)
{
    // Only two of the four length bytes exist, so the length reads as 0. The track is still
    // announced and closed with that length, but the end-of-file error is remembered: the read
    // returns 0 without percent 100 or endofread, even when the cut track is the last one.
    const Bytes cut = text("MTrk") + hex("00 00");
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t mode;
        std::string log;
    } cases[] = {
        {"skipped", mthd(1, 1, 96) + cut, SKIP,
         lines({"header 1 1 96", "error unexpected end of file", "trackstart 1 0 -1", "trackend 1"})},
        {"decoded", mthd(1, 1, 96) + cut, DECODE,
         lines({"header 1 1 96", "error unexpected end of file", "trackstart 1 0 -1", "trackend 1"})},
        {"of two", mthd(1, 2, 96) + mtrk(endtrack()) + cut, SKIP,
         lines({"header 1 2 96", "trackstart 1 4 -1", "trackend 1", "error unexpected end of file",
                "trackstart 2 0 -1", "trackend 2"})},
        // A cut in an earlier track stops the read before the next one.
        {"first of two", mthd(1, 2, 96) + cut, SKIP,
         lines({"header 1 2 96", "error unexpected end of file", "trackstart 1 0 -1", "trackend 1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = readsong(c.bytes, c.mode, true);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.log, c.log);
    }
}

TEST(Reader, FailsWhenAnApplicationStopsTheReadAtTheLastTrackEnd)
{
    Song song(kOneTrack);
    StopAtTrackEnd r(nullptr, song.file());
    // The error comes from the last callback belonging to a track, when no data is left to read.
    // The result must still be 0, so the stop has to be checked after the final track as well as
    // between tracks.
    r.stoponerror = true;
    r.at = 1;
    r.setmode(SKIP);
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.joined(), lines({"header 1 1 96", "trackstart 1 4 -1", "trackend 1", "error stop"}));
}

TEST(Reader, KeepsThePositionOfTheEventBeingDecodedWhenATrackIsCut)
{
    const Bytes b = mthd(1, 1, 96) + text("MTrk") + be32(8) + hex("00 90 3C 40  10 90 3C");
    Song song(b);
    Recorder r(nullptr, song.file());
    r.recordpercent = false;
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.joined(), lines({"header 1 1 96", "trackstart 1 8 0", "time 0", "noteon 0 60 64", "time 16",
                                 "error unexpected end of file"}));
    // The body starts at 22. The first note fills 22 to 25, the second delta time is at 26 and its
    // status byte at 27. The position is not moved on by the failed read of the data bytes, so an
    // error handler can name the broken event.
    EXPECT_EQ(r.eventpos(), 27);  // the second note's status byte

    Song whole(kOneTrack);
    Recorder ok(nullptr, whole.file());
    EXPECT_EQ(ok.read(), 1);
    // After a complete read the event position is the end of the data, 26 here, and no longer that
    // of an event.
    EXPECT_EQ(ok.eventpos(), int32_t(kOneTrack.size()));
}

// ---------------------------------------------------------------------------
// Progress

namespace {

// Keeps the progress lines in order and with their repeats, so a percentage reported twice would
// show up in the comparison.
std::vector<std::string> percents(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::string& line : split(log))
        if (line.compare(0, 8, "percent ") == 0)
            out.push_back(line);
    return out;
}

}  // namespace

TEST(Reader, ReportsEachWholePercentageOnceAcrossTracks)
{
    // The file is 2438 bytes long, so one percent is about 24 bytes. Notes are 4 bytes apart, and
    // the step from one track into the next is 12, so no percentage can be jumped over and all 101
    // values are due.
    Bytes notes;
    for (int i = 0; i < 300; ++i)
        notes += hex("00 90 3C 40");
    const Bytes b = mthd(1, 2, 96) + mtrk(notes + endtrack()) + mtrk(notes + endtrack());
    Outcome o = readsong(b, DECODE, true);
    ASSERT_EQ(o.result, 1);
    // The first event lies below 1%: reported all the same, as 0.
    std::vector<std::string> expected;
    for (int p = 0; p <= 100; ++p)
        expected.push_back("percent " + std::to_string(p));
    EXPECT_EQ(percents(o.log), expected);
}

TEST(Reader, ComputesTheProgressOfFilesBeyond21Megabytes)
{
    // One meta event too large for the window carries the read position
    // past 21474837, where the position times 100 leaves 32 bits.
    const uint32_t big = 22000000;
    // The meta event's data begins at 22 + 3 + 4 = 29, behind the delta time, status, type and a
    // four-byte length. The note after it is at 22000029 of 22000037 bytes, which rounds down to
    // 99. A product that wrapped in 32 bits would give a wrong or negative percentage there.
    const Bytes body = hex("00 FF 01") + varlen(big) + repeat(0x20, big) + hex("00 90 3C 40") + endtrack();
    const Bytes b = mthd(1, 1, 96) + mtrk(body);
    Outcome o = readsong(b, DECODE, true);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.log, lines({"header 1 1 96", "trackstart 1 22000015 -1", "percent 0", "time 0",
                            "largemeta 01 file 29 22000000", "percent 99", "time 0", "noteon 0 60 64",
                            "time 0", "endoftrack", "trackend 1", "percent 100", "endofread"}));
}

// A handler of large events that reads the event's bytes itself, through the
// file it is handed, and may leave the file's position where reading left it.
class BodyReader : public MidiReader {
public:
    using MidiReader::MidiReader;
    bool restore = false;
    int notes = 0;
    int large = 0;
    int32_t bytesread = 0;

    // The position is absolute in the song, so the handler seeks there itself. Without restore the
    // file is left behind the event's data, and the reader must not count on its own position
    // being kept.
    void take(FILE* f, int32_t pos, int32_t len)
    {
        ++large;
        const long saved = ftell(f);
        std::vector<uint8_t> body(static_cast<size_t>(len));
        if (fseek(f, pos, SEEK_SET) == 0)
            bytesread += static_cast<int32_t>(fread(body.data(), 1, body.size(), f));
        if (restore)
            fseek(f, saved, SEEK_SET);
    }
    void largesysex(FILE* f, int32_t pos, int32_t len) override { take(f, pos, len); }
    void largemeta(int16_t, FILE* f, int32_t pos, int32_t len) override { take(f, pos, len); }
    void rawlargeevent(int16_t, FILE* f, int32_t pos, int32_t len) override { take(f, pos, len); }
    void noteon(int16_t, int16_t, int16_t) override { ++notes; }
    void rawevent(int16_t status, int16_t, const uint8_t*) override
    {
        // Notes arrive here instead of in noteon() when they are asked for raw. Masking off the
        // channel bits lets both ways share one count.
        if ((status & 0xF0) == 0x90)
            ++notes;
    }
};

struct HandlerCase {
    const char* name;
    uint16_t mode;
    Bytes event;
};

TEST(Reader, GivesEveryEventAfterALargeEventWhoseHandlerMovedTheFile)
{
    // The 1023 bytes and the closing F7 make up the declared 1024. Together with the F0 that is
    // 1025 bytes, one more than the window.
    const Bytes sysex = hex("00 F0") + varlen(1024) + repeat(0x22, 1023) + hex("F7");
    const Bytes meta = hex("00 FF 01") + varlen(1100) + repeat('a', 1100);
    const HandlerCase cases[] = {
        {"largesysex", 0, sysex},
        {"largemeta", 0, meta},
        {"rawlargeevent of a sysex", RM_RAWSYSTEM, sysex},
        {"rawlargeevent of a meta event", RM_RAWSYSTEM, meta},
        {"rawlargeevent of a meta event, notes raw", RM_RAWSYSTEM | RM_RAWNOTES, meta},
    };
    // The notes take 1600 bytes, more than one 1024-byte window. The reader therefore has to fetch
    // more data after the handler has moved the file, and a wrong position would change the number
    // of notes.
    Bytes notes;
    for (int i = 0; i < 400; ++i)
        notes += hex("00 90 3C 40");
    auto check = [](BodyReader& r, uint16_t mode, bool restore, const std::string& what) {
        r.readmode = mode;
        r.restore = restore;
        EXPECT_EQ(r.read(), 1) << what;
        EXPECT_EQ(r.large, 1) << what;
        EXPECT_GE(r.bytesread, 1024) << what;
        EXPECT_EQ(r.notes, 400) << what;
    };
    for (const HandlerCase& c : cases) {
        const Bytes song = mthd(0, 1, 96) + mtrk(c.event + notes + endtrack());
        for (bool restore : {false, true}) {
            const std::string what = std::string(c.name) + (restore ? ", position restored" : ", position moved");
            Song file(song);
            BodyReader fromfile(nullptr, file.file());
            check(fromfile, c.mode, restore, what + ", from a file");
            // The handler does not distinguish the sources: reading from memory, it must also be
            // handed a usable file with the event's bytes at the given position, or the byte count
            // in the check falls short.
            BodyReader frommemory(MidiBytes{song.data(), song.size()});
            check(frommemory, c.mode, restore, what + ", from memory");
        }
    }
}

// Writes down, at each note, what the accessors tell.
class Watcher : public MidiReader {
public:
    using MidiReader::MidiReader;
    int16_t headerdivision = 0;
    std::vector<std::string> seen;
    void header(int16_t, int16_t, int16_t division) override { headerdivision = division; }
    void noteon(int16_t, int16_t, int16_t) override
    {
        // Adding no ticks must give back the clock's present value. If it does not, " clock?" is
        // appended and the comparison with the expected text fails.
        uint32_t ms, rest;
        addtime(0, ms, rest);
        seen.push_back(std::to_string(ticks()) + " " + std::to_string(abstime()) + " " +
                       std::to_string(mstime()) + "+" + std::to_string(msrest()) + "/" +
                       std::to_string(msdivisor()) + (ms == mstime() && rest == msrest() ? "" : " clock?"));
    }
};

TEST(Reader, TellsTheDivisionTicksAndPlayingTimeItHolds)
{
    // 96 ticks a beat: at the default 500000 us a beat, 96 ticks are 500 ms
    // and one tick 5 ms and 20000/96000; from tick 97 on, a second a beat.
    const Bytes song = mthd(0, 1, 96) +
                       mtrk(hex("00 90 3C 40   01 90 3E 40   5F FF 51 03 0F 42 40   30 90 40 40") + endtrack());
    Song file(song);
    Watcher w(nullptr, file.file());
    EXPECT_EQ(w.division(), 0);
    ASSERT_EQ(w.read(), 1);
    EXPECT_EQ(w.division(), 96);
    EXPECT_EQ(w.headerdivision, 96);
    EXPECT_EQ(w.msdivisor(), 96000u);
    // The clock counts ticks times microseconds a beat over 96 * 1000. One tick is 500000 / 96000,
    // which is 5 with 20000 left over. Tick 144 is 96 ticks at the old tempo and 48 at the new
    // one, 500 ms each. Applying the new tempo to the whole time would give 1500.
    ASSERT_EQ(w.seen.size(), 3u);
    EXPECT_EQ(w.seen[0], "0 0 0+0/96000");
    EXPECT_EQ(w.seen[1], "1 1 5+20000/96000");
    EXPECT_EQ(w.seen[2], "144 144 1000+0/96000");

    // A time-code division is negative as stored: 25 frames of 40 parts.
    const Bytes smpte = mthd(0, 1, 0xE728) + mtrk(endtrack());
    Watcher t(MidiBytes{smpte.data(), smpte.size()});
    t.read();
    EXPECT_EQ(t.division(), -6360);
    EXPECT_EQ(t.headerdivision, -6360);
}

TEST(Reader, CountsTicksPastTwoToTheThirtyFirstUnsigned)
{
    // A tempo of 1 us a beat never makes a pause too long; 130 of the
    // longest delta times below an unrealistic pause pass 2^31 ticks.
    Bytes events = hex("00 FF 51 03 00 00 01");
    for (int i = 0; i < 130; ++i)
        events += varlen(0xFFFFFF) + hex("90 3C 40");
    const Bytes song = mthd(0, 1, 96) + mtrk(events + endtrack());
    Watcher w(MidiBytes{song.data(), song.size()});
    ASSERT_EQ(w.read(), 1);
    ASSERT_EQ(w.seen.size(), 130u);
    // The sum is 2181037950, above 2^31. ticks() has to show it as it stands, while abstime()
    // shows the same bits as a signed number, -2113929346.
    const uint32_t last = 130u * 0xFFFFFFu;
    const std::string both = std::to_string(last) + " " + std::to_string(static_cast<int32_t>(last)) + " ";
    // Only the beginning is compared, as the milliseconds behind it are not the subject here. The
    // closing space in the expected text keeps a longer number from matching.
    EXPECT_EQ(w.seen.back().compare(0, both.size(), both), 0) << w.seen.back();
}
