// The writer's frame: header and track chunks, the pending delta, the byte
// writers, copies out of another file, seeking, completion and write errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keptreports.h"
#include "midibytes.h"
#include "tavro.h"

namespace {

// A writer that keeps its reports.
using Probe = KeepsReports<MidiWriter>;

// A writer on an anonymous file; bytes() completes the file and reads it.
struct Sink {
    // Declared ahead of w because members are initialised in declaration order and w takes fp in
    // its constructor.
    FILE* fp = tmpfile();
    Probe w{nullptr, fp};

    // The body runs before w itself is destroyed, so the writer must be finished while fp is still
    // open. Its own destructor then comes after the fclose and has nothing left to write.
    ~Sink()
    {
        w.finish();
        fclose(fp);
    }
    // Call this last in a test: it completes the song, and events written after completion do not
    // reach the file.
    Bytes bytes()
    {
        w.finish();
        return readall(fp);
    }
};

// A zero delta followed by the end-of-track event, which completion adds to a track the test left
// open with no delta pending.
const Bytes kEnd = hex("00 FF 2F 00");

}  // namespace

// ---------------------------------------------------------------------------
// Header and track chunks

TEST(Writer, PatchesTheTrackCountAndTheTrackLengthAtDestruction)
{
    TempDir dir;
    std::string path = dir.file("out.mid");
    {
        MidiWriter w(path.c_str());
        ASSERT_NE(w.file(), nullptr);
        w.header(1, 0, 96);
        EXPECT_EQ(w.division(), 96);
        w.trackstart();
        w.noteon(0, 60, 100);
        EXPECT_EQ(w.ntracks(), 1);
    }
    // The track count was given as 0 and reads back as 1. The length 8 is four bytes of note on
    // plus four of end of track, and the inner scope has destroyed the writer before the file is
    // read.
    EXPECT_EQ(readfile(path), hex("4D 54 68 64 00 00 00 06  00 01  00 01  00 60"
                                  "4D 54 72 6B 00 00 00 08  00 90 3C 64  00 FF 2F 00"));
}

TEST(Writer, KeepsTheGivenTrackCountWhenNoTrackWasStarted)
{
    Sink s;
    s.w.header(0, 3, 480);
    EXPECT_EQ(s.bytes(), mthd(0, 3, 480));
}

TEST(Writer, ClosesATrackWithItsEndOfTrackAndLength)
{
    Sink s;
    s.w.header(1, 0, 96);
    s.w.trackstart();
    s.w.trackend();
    EXPECT_EQ(s.bytes(), mthd(1, 1, 96) + hex("4D 54 72 6B 00 00 00 04 00 FF 2F 00"));
}

TEST(Writer, CompletesTheOpenTrackBeforeStartingTheNext)
{
    Sink s;
    s.w.header(1, 0, 96);
    s.w.trackstart();
    s.w.time(7);
    s.w.program(0, 5);
    s.w.time(3);  // carried by the end of track the second trackstart adds
    s.w.trackstart();
    s.w.time(1);
    s.w.noteon(2, 64, 1);
    EXPECT_EQ(s.bytes(), mthd(1, 2, 96) + mtrk(hex("07 C0 05  03 FF 2F 00")) +
                             mtrk(hex("01 92 40 01") + kEnd));
}

TEST(Writer, WritesOneEndOfTrackWhenTheCallerEndedTheTrack)
{
    Sink s;
    s.w.header(0, 1, 96);
    s.w.trackstart();
    s.w.time(40);
    s.w.endoftrack();
    // This delta has no event left to carry it, so it vanishes. Only the 40 (0x28) before the
    // first end of track is in the file.
    s.w.time(5);
    s.w.endoftrack();  // the second one writes nothing
    s.w.trackend();
    s.w.trackend();
    EXPECT_EQ(s.bytes(), mthd(0, 1, 96) + mtrk(hex("28 FF 2F 00")));
}

TEST(Writer, WritesNothingForATrackEndBeforeTheFirstTrack)
{
    Sink s;
    s.w.trackend();
    s.w.endoftrack();
    // Nothing has been put yet, so a length of 0 shows that neither call left an end-of-track
    // event or a chunk behind.
    EXPECT_EQ(s.w.midilength(), 0);
    s.w.header(0, 1, 96);
    s.w.trackend();
    s.w.endoftrack();
    EXPECT_EQ(s.bytes(), mthd(0, 1, 96));
}

TEST(Writer, KeepsTrackLengthsRightAcrossManyWindows)
{
    // Long enough that the window is written back many times and the length
    // is patched behind it.
    Sink s;
    Bytes first;
    Bytes second;
    s.w.header(1, 0, 192);
    s.w.trackstart();
    for (int i = 0; i < 900; ++i) {
        s.w.time(1);
        s.w.control(3, 7, i & 0x7F);
        // The control status B3 is expected in every event, while the note ons of the next track
        // carry 90 only once and then rely on running status.
        first += hex("01 B3 07") + Bytes{uint8_t(i & 0x7F)};
    }
    s.w.trackstart();
    for (int i = 0; i < 700; ++i) {
        s.w.time(200);
        s.w.noteon(0, i & 0x7F, 1);
        // A delta of 200 is 1 * 128 + 72, hence the two bytes 81 48. The status 90 appears for i
        // == 0 only.
        second += hex("81 48") + (i ? Bytes{} : hex("90")) + Bytes{uint8_t(i & 0x7F), 1};
    }
    EXPECT_EQ(s.bytes(), mthd(1, 2, 192) + mtrk(first + kEnd) + mtrk(second + kEnd));
    EXPECT_TRUE(s.w.reports.empty());
}

// ---------------------------------------------------------------------------
// Pending delta

TEST(Writer, AddsUpDeltasUntilTheNextEventAndDropsThoseBeforeTheTrack)
{
    Sink s;
    s.w.header(0, 1, 96);
    s.w.time(5);
    s.w.trackstart();
    s.w.time(10);
    // Adds to the pending 10, so the note carries 30 (0x1E). The 5 given before trackstart is not
    // part of the sum.
    s.w.time(20);
    s.w.noteon(0, 60, 1);
    s.w.time(9);
    s.w.canceldelta();
    s.w.time(2);
    s.w.noteon(0, 61, 1);
    // The sum 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10, the delta expected
    // before note 62.
    s.w.time(0xFFFFFFF0u);
    s.w.time(0x20);  // wraps at 32 bits
    s.w.noteon(0, 62, 1);
    EXPECT_EQ(s.bytes(), mthd(0, 1, 96) + mtrk(hex("1E 90 3C 01  02 3D 01  10 3E 01") + kEnd));
}

TEST(Writer, WarnsOfAPauseAbove24BitsAndStillWritesIt)
{
    Sink s;
    s.w.header(0, 1, 96);
    s.w.trackstart();
    s.w.time(0xFFFFFF);
    EXPECT_TRUE(s.w.reports.empty());
    // Without this the next call would add to the 0xFFFFFF still pending, and the bytes below
    // would hold the sum instead of 0x1000000.
    s.w.canceldelta();
    s.w.time(0x1000000);
    EXPECT_EQ(s.w.reports, std::vector<std::string>{"warning generating unrealistic large pause"});
    s.w.noteon(0, 60, 1);
    EXPECT_EQ(s.bytes(), mthd(0, 1, 96) + mtrk(hex("88 80 80 00 90 3C 01") + kEnd));
}

TEST(Writer, PrintsTheLargePauseWarningOnStandardError)
{
    FILE* fp = tmpfile();
    {
        // A plain MidiWriter, since Probe overrides warning() and would store the text instead of
        // printing it.
        MidiWriter w(nullptr, fp);
        w.header(0, 1, 96);
        w.trackstart();
        testing::internal::CaptureStderr();
        w.time(0x1000000);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "warning: generating unrealistic large pause\n");
    }
    fclose(fp);
}

// ---------------------------------------------------------------------------
// Byte writers

TEST(Writer, WritesIntegersHighByteFirstAndVariableLengthQuantities)
{
    struct Case {
        uint32_t value;
        const char* bytes;
    };
    // Each byte holds seven bits, with the high bit set on all but the last: 0x80 is 1 * 128 + 0,
    // so 81 00. Four bytes carry 28 bits at most, so larger values lose their top bits: 0x10000000
    // keeps only zeros and 0xFFFFFFFF reads like 0x0FFFFFFF.
    const Case varlens[] = {
        {0, "00"},          {0x7F, "7F"},          {0x80, "81 00"},
        {0x3FFF, "FF 7F"},  {0x4000, "81 80 00"},  {0x1FFFFF, "FF FF 7F"},
        {0x200000, "81 80 80 00"}, {0x0FFFFFFF, "FF FF FF 7F"},
        {0x10000000, "80 80 80 00"}, {0xFFFFFFFF, "FF FF FF 7F"},
    };
    for (const Case& c : varlens) {
        Sink s;
        s.w.putvarlen(c.value);
        EXPECT_EQ(tohex(s.bytes()), tohex(hex(c.bytes))) << std::hex << c.value;
        // No track was started, so finishing appended no end of track and the position is still
        // just behind the quantity.
        EXPECT_EQ(s.w.tell(), int32_t(hex(c.bytes).size()));
    }

    Sink s;
    // Values wider than the field keep their low bytes: 0x1AB gives AB, and put24 below turns
    // 0x12345678 into 34 56 78.
    s.w.putbyte(0x1AB);
    s.w.put16(0xBEEF);
    s.w.put24(0x12345678);
    s.w.put32(0xCAFEF00D);
    const uint8_t block[] = {1, 2, 3};
    s.w.put(3, block);
    // A zero count and a null block both write nothing, so the expected bytes stop after 01 02 03.
    s.w.put(0, block);
    s.w.put(3, nullptr);
    EXPECT_EQ(s.bytes(), hex("AB  BE EF  34 56 78  CA FE F0 0D  01 02 03"));
}

TEST(Writer, OverwritesAtTheSeekPositionAndAllowsSeekingToTheEnd)
{
    Sink s;
    s.w.put32(0x11223344);
    s.w.seek(1);
    s.w.put16(0xAABB);
    EXPECT_EQ(s.w.tell(), 3);
    s.w.seek(s.w.midilength());
    s.w.putbyte(0x55);
    // Leaves the position at the start before completion, which must still keep all five bytes and
    // not cut the file at the current position.
    s.w.seek(0);
    EXPECT_EQ(s.bytes(), hex("11 AA BB 44 55"));
}

TEST(WriterDeathTest, StopsASeekPastTheEndOfTheData)
{
    // Four bytes are written, so 4 is the furthest valid position and 5 the first one refused. The
    // statement runs in a child process, and the pattern is matched against what that child prints
    // on standard error.
    EXPECT_DEATH(
        {
            MidiWriter w(nullptr, nullptr);
            w.put32(1);
            w.seek(5);
        },
        "^Assertion failed: pos >= 0 && pos <= midilength\\(\\), file TAVRO, line [0-9]+\n");
    EXPECT_DEATH(
        {
            MidiWriter w(nullptr, nullptr);
            w.seek(-1);
        },
        "Assertion failed: pos >= 0 && pos <= midilength\\(\\), file TAVRO");
}

// ---------------------------------------------------------------------------
// Copies out of another file

TEST(Writer, CopiesFromAFileInPiecesAndRestoresItsPosition)
{
    Bytes source;
    // The low byte of i * 13 repeats every 256 bytes. Adding i / 256 shifts each run by one, so a
    // piece copied from the wrong 256-byte run would not compare equal.
    for (int i = 0; i < 3000; ++i)
        source.v.push_back(uint8_t(i * 13 + i / 256));
    FILE* in = openbytes(source);
    // An arbitrary position away from 0, so that the ftell checks can tell a restored position
    // from a rewound one.
    ASSERT_EQ(fseek(in, 17, SEEK_SET), 0);

    Sink s;
    s.w.putbyte(0xEE);
    s.w.putfromfile(in, 100, 2500);
    EXPECT_EQ(ftell(in), 17);
    s.w.putfromfile(in, 2990, 50);  // the source ends after 10 bytes
    EXPECT_EQ(ftell(in), 17);
    // A start beyond the 3000 source bytes copies nothing, as does a null source on the next line.
    s.w.putfromfile(in, 5000, 10);
    s.w.putfromfile(nullptr, 0, 10);

    Bytes expected = hex("EE");
    expected.v.insert(expected.v.end(), source.v.begin() + 100, source.v.begin() + 2600);
    expected.v.insert(expected.v.end(), source.v.begin() + 2990, source.v.end());
    EXPECT_EQ(s.bytes(), expected);
    fclose(in);
}

// ---------------------------------------------------------------------------
// Completion and failures

TEST(Writer, FinishesTheFileOnceAndReportsSuccess)
{
    TempDir dir;
    std::string path = dir.file("out.mid");
    Bytes expected = mthd(1, 1, 96) + mtrk(hex("00 90 3C 64") + kEnd);
    {
        MidiWriter w(path.c_str());
        w.header(1, 0, 96);
        w.trackstart();
        w.noteon(0, 60, 100);
        EXPECT_EQ(w.finish(), 1);
        // Read while w still exists, so finish() itself must have brought every byte to the file,
        // without help from the destructor.
        EXPECT_EQ(readfile(path), expected);
        EXPECT_EQ(w.finish(), 1);
        // Writes after completion go nowhere.
        w.noteon(0, 61, 100);
    }
    EXPECT_EQ(readfile(path), expected);
}

TEST(Writer, ReportsAFullDiskAndFinishesWithFailure)
{
    // On Linux this device opens normally and fails each write with "no space left", so the
    // constructor succeeds and the error shows up only once bytes are written out.
    Probe w("/dev/full");
    ASSERT_NE(w.file(), nullptr);
    w.header(1, 0, 96);
    w.trackstart();
    for (int i = 0; i < 10; ++i)
        w.noteon(0, 60, 100);
    EXPECT_EQ(w.finish(), 0);
    ASSERT_FALSE(w.reports.empty());
    for (const std::string& r : w.reports)
        EXPECT_EQ(r, "error write error (maybe disk full)");
    // The failure is remembered: a second finish() does not turn into a success.
    EXPECT_EQ(w.finish(), 0);
}

// Runs body in a child process whose files may grow to limit bytes, with
// SIGXFSZ ignored so that a write past the limit fails (EFBIG) instead of
// ending the process. Returns body's result, or -1 when the child died.
int withfilelimit(rlim_t limit, const std::function<int()>& body)
{
    // Empties the buffers before the fork, so the child does not inherit pending output that it
    // could print a second time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit r = {limit, limit};
        signal(SIGXFSZ, SIG_IGN);
        // _exit leaves without exit handlers or the destructors of the test's own locals, which
        // belong to the parent. An exit status keeps only eight bits, so body should return 0 to
        // 255, and 99 is taken by a failed setrlimit.
        _exit(setrlimit(RLIMIT_FSIZE, &r) == 0 ? body() : 99);
    }
    int status = 0;
    // The order matters: status is meaningful only after waitpid has returned this child, and
    // WEXITSTATUS only when it exited by itself.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The bytes reach the file in blocks, so the write that fails may be the
// last one, made only by finish(): it is reported all the same, and finish()
// fails. A song of many blocks fails on the way and at the end.
TEST(Writer, ReportsAWriteBackPastAFileSizeLimitAndFinishesWithFailure)
{
    // With 100 notes the file would need 14 + 8 + 301 + 4 = 327 bytes: a delta, key and velocity
    // per note plus a single status byte. That is already past the limit of 200, yet small enough
    // to wait for finish().
    for (int notes : {100, 20000}) {
        SCOPED_TRACE(testing::Message() << notes << " notes");
        TempDir dir;
        const std::string path = dir.file("out.mid");
        const int result = withfilelimit(200, [&] {
            Probe w(path.c_str());
            w.header(0, 1, 96);
            w.trackstart();
            for (int i = 0; i < notes; ++i) {
                w.time(10);
                w.noteon(0, static_cast<int16_t>(i % 128), 100);
            }
            // Taken before finish(), to tell an error met during the song from one met only at
            // completion.
            const bool quiet = w.reports.empty();
            if (w.finish() != 0 || w.ioerror() != 1 || w.reports.empty())
                return 1;
            for (const std::string& r : w.reports)
                if (r != "error write error (maybe disk full)")
                    return 2;
            // A song that fits one block meets the limit only in finish().
            return notes == 100 && !quiet ? 3 : 0;
        });
        // The number names the failed check: 1 for finish(), ioerror() or a missing report, 2 for
        // a wrong text, 3 for an error that came too early, 99 or -1 for trouble with the child.
        EXPECT_EQ(result, 0);
        EXPECT_LE(readfile(path).size(), 200u);
    }
}

TEST(Writer, PrintsTheWriteErrorOnStandardErrorWhenDestroyedOnAFullDisk)
{
    testing::internal::CaptureStderr();
    {
        MidiWriter w("/dev/full");
        w.header(0, 1, 96);
        w.trackstart();
        w.noteon(0, 60, 100);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: write error (maybe disk full)\n");
}

TEST(Writer, CanBeDrivenAndDestroyedWhenItsFileCouldNotBeOpened)
{
    TempDir dir;
    std::string path = dir.file("missing/out.mid");
    {
        Probe w(path.c_str());
        EXPECT_EQ(w.file(), nullptr);
        w.header(1, 0, 96);
        for (int t = 0; t < 3; ++t) {
            w.trackstart();
            for (int i = 0; i < 50; ++i) {
                w.time(10);
                w.noteon(1, 60, 100);
                w.noteoff(1, 60, 0);
            }
        }
        EXPECT_EQ(w.ntracks(), 3);
        // With no file open no write can fail, so finish() returns 1. Success here does not mean
        // that a file exists; a caller has to look at file() for that.
        EXPECT_EQ(w.finish(), 1);
        EXPECT_TRUE(w.reports.empty());
    }
    EXPECT_EQ(readfile(path).size(), 0u);
}

TEST(Writer, WritesSongsOnSeveralThreadsAtOnceEachWithItsOwnBytes)
{
    // Each thread writes tempos and 32-bit values of its own; writers that
    // shared the bytes they assemble numbers in would mix them up.
    const int kThreads = 4;
    // Sized before the threads start and not resized afterwards, so each thread can fill its own
    // element without a lock.
    std::vector<Bytes> written(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &written] {
            FILE* fp = tmpfile();
            {
                MidiWriter w(nullptr, fp);
                w.header(0, 1, 96);
                w.trackstart();
                for (int i = 0; i < 20000; ++i) {
                    // Thread 1, for example, writes tempo bytes 22 22 22 and then 02 02 02 02, so
                    // a byte from another thread stands out.
                    w.tempo(0x111111u * static_cast<uint32_t>(t + 1));
                    w.put32(0x01010101u * static_cast<uint32_t>(t + 1));
                }
            }
            written[t] = readall(fp);
            fclose(fp);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const uint8_t v = static_cast<uint8_t>(t + 1);
        const Bytes one = hex("00 FF 51 03") + Bytes{uint8_t(0x11 * v), uint8_t(0x11 * v), uint8_t(0x11 * v)} +
                          Bytes{v, v, v, v};
        Bytes track;
        for (int i = 0; i < 20000; ++i)
            track += one;
        // The comparison is made inside EXPECT_TRUE, so a mismatch prints the thread number
        // instead of 220,000 bytes of track.
        EXPECT_TRUE(written[t] == mthd(0, 1, 96) + mtrk(track + endtrack())) << "thread " << t;
    }
}

TEST(Writer, NamesTheLibraryVersion)
{
    EXPECT_STREQ(MidiWriter::version(), "tavro v1.15 (Apr 04 1999)");
    EXPECT_STREQ(MidiWriter::version(), MidiReader::version());
}

// ---------------------------------------------------------------------------
// A file written in parts

TEST(Writer, WritesAFileInPartsThatJoinIntoTheFileWrittenInOnePiece)
{
    auto from = [](const Bytes& b, size_t start, size_t end) {
        Bytes r;
        r.v.assign(b.v.begin() + static_cast<long>(start), b.v.begin() + static_cast<long>(end));
        return r;
    };
    // Tracks of different lengths, one long enough to cross a block.
    auto track = [](MidiWriter& w, int notes) {
        w.trackstart();
        for (int i = 0; i < notes; ++i) {
            w.time(10);
            w.noteon(1, 60, 100);
            w.time(5);
            w.noteoff(1, 60, 0);
        }
        // Ends every track explicitly, so its end of track and length belong to the part that
        // wrote it.
        w.trackend();
    };
    Sink whole;
    whole.w.header(1, 0, 96);
    for (int notes : {3, 9000, 1, 20})
        track(whole.w, notes);
    const Bytes expected = whole.bytes();

    // The header and the first track, then two parts of the rest.
    Sink head;
    head.w.header(1, 0, 96);
    track(head.w, 3);
    // Brings the head's bytes out to the file without completing it. The test writes to the same
    // FILE behind them later, and the head must still accept parts.
    head.w.flush();
    Sink second;
    // The part's first byte lands at offset 5 of its own file; the third writer uses 100, so the
    // result is shown not to depend on the offset.
    second.w.startpart(5);
    track(second.w, 9000);
    Sink third;
    third.w.startpart(100);
    track(third.w, 1);
    track(third.w, 20);
    const Bytes a = second.bytes();
    const Bytes b = third.bytes();
    EXPECT_EQ(second.w.ntracks(), 1);
    EXPECT_EQ(third.w.ntracks(), 2);
    // A part leaves the bytes before its start unwritten.
    ASSERT_GT(a.size(), 5u);
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(from(a, 0, 5), Bytes({0, 0, 0, 0, 0}));

    // Placed behind the head by other means, then taken in.
    const Bytes parts = from(a, 5, a.size()) + from(b, 100, b.size());
    // The parts must begin exactly where the head ends, because addpart is given only a track
    // count and a length, not a position.
    const int32_t at = head.w.midilength();
    ASSERT_EQ(fseek(head.fp, at, SEEK_SET), 0);
    ASSERT_EQ(fwrite(parts.data(), parts.size(), 1, head.fp), 1u);
    ASSERT_EQ(fflush(head.fp), 0);
    // The length leaves out the 5 bytes before the part's start, matching what was sliced into
    // parts.
    head.w.addpart(1, static_cast<int32_t>(a.size() - 5));
    head.w.addpart(2, static_cast<int32_t>(b.size() - 100));
    EXPECT_EQ(head.w.ntracks(), 4);
    EXPECT_EQ(head.w.midilength(), at + static_cast<int32_t>(parts.size()));
    EXPECT_EQ(head.w.tell(), head.w.midilength());
    // The header was given 0 tracks, so equality with the whole file also needs the count patched
    // to 1 + 1 + 2 = 4, including tracks this writer did not write.
    EXPECT_EQ(head.bytes(), expected);
}
