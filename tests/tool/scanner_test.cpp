// The pause scanner's counting rules: which events move which of the five
// times, read from small files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "scanner.h"

namespace {

// Turns short MIDI byte sequences into temporary song files, runs PauseScanner over them and
// compares what it found with expected values. The builders join delta times and events into
// tracks, and tracks into songs. scan() reads such a song and returns the five times with the
// standard-output lines, while tempotracks() reads one and puts the scanner's record of tempo
// tracks into words. The tests of the starting state and of the channel check build a scanner
// without calling read().
struct Times {
    // The order is part of the contract: the tables fill this struct by position, and with five
    // fields of one type a swap would still compile.
    int32_t firstevent, lastevent, firstnote, lastnote, endtime;
    bool operator==(const Times& o) const
    {
        return firstevent == o.firstevent && lastevent == o.lastevent &&
               firstnote == o.firstnote && lastnote == o.lastnote && endtime == o.endtime;
    }
};

// gtest calls this when a comparison fails; the times come out in the order in which the tables
// write them.
std::ostream& operator<<(std::ostream& os, const Times& t)
{
    return os << "{" << t.firstevent << ", " << t.lastevent << ", " << t.firstnote << ", "
              << t.lastnote << ", " << t.endtime << "}";
}

struct Scan {
    Times times;
    std::string out;  // the scanner's lines for standard output
};

Scan scan(const Bytes& file)
{
    TempDir dir;
    std::string name = dir.put("song.mid", file);
    PauseScanner scanner(name.c_str());
    Reporter kept;
    scanner.reporter = &kept;
    // The result is dropped because a read that fails still leaves times to compare: the row with
    // the F4 byte expects those found before the damage.
    scanner.read();
    Scan s;
    // Lines reported for another stream are skipped, so an expected text has to hold just what
    // goes to standard output.
    for (const ReportLine& line : kept.lines())
        if (line.stream == Stream::out)
            s.out += line.text;
    s.times = {scanner.firstevent, scanner.lastevent, scanner.firstnote, scanner.lastnote,
               scanner.endtime};
    return s;
}

// The delta counts from the previous event of the same track, so ticks are running sums: on(96) +
// off(96) strikes at 96 and releases at 192. The velocity must not be 0, since a note-on with
// velocity 0 ends a note.
Bytes on(uint32_t delta, int note = 0x3C) { return varlen(delta) + Bytes{0x90, uint8_t(note), 0x40}; }
Bytes off(uint32_t delta, int note = 0x3C) { return varlen(delta) + Bytes{0x80, uint8_t(note), 0x40}; }
// 07 A1 20 is 500000 microseconds per quarter note, or 120 beats a minute.
Bytes tempo(uint32_t delta) { return varlen(delta) + hex("FF 51 03 07 A1 20"); }
Bytes volume(uint32_t delta) { return varlen(delta) + hex("B0 07 64"); }
// No end of track is added here; the caller's bytes must bring it, which lets a row put events
// after it or leave it out. The track count given to mthd() has to match the chunks that follow.
Bytes song(const Bytes& track) { return mthd(0, 1, 96) + mtrk(track); }
Bytes song(const Bytes& a, const Bytes& b) { return mthd(1, 2, 96) + mtrk(a) + mtrk(b); }
Bytes song(const Bytes& a, const Bytes& b, const Bytes& c)
{
    return mthd(1, 3, 96) + mtrk(a) + mtrk(b) + mtrk(c);
}

}  // namespace

TEST(PauseScanner, StartsWithNothingFound)
{
    PauseScanner scanner("/nonexistent/song.mid");
    EXPECT_EQ(scanner.readmode, 0x3E9);
    EXPECT_EQ((Times{scanner.firstevent, scanner.lastevent, scanner.firstnote, scanner.lastnote,
                     scanner.endtime}),
              (Times{-1, -1, -1, -1, -1}));
}

TEST(PauseScanner, CountsEventsNotesAndEndsAsTheRulesSay)
{
    // Note 200 is paired with note 72 of channel 1 because the two would share a slot in a flat
    // table of 128 notes per channel: 0 * 128 + 200 = 1 * 128 + 72. In the longer of those rows
    // the release at 288 is the last note, and the one of note 200 at 384 moves just the last
    // event and the end.
    const struct {
        const char* what;
        Bytes file;
        Times times;
        // The exact text, so an empty string also demands that no warning was given.
        std::string out;
    } rows[] = {
        {"tempo and controller at 0 before a note at 96",
         song(tempo(0) + volume(0) + on(96) + off(96) + endtrack(0)), {0, 192, 96, 192, 192}, ""},
        {"the same without the controller: a tempo is not an event",
         song(tempo(0) + on(96) + off(96) + endtrack(0)), {96, 192, 96, 192, 192}, ""},
        {"text, sysex and system messages are not events either",
         song(hex("00 FF 03 04 50 69 61 6E  # track name") +
              hex("00 F0 05 7E 7F 09 01 F7  # GM on") + hex("00 F8  # clock") + on(96) +
              off(96) + endtrack(0)),
         {96, 192, 96, 192, 192}, ""},
        {"program, pitch bend and pressure count as events",
         song(hex("00 C0 05") + hex("0A E0 00 40") + hex("0A D0 10") + hex("0A A0 3C 10") +
              endtrack(0)),
         {0, 30, -1, -1, 30}, ""},
        {"meta events without an operation of their own, and a bad key signature, count",
         song(hex("0A FF 7F 01 00  # sequencer specific") +
              hex("0A FF 59 02 08 00  # key signature out of range") + endtrack(5)),
         {10, 20, -1, -1, 25}, ""},
        {"a note-off of a note that never sounded is an event only",
         song(on(96) + off(96) + off(108, 0x40) + endtrack(0)), {96, 300, 96, 192, 300}, ""},
        {"a note-on with velocity 0 ends a sounding note",
         song(on(96) + hex("60 90 3C 00") + endtrack(10)), {96, 192, 96, 192, 202}, ""},
        {"a note-on without a note-off",
         song(on(96) + endtrack(100)), {96, 96, 96, 96, 196}, ""},
        {"a note switched on in track 2 and off in track 3",
         song(endtrack(0), on(96) + endtrack(0), off(192) + endtrack(0)),
         {96, 192, 96, 96, 192}, ""},
        {"tracks ending at different times",
         song(endtrack(500), on(0) + off(100) + endtrack(100)), {0, 100, 0, 100, 500}, ""},
        {"only end-of-track events", song(endtrack(0), endtrack(300)), {-1, -1, -1, -1, 300}, ""},
        {"no tracks", mthd(1, 0, 96), {-1, -1, -1, -1, -1}, ""},
        {"a read failing in track 2 keeps what came before",
         song(on(0) + off(100) + endtrack(0), hex("81 48 C0 05  # program at 200") + hex("10 F4"),
              on(0) + off(1000) + endtrack(0)),
         {0, 200, 0, 100, 200}, "Error: unexpected command byte F4\n"},
        {"events after an end of track are counted",
         song(on(0) + off(100) + endtrack(0) + volume(50)), {0, 150, 0, 100, 150},
         "Warning: 4 bytes garbage at end of track 1\n"},
        {"a delta of 0x1000000 ends the track before its event",
         song(on(0) + off(10) + volume(0x1000000) + endtrack(0), endtrack(20)),
         {0, 10, 0, 10, 20}, "Warning: Unrealistic large pause found\n"},
        {"an hour of pause ends the track after its event",
         song(on(0) + off(720000) + volume(10) + endtrack(0)), {0, 720000, 0, 720000, 720000},
         "Warning: Unrealistic large pause found\n"},
        {"a note above 127 counts at its note-on but keeps no flag",
         song(hex("60 90 C8 40  # note 200") + hex("60 91 48 40  # note 72, channel 1") +
              hex("60 81 48 40") + hex("60 80 C8 40") + endtrack(0)),
         {96, 384, 96, 288, 384},
         "Warning: invalid note value used\nWarning: invalid note value used\n"},
        {"a note above 127 does not stand for a note of another channel",
         song(hex("60 90 C8 40  # note 200") + hex("60 81 48 40  # note 72, channel 1") +
              endtrack(0)),
         {96, 192, 96, 96, 192}, "Warning: invalid note value used\n"},
    };
    for (const auto& row : rows) {
        // All rows fail at the same source lines, so the trace is what tells them apart.
        SCOPED_TRACE(row.what);
        Scan s = scan(row.file);
        EXPECT_EQ(s.times, row.times);
        EXPECT_EQ(s.out, row.out);
    }
}

TEST(PauseScanner, ForgetsSoundingNotesAtEachTrackStart)
{
    // Same channel and note in both tracks; the flag of track 1 must not
    // make track 2's late note-off a note.
    Scan s = scan(song(on(10) + endtrack(0), off(500) + endtrack(0)));
    // The note-off at 500 moves the last event and the end, but the last note stays at 10; a flag
    // kept from track 1 would make it 500.
    EXPECT_EQ(s.times, (Times{10, 500, 10, 10, 500}));
}

TEST(PauseScanner, ComparesTimesBeyond31BitsUnsigned)
{
    // 160 deltas of 0xFFFFFF ticks at a tick too short for the clock to stop
    // the track put the last note past 2^31 ticks.
    Bytes track = on(0);
    // 0xFFFFFF is the largest delta usable here: 0x1000000 ends a track before its event, as the
    // table above shows.
    for (int i = 0; i < 160; ++i)
        track += varlen(0xFFFFFF) + hex("B0 07 64");
    // The note struck at 0 sounds until here, so its release carries the last note to the same far
    // tick as the last event.
    track += off(0) + endtrack(0);
    // Built by hand because song() fixes 96 ticks per quarter note, and this case needs the
    // shorter tick of 960.
    Scan s = scan(mthd(0, 1, 960) + mtrk(track));
    const uint32_t last = 160u * 0xFFFFFFu;
    EXPECT_EQ(s.out, "");
    // 160 * 16777215 is 2684354400, which fits 32 unsigned bits but reads as -1610612896 when
    // signed. A signed comparison would stop advancing after the 128th delta, at 2147483520.
    EXPECT_EQ(s.times, (Times{0, int32_t(last), 0, int32_t(last), int32_t(last)}));
}

// Where the scan met tempo changes and time signatures, as the timeline's
// walk is told it: "owner 1", "several", "none"; then "paused" where a pause
// ended a track, and for a read stopped at damage the last track found and
// where its walk ends.
std::string tempotracks(const Bytes& file)
{
    TempDir dir;
    std::string name = dir.put("song.mid", file);
    PauseScanner scanner(name.c_str());
    Reporter kept;
    scanner.reporter = &kept;
    // As an argument, read() finishes before tempotracks() is entered, so the summary covers the
    // whole scan.
    const TempoTracks t = scanner.tempotracks(scanner.read() != 0);
    // "several" wins over an owner, and an owner of 0 means none, which works because tracks are
    // numbered from 1.
    std::string s = t.several ? "several" : t.owner ? "owner " + std::to_string(t.owner) : "none";
    if (t.paused)
        s += ", paused";
    if (t.damaged)
        s += ", damaged in " + std::to_string(t.lasttrack) + " up to " + std::to_string(t.lastend);
    // Checked last, so a summary without a scan behind it can match no row, whatever its other
    // fields say.
    return t.scanned ? s : "not scanned";
}

TEST(PauseScanner, RecordsWhichTracksHoldTheTempoChangesAndTimeSignatures)
{
    const Bytes meter = hex("00 FF 58 04 03 02 18 08");
    // Carries its own end of track, so notes + meter puts the time signature behind that end,
    // where it must still be recorded, while meter + notes puts it before the first note.
    const Bytes notes = on(10) + off(10) + endtrack(0);
    // Track 1's chunk is 8 + 19 bytes from 14 on; in the cut song track 2's
    // data starts at 49 and its second tempo change at 61.
    const Bytes conductor = tempo(0) + meter + endtrack(0);
    Bytes cut = song(conductor, tempo(0) + on(10) + tempo(5) + off(10) + endtrack(0));
    // The note-off and the end of track take 4 bytes each; dropping 6 leaves the note-off's delta
    // and command byte. The expected 62 is one past the start of the tempo change at 61.
    cut.v.resize(cut.size() - 6);  // inside the note-off
    Bytes missing = song(conductor, notes, notes);
    // The chunk is 8 + 12 bytes long, so a single byte of it remains while the header still
    // announces three tracks.
    missing.v.resize(missing.size() - 19);  // the third chunk
    const struct {
        const char* what;
        Bytes file;
        const char* found;
    } rows[] = {
        {"none at all", song(notes), "none"},
        {"a conductor track", song(conductor, notes), "owner 1"},
        {"a time signature after the notes", song(notes + meter), "owner 1"},
        {"only the second track", song(notes, tempo(20) + endtrack(0)), "owner 2"},
        {"a tempo in one track and a time signature in another", song(tempo(0) + endtrack(0), meter + notes),
         "several"},
        {"a time signature of 0/0 counts as one", song(conductor, hex("00 FF 58 04 00 00 18 08") + notes),
         "several"},
        {"an hour of pause", song(conductor, on(0) + off(720000) + endtrack(0)), "owner 1, paused"},
        {"a cut inside the second track after two tempo changes", cut, "several, damaged in 2 up to 62"},
        {"a missing third chunk", missing, "owner 1, damaged in 2 up to 0"},
        {"damage in the first track before any change", mthd(0, 1, 96) + mtrk(hex("00 F4") + conductor),
         "none, damaged in 1 up to 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(tempotracks(row.file), row.found);
    }
}

TEST(PauseScannerDeathTest, StopsTheProgramOnAChannelOutOfRange)
{
    PauseScanner scanner("/nonexistent/song.mid");
    // 16 and -1 lie just outside the range on either side. The statement runs in a child process,
    // so the scanner here survives for the second check. The caret demands that the message comes
    // first on standard error, and the line number is left open so that edits to the scanner don't
    // break the test.
    EXPECT_DEATH(scanner.noteon(16, 60, 64),
                 "^Assertion failed: channel >= 0 && channel <= 15, file HUSHCUT, line [0-9]+\n");
    EXPECT_DEATH(scanner.noteoff(-1, 60, 0),
                 "^Assertion failed: channel >= 0 && channel <= 15, file HUSHCUT, line [0-9]+\n");
}
