// The copier: a file read through it is written by the attached writer,
// header and extra header bytes included, with the channel map applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "keptreports.h"
#include "midibytes.h"
#include "recorder.h"
#include "tavro.h"

namespace {

// A copier that keeps its reports instead of printing them.
using Copier = KeepsReports<MidiCopier>;

// What one copy leaves behind. The members are plain values, so a test can still check them after
// copy() has destroyed the reader and the writer and closed both files.
struct Result {
    Bytes out;
    // The return value of read(): 1 when it went through to the end, 0 when the input broke off,
    // as in the tests with cut headers and tracks.
    int16_t read = 0;
    std::vector<std::string> reports;
};

// Copies the bytes through a copier set up as the test says.
Result copy(const Bytes& input, const std::function<void(Copier&)>& setup = {})
{
    // Runs one whole copy. The steps have a fixed order: attach the writer, let the test change
    // the channel map, read, finish the writer, and only then read the output back.
    Result r;
    FILE* in = openbytes(input);
    FILE* out = tmpfile();
    {
        // The writer is declared before the copier, so the copier, which keeps a pointer to it, is
        // destroyed first. The block ends both objects while the two files are still open.
        MidiWriter w(nullptr, out);
        Copier c(nullptr, in);
        c.attach(&w);
        // An empty std::function converts to false, and calling one would throw, so tests without
        // a setup skip this. Running it before read() makes the map hold from the first event on.
        if (setup)
            setup(c);
        r.read = c.read();
        r.reports = c.reports;
        // The result must be 1 after a failed read as well, so each damaged input also checks that
        // the writer can still complete what it was given.
        EXPECT_EQ(w.finish(), 1);
    }
    // Reading back waits until the writer is finished and destroyed; before that, bytes could
    // still be on their way to the file.
    r.out = readall(out);
    fclose(in);
    fclose(out);
    return r;
}

// The events of a file as the library's reader gives them, with their times.
std::string events(const Bytes& file)
{
    FILE* fp = openbytes(file);
    Recorder r(nullptr, fp);
    // Puts the running time in ticks in front of each event, as in "@48 channelprefix 0", so a
    // copy that shifts an event shows up even when the event itself is right.
    r.withtime = true;
    r.recordpercent = false;
    r.replaydefaults = true;
    r.read();
    std::string log = r.joined();
    fclose(fp);
    return log;
}

// True when the library's own reader gets through the file without a complaint. The search for
// "endofread" is needed as well: a log without errors or warnings could also come from a read that
// stopped early.
bool readsclean(const Bytes& file)
{
    const std::string log = events(file);
    return log.find("error") == std::string::npos && log.find("warning") == std::string::npos &&
           log.find("endofread") != std::string::npos;
}

std::string midicsv(const std::string& path)
{
    // Error output is merged into the text, so a complaint of the tool about only one of two files
    // makes their texts differ.
    return commandoutput("/usr/bin/midicsv '" + path + "' 2>&1");
}

// The letters a to z over and over, so a byte lost or doubled inside the text shifts what follows
// and the comparison fails. With one repeated byte, such damage would show only in the size.
// longtext(28) ends in "zab".
Bytes longtext(size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.v.push_back(uint8_t('a' + i % 26));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// The whole road

TEST(Copier, CopiesASongInTheWritersOwnFormByteForByte)
{
    // Every kind of event the copier forwards, written as the writer writes
    // it, so that the copy must equal the input; large events go through
    // the file handle.
    const Bytes bigtext = longtext(1500);
    // With its closing F7 this makes a body of 1301 bytes, which is why the song gives
    // varlen(1301) as its length.
    const Bytes bigsysex = repeat(0x11, 1300);
    // The bytes must already have the form the writer gives them. Notes leave out a repeated
    // status: "60 90 3C 64  00 40 5A" is two note-ons. Controllers repeat B0 each time. A release
    // with velocity 0 appears as a note-on after 90 ("3C 00") and stays a note-off after 80 ("3E
    // 00"). An event added here in another valid form would read the same but break the byte
    // comparison.
    const Bytes song =
        mthd(1, 2, 96) +
        mtrk(hex("00 FF 00 02 00 07        # sequence number\n"
                 "00 FF 03 05") + text("Intro") +
             hex("00 FF 51 03 07 A1 20     # tempo\n"
                 "00 FF 58 04 06 03 18 08  # time signature 6/8\n"
                 "00 FF 59 02 FE 01        # key signature\n"
                 "00 FF 54 05 22 03 04 05 06"
                 "00 FF 7F 03 01 02 03     # sequencer specific\n") +
             hex("00 FF 01") + varlen(1500) + bigtext + endtrack(384)) +
        mtrk(hex("00 FF 20 01 00  00 FF 21 01 01"
                 "00 F0 05 7E 7F 09 01 F7  # gm on\n"
                 "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7"
                 "00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7"
                 "00 F0 08 43 10 4C 00 00 7E 00 F7"
                 "00 F0 03 01 02 F7        # plain sysex\n"
                 "00 C0 05  00 B0 07 64  00 B0 00 01  00 B0 01 02  00 B0 02 03"
                 "00 B0 04 04  00 B0 05 05  00 B0 0A 40  00 B0 0B 41  00 B0 20 00"
                 "00 B0 40 7F  00 B0 5B 10  00 B0 5D 11  00 B0 60 00  00 B0 61 00"
                 "00 B0 64 01  00 B0 65 02  00 B0 06 05  00 B0 46 22"
                 "00 B0 65 00  00 B0 64 00  00 B0 06 0C  # pitch bend range\n"
                 "60 90 3C 64  00 40 5A  60 3C 00  00 80 40 40  00 3E 00"
                 "0A E0 64 40  05 D0 1E  00 A0 3C 14") +
             hex("00 F0") + varlen(1301) + bigsysex + hex("F7") + endtrack(7));
    Result r = copy(song);
    EXPECT_EQ(r.read, 1);
    EXPECT_TRUE(r.reports.empty());
    // The sizes are compared first because a failure here prints both numbers, while the
    // comparison below only says that the bytes differ.
    EXPECT_EQ(r.out.size(), song.size());
    EXPECT_TRUE(r.out == song);

    // System common and real-time messages, which midicsv does not take.
    const Bytes system = mthd(0, 1, 96) +
                         mtrk(hex("00 F2 10 01  00 F3 02  00 F6  00 F8  00 FA  00 FB  00 FC  00 FE") +
                              endtrack());
    EXPECT_TRUE(copy(system).out == system);

    // The library's checks above have already run by now. FAIL and GTEST_SKIP both return from the
    // test, so nothing below runs without the tool; in CI its absence counts as a failure and not
    // as a skip.
    if (access("/usr/bin/midicsv", X_OK) != 0) {
        if (getenv("CI"))
            FAIL() << "/usr/bin/midicsv is required when CI is set";
        GTEST_SKIP() << "midicsv is not installed";
    }
    TempDir dir;
    const std::string in = midicsv(dir.put("in.mid", song));
    // Makes sure the tool really listed the song. If it rejected both files with the same message,
    // the comparison below would hold without proving anything.
    EXPECT_NE(in.find("Note_on_c"), std::string::npos);
    EXPECT_TRUE(midicsv(dir.put("out.mid", r.out)) == in);
}

TEST(Copier, ReadsAndWritesNothingWithoutAWriter)
{
    const Bytes song = mthd(0, 1, 96) + mtrk(hex("00 90 3C 40  10 80 3C 40") + endtrack());
    FILE* in = openbytes(song);
    FILE* out = tmpfile();
    {
        MidiWriter w(nullptr, out);
        Copier c(nullptr, in);
        EXPECT_EQ(c.writer(), nullptr);
        // No raw or generic bits are set in a new copier, so it gets the events decoded.
        EXPECT_EQ(c.readmode, 0);
        EXPECT_EQ(c.read(), 1);
        c.attach(&w);
        EXPECT_EQ(c.writer(), &w);
        // Detaching before the second read() must keep this writer untouched, although it had been
        // attached. The length of 0 and the empty output file show it.
        c.detach();
        EXPECT_EQ(c.writer(), nullptr);
        EXPECT_EQ(c.read(), 1);
        EXPECT_TRUE(c.reports.empty());
        EXPECT_EQ(w.midilength(), 0);
    }
    EXPECT_EQ(readall(out).size(), 0u);
    fclose(in);
    fclose(out);
}

TEST(Copier, LeavesTheWriterToItsOwner)
{
    // The copier goes first; the writer completes the file afterwards.
    const Bytes song = mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + endtrack(5));
    FILE* in = openbytes(song);
    FILE* out = tmpfile();
    // Created with new so that it can outlive the copier's block and be destroyed at a chosen
    // point, before the output is read.
    MidiWriter* w = new MidiWriter(nullptr, out);
    {
        MidiCopier c(nullptr, in);
        c.attach(w);
        EXPECT_EQ(c.read(), 1);
    }
    // Uses the writer once more after the copier is gone. A delta of 0 adds no time, so the end of
    // track keeps its 5 ticks.
    w->time(0);
    // finish() is not called in this test, so completing the file is left to the destructor, and
    // the output can be compared only after it.
    delete w;
    EXPECT_EQ(readall(out), song);
    fclose(in);
    fclose(out);
}

// ---------------------------------------------------------------------------
// Header

TEST(Copier, CopiesTheHeaderWithItsExtraBytesAndTheTracksWritten)
{
    const Bytes track = mtrk(hex("00 90 3C 40  60 3C 00") + endtrack());
    struct Case {
        const char* what;
        Bytes input;
        Bytes output;
    };
    // Junk before the header is skipped without a report and is not copied, so the third output
    // begins directly with MThd.
    const Case cases[] = {
        {"length 6", mthd(2, 2, 0x7FFF) + track + track, mthd(2, 2, 0x7FFF) + track + track},
        {"length 10, four extra bytes",
         chunk("MThd", hex("00 01 00 01 01 E0  DE AD BE EF")) + track,
         chunk("MThd", hex("00 01 00 01 01 E0  DE AD BE EF")) + track},
        {"junk before the header", hex("00 11 22") + mthd(0, 1, 96) + track, mthd(0, 1, 96) + track},
    };
    for (const Case& c : cases) {
        Result r = copy(c.input);
        EXPECT_EQ(r.read, 1) << c.what;
        EXPECT_TRUE(r.reports.empty()) << c.what;
        EXPECT_EQ(tohex(r.out), tohex(c.output)) << c.what;
    }
    // The header chunk takes 8 bytes for its name and length and 10 for its data, so the track's
    // "MTrk" must stand at offset 18.
    EXPECT_EQ(tohex(copy(cases[1].input).out.data() + 18, 4), "4D 54 72 6B");
}

TEST(Copier, CopiesOnlyTheHeaderBytesThatExistAndSaysSo)
{
    // Declared lengths that run past the input: what exists is copied, the
    // length written counts it, and the reader reports the missing byte.
    for (uint32_t declared : {20u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // Nine bytes follow the length field: the six fixed ones and 01 02 03. The copy therefore
        // declares 9, and its track count becomes 0 because no track was written, although the
        // input announced one.
        const Bytes input = text("MThd") + be32(declared) + hex("00 00 00 01 00 60  01 02 03");
        Result r = copy(input);
        EXPECT_EQ(r.read, 0) << declared;
        EXPECT_EQ(r.reports, std::vector<std::string>{"error unexpected end of file"}) << declared;
        EXPECT_EQ(tohex(r.out), tohex(text("MThd") + be32(9) + hex("00 00 00 00 00 60  01 02 03")))
            << declared;
    }
    // Nothing beyond the six: the length stays 6.
    Result r = copy(text("MThd") + be32(8) + hex("00 00 00 01 00 60"));
    // Both bytes that the length of 8 promises beyond the six are missing, so the read fails just
    // the same, and there is nothing extra to count.
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(tohex(r.out), tohex(mthd(0, 0, 96)));
}

// ---------------------------------------------------------------------------
// Events

TEST(Copier, CopiesATrackNameWithoutItsKind)
{
    // The reader hands a text over with its type and a kind name such as "trackname". Only the
    // type, 03, may reach the file; the name is not part of the event.
    const Bytes song = mthd(0, 1, 96) + mtrk(hex("00 FF 03 04") + text("Lead") + endtrack());
    Result r = copy(song);
    EXPECT_TRUE(r.out == song);
}

TEST(Copier, DropsAChannelWithItsChannelPrefixAndKeepsTheOtherTimes)
{
    const Bytes song =
        mthd(1, 2, 96) +
        mtrk(hex("00 FF 20 01 09  00 C9 00  10 99 24 64  00 90 3C 40  10 99 24 00"
                 "10 FF 20 01 00  05 80 3C 40  00 B9 07 64") + endtrack(3)) +
        mtrk(hex("00 FF 20 01 09  20 99 26 64") + endtrack(4));
    // The delta of a dropped event must move on to the next one that is written. After the first
    // note come 10 ticks to the dropped note-off and 10 to the prefix, hence 20 (hex) in front of
    // the prefix. In the second track everything goes, and 20 + 4 gives the end of track its 24.
    Result r = copy(song, [](Copier& c) { c.dropchannel(9); });
    EXPECT_EQ(r.read, 1);
    EXPECT_EQ(tohex(r.out),
              tohex(mthd(1, 2, 96) +
                    mtrk(hex("10 90 3C 40  20 FF 20 01 00  05 80 3C 40") + endtrack(3)) +
                    mtrk(endtrack(0x24))));
    EXPECT_EQ(events(r.out),
              "header 1 2 96\ntrackstart 1 17 0\ntime 16\n@16 noteon 0 60 64\ntime 32\n"
              "@48 channelprefix 0\ntime 5\n@53 noteoff 0 60 64\ntime 3\n@56 endoftrack\n"
              "trackend 1\ntrackstart 2 4 -1\ntime 36\n@36 endoftrack\ntrackend 2\nendofread");

    // Mapped back, the channel returns.
    Result back = copy(song, [](Copier& c) {
        // A later setchannel() replaces the dropped entry, so the copy equals the input again,
        // prefixes included.
        c.dropchannel(9);
        c.setchannel(9, 9);
    });
    EXPECT_TRUE(back.out == song);
}

TEST(Copier, MovesAChannelOntoAnotherWithItsChannelPrefix)
{
    const Bytes song = mthd(0, 1, 96) +
                       mtrk(hex("00 FF 20 01 00  00 C0 05  00 91 40 40  00 90 3C 40"
                                "00 B0 07 64  00 E0 00 40  00 D0 10  00 A0 3C 10"
                                "00 B0 65 00  00 B0 64 00  00 B0 06 02  10 80 3C 40"
                                "00 FF 20 01 01  00 FF 20 01 40") +
                            endtrack());
    // The two note-ons now share channel 1, so the second loses its status byte: "00 90 3C 40"
    // becomes "00 3C 40". The prefix for channel 0 changes to 1, while those for 1 and 64 stay.
    Result r = copy(song, [](Copier& c) { c.setchannel(0, 1); });
    EXPECT_EQ(tohex(r.out),
              tohex(mthd(0, 1, 96) +
                    mtrk(hex("00 FF 20 01 01  00 C1 05  00 91 40 40  00 3C 40"
                             "00 B1 07 64  00 E1 00 40  00 D1 10  00 A1 3C 10"
                             "00 B1 65 00  00 B1 64 00  00 B1 06 02  10 81 3C 40"
                             "00 FF 20 01 01  00 FF 20 01 40") +
                         endtrack())));

    // A channel prefix above 15 has no entry in the map and passes as it is.
    Result dropped = copy(song, [](Copier& c) {
        for (int16_t ch = 0; ch < 16; ++ch)
            c.dropchannel(ch);
    });
    // The 10 ticks in front of the dropped note-off end up on the prefix for channel 64, the only
    // event left before the end of track.
    EXPECT_EQ(tohex(dropped.out), tohex(mthd(0, 1, 96) + mtrk(hex("10 FF 20 01 40") + endtrack())));
}

TEST(Copier, CopiesAPitchBendRangeAsThreeControllersAtTheirTimes)
{
    const Bytes song = mthd(0, 1, 96) +
                       mtrk(hex("30 B3 65 00  00 B3 64 00  00 B3 06 0C  10 93 3C 40") + endtrack());
    // The reader takes the three controllers as one operation. The copy must give the 30 (hex)
    // ticks to the first only and 0 to the others; otherwise the note behind them would come late.
    Result r = copy(song);
    EXPECT_TRUE(r.out == song);
    EXPECT_NE(events(r.out).find("@48 pitchbendrange 3 12"), std::string::npos);
}

TEST(Copier, KeepsTheStatusInFrontOfANoteWithAHighDataByte)
{
    // Under running status the note byte F8 would be read as a timing clock. The copy therefore
    // repeats 90 in front of it, and leaves it out again for the next note, 3E.
    const Bytes song = mthd(0, 1, 96) + mtrk(hex("00 90 3C 40  00 90 F8 40  00 90 3E 40") + endtrack());
    Result r = copy(song);
    EXPECT_EQ(r.reports, std::vector<std::string>{"warning invalid note value used"});
    EXPECT_EQ(tohex(r.out),
              tohex(mthd(0, 1, 96) + mtrk(hex("00 90 3C 40  00 90 F8 40  00 3E 40") + endtrack())));
}

// ---------------------------------------------------------------------------
// Damaged input

TEST(Copier, EndsEveryTrackWithOneEndOfTrackWhateverItsLengthField)
{
    struct Case {
        const char* what;
        Bytes track;
    };
    // Each length field makes this end of track unusual: FF FF 7F stands for 2097151 bytes that do
    // not exist, the second has five bytes, and 1500 bytes are more than the window holds. All
    // must come out as one end of track of length 0 that keeps its delta of 10.
    const Case cases[] = {
        {"length FF FF 7F at the end of the file", hex("00 90 3C 40  10 FF 2F FF FF 7F")},
        {"length FF FF FF FF 7F at the end of the file", hex("00 90 3C 40  10 FF 2F FF FF FF FF 7F")},
        {"a large end of track whose data exists",
         hex("00 90 3C 40  10 FF 2F") + varlen(1500) + repeat(0x55, 1500)},
    };
    for (const Case& c : cases) {
        Result r = copy(mthd(0, 1, 96) + mtrk(c.track));
        EXPECT_EQ(r.read, 1) << c.what;
        EXPECT_EQ(tohex(r.out), tohex(mthd(0, 1, 96) + mtrk(hex("00 90 3C 40  10 FF 2F 00")))) << c.what;
        EXPECT_TRUE(readsclean(r.out)) << c.what << "\n" << events(r.out);
    }
}

TEST(Copier, WritesTheLengthOfAMetaEventThatTheInputEndsInside)
{
    const Bytes body = longtext(1200);
    const Bytes song = mthd(0, 1, 96) + mtrk(hex("00 90 3C 40  10 FF 01") + varlen(3000) + body);
    Result r = copy(song);
    // The input declares 3000 bytes and holds 1200. The length written is 1200, since with 3000 a
    // reader would take the end of track behind the text as part of it.
    EXPECT_EQ(tohex(r.out), tohex(mthd(0, 1, 96) +
                                  mtrk(hex("00 90 3C 40  10 FF 01") + varlen(1200) + body + endtrack())));
    EXPECT_TRUE(readsclean(r.out)) << events(r.out);
}

TEST(Copier, LeavesAWellFormedFileWhenTheReadFailsInsideATrack)
{
    // The second track is cut inside a note; the copy keeps what came before.
    Bytes song = mthd(1, 2, 96) + mtrk(hex("00 90 3C 40  60 3C 00") + endtrack()) +
                 mtrk(hex("00 C0 05  20 90 3E 40  20 90 3E"));
    Result r = copy(song);
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.reports, std::vector<std::string>{"error unexpected end of file"});
    // The cut note had already given its delta of 20 (hex) but no velocity. The note is lost, its
    // time is not: the end of track takes the 20.
    EXPECT_EQ(tohex(r.out), tohex(mthd(1, 2, 96) + mtrk(hex("00 90 3C 40  60 3C 00") + endtrack()) +
                                  mtrk(hex("00 C0 05  20 90 3E 40") + endtrack(0x20))));
    EXPECT_TRUE(readsclean(r.out)) << events(r.out);
}

// ---------------------------------------------------------------------------
// Channel map preconditions

TEST(CopierDeathTest, StopsAChannelMapEntryOutOfRange)
{
    // One file serves all the copiers below. Each EXPECT_DEATH statement runs in a child process
    // that ends at the assertion, so the parent has only this file to close.
    FILE* in = openbytes(mthd(0, 0, 96));
    // The patterns leave the line number open, so code can move in the source without breaking the
    // test.
    const char* source = "Assertion failed: channel >= 0 && channel < 16, file TAVRO, line [0-9]+";
    const char* target = "Assertion failed: newchannel >= 0 && newchannel < 16, file TAVRO, line [0-9]+";
    EXPECT_DEATH({ MidiCopier c(nullptr, in); c.setchannel(16, 0); }, source);
    EXPECT_DEATH({ MidiCopier c(nullptr, in); c.setchannel(-1, 0); }, source);
    // The source channel is valid here, so it is the check of the new channel that must stop the
    // program.
    EXPECT_DEATH({ MidiCopier c(nullptr, in); c.setchannel(0, 16); }, target);
    EXPECT_DEATH({ MidiCopier c(nullptr, in); c.setchannel(0, -1); }, target);
    // dropchannel() has the same limit for its channel and stops with the same text as
    // setchannel().
    EXPECT_DEATH({ MidiCopier c(nullptr, in); c.dropchannel(16); }, source);
    fclose(in);
}
