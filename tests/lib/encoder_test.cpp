// The writer's event operations: the bytes of every kind of event, running
// status, system exclusive framing, large events copied out of a file, and a
// written song as an independent reader decodes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "midibytes.h"
#include "tavro.h"

namespace {

// Writes one track through the operations given and returns the track's
// bytes after the chunk head: the events and the end of track.
Bytes track(const std::function<void(MidiWriter&)>& events)
{
    FILE* fp = tmpfile();
    Bytes b;
    {
        // The inner scope ends the writer before the bytes are read back. The handle outlives it
        // and is closed by this function.
        MidiWriter w(nullptr, fp);
        w.header(0, 1, 96);
        w.trackstart();
        events(w);
        w.trackend();
        EXPECT_EQ(w.finish(), 1);
    }
    b = readall(fp);
    fclose(fp);
    // 22 is the 14 bytes of the header chunk plus the 8 bytes of the track's name and length.
    // EXPECT_GE reports and goes on, so the erase below guards itself against a shorter result.
    EXPECT_GE(b.size(), 22u);
    b.v.erase(b.v.begin(), b.v.begin() + (b.size() < 22 ? b.size() : 22));
    return b;
}

// The closing F7 is needed by the case that passes length 0, where sysex runs on until it meets
// that byte.
const uint8_t kIdentity[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

bool haveprogram(const char* path) { return access(path, X_OK) == 0; }

// FAIL returns from this helper alone, so the caller goes on and has to leave the test itself.
// getenv asks whether CI is present, so a value of 0 counts as set.
void skipunlessci(const char* what)
{
    if (getenv("CI"))
        FAIL() << what << " is required when CI is set";
}


}  // namespace

// Each case gets a new writer from track, so running status and pending delta start afresh. The
// closing 00 FF 2F 00 comes from trackend unless the case has already written its end of track.
TEST(Encoder, WritesEachEventWithItsExactBytes)
{
    struct Case {
        const char* what;
        std::function<void(MidiWriter&)> events;
        const char* bytes;  // the track after its head, end of track included
    };
    const uint8_t body[] = {0x7E, 0x7F, 0x09, 0x01};
    // The first F7 stands at index 2, so 01 02 F7 is written with a length of 3 and the other
    // three bytes are dropped.
    const uint8_t cut[] = {0x01, 0x02, 0xF7, 0x03, 0x04, 0x05};
    // Without its F0 the body is empty, yet it still gains an F7 and so a length of 1.
    const uint8_t lone[] = {0xF0};
    const uint8_t unended[] = {0xF0, 0x11, 0x22};
    // The data of a raw 0xFF event starts with the meta type and length: here type 2F with no
    // data, and in the next array type 01 with the one byte 41.
    const uint8_t rawend[] = {0x2F, 0x00};
    const uint8_t rawtext[] = {0x01, 0x01, 0x41};
    const uint8_t note[] = {0x3C, 0x40};
    // F8 has its top bit set, so without a status before it a reader would take it for a status
    // byte itself. The writer has to repeat the 90 here, while the note after it can drop it
    // again.
    const uint8_t highnote[] = {0xF8, 0x40};
    const uint8_t words[] = {'h', 'i'};
    const Case cases[] = {
        {"repeated note-on drops its status",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteon(0, 62, 100); },
         "00 90 3C 64  00 3E 64  00 FF 2F 00"},
        {"note-off of velocity 0 after a note-on takes the note-on form",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteoff(0, 60, 0); },
         "00 90 3C 64  00 3C 00  00 FF 2F 00"},
        {"note-off with a velocity",
         [](MidiWriter& w) { w.noteoff(0, 60, 64); },
         "00 80 3C 40  00 FF 2F 00"},
        {"note-off of velocity 0 first in the track",
         [](MidiWriter& w) { w.noteoff(0, 60, 0); },
         "00 80 3C 00  00 FF 2F 00"},
        {"note-off of velocity 0 after a note-on of another channel",
         [](MidiWriter& w) { w.noteon(1, 60, 100); w.noteoff(0, 60, 0); },
         "00 91 3C 64  00 90 3C 00  00 FF 2F 00"},
        {"repeated true note-off drops its status",
         [](MidiWriter& w) { w.noteoff(2, 60, 1); w.noteoff(2, 61, 0); },
         "00 82 3C 01  00 3D 00  00 FF 2F 00"},
        {"controllers repeat their status",
         [](MidiWriter& w) { w.control(0, 7, 100); w.control(0, 10, 64); },
         "00 B0 07 64  00 B0 0A 40  00 FF 2F 00"},
        {"a meta event between two note-ons",
         [](MidiWriter& w) { w.noteon(0, 60, 1); w.port(2); w.noteon(0, 60, 0); },
         "00 90 3C 01  00 FF 21 01 02  00 90 3C 00  00 FF 2F 00"},
        {"a note with a high first data byte keeps its status",
         [](MidiWriter& w) { w.noteon(0, 0x3C, 0x40); w.noteon(0, 0xF8, 0x40); w.noteon(0, 0x3C, 0); },
         "00 90 3C 40  00 90 F8 40  00 3C 00  00 FF 2F 00"},
        {"a raw note with a high first data byte keeps its status",
         [&](MidiWriter& w) { w.rawevent(0x90, 2, note); w.rawevent(0x90, 2, highnote); w.rawevent(0x90, 2, note); },
         "00 90 3C 40  00 90 F8 40  00 3C 40  00 FF 2F 00"},
        {"other channel messages",
         [](MidiWriter& w) {
             w.polyaftertouch(3, 60, 20);
             w.program(4, 5);
             w.channelpressure(5, 6);
             // 8192 is the middle of the 14-bit range: its low seven bits are 0 and its high seven
             // are 0x40, written low half first as 00 40. The two ends of the range give 7F 7F and
             // 00 00.
             w.pitchbend(0, 8192);
             w.pitchbend(15, 16383);
             w.pitchbend(1, 0);
         },
         "00 A3 3C 14  00 C4 05  00 D5 06  00 E0 00 40  00 EF 7F 7F  00 E1 00 00  00 FF 2F 00"},
        {"controller operations",
         [](MidiWriter& w) {
             // The values count from 1 to 17 in call order, so a wrong controller number is easy
             // to place. Controllers do not use running status: B1 is expected again on each event
             // although the channel stays the same.
             w.bank(1, 1); w.modulation(1, 2); w.breath(1, 3); w.foot(1, 4);
             w.portamento(1, 5); w.dataentry(1, 6); w.volume(1, 7); w.pan(1, 8);
             w.expression(1, 9); w.banklsb(1, 10); w.sustain(1, 11); w.reverb(1, 12);
             w.chorus(1, 13); w.dataincrement(1, 14); w.datadecrement(1, 15);
             w.rpnlsb(1, 16); w.rpnmsb(1, 17);
         },
         "00 B1 00 01  00 B1 01 02  00 B1 02 03  00 B1 04 04  00 B1 05 05  00 B1 06 06"
         "00 B1 07 07  00 B1 0A 08  00 B1 0B 09  00 B1 20 0A  00 B1 40 0B  00 B1 5B 0C"
         "00 B1 5D 0D  00 B1 60 0E  00 B1 61 0F  00 B1 64 10  00 B1 65 11  00 FF 2F 00"},
        {"pitch bend range carries the pending delta on its first event",
         [](MidiWriter& w) { w.time(300); w.pitchbendrange(0, 2); },
         "82 2C B0 65 00  00 B0 64 00  00 B0 06 02  00 FF 2F 00"},
        {"system common and real-time messages",
         [](MidiWriter& w) {
             // The position is split into seven-bit halves: 129 is 1 * 128 + 1 and gives 01 01.
             // The messages of a single byte still take a delta of their own.
             w.songposition(16383); w.songposition(129); w.songselect(3); w.tunerequest();
             w.timingclock(); w.startsong(); w.continuesong(); w.stopsong(); w.activesensing();
         },
         "00 F2 7F 7F  00 F2 01 01  00 F3 03  00 F6  00 F8  00 FA  00 FB  00 FC  00 FE  00 FF 2F 00"},
        {"meta events with fixed fields",
         [](MidiWriter& w) {
             // The sequence number goes out high byte first, and port keeps the low byte of its
             // argument, so 0x101 gives 01.
             w.sequencenumber(0x1234); w.channelprefix(9); w.port(0x101);
             // 500000 is 0x07A120 and fills the three data bytes. A larger value loses its top
             // byte: 0x12345678 leaves 34 56 78.
             w.tempo(500000); w.tempo(0x12345678);
             // The first two arguments share one byte, with the first moved up five bits: 1 * 32 +
             // 2 is 0x22. Two arguments of 0xFF give FF.
             w.smpteoffset(1, 2, 3, 4, 5, 6); w.smpteoffset(0xFF, 0xFF, 0, 0, 0, 0);
             w.keysig(-3, 1);
         },
         "00 FF 00 02 12 34  00 FF 20 01 09  00 FF 21 01 01  00 FF 51 03 07 A1 20"
         "00 FF 51 03 34 56 78  00 FF 54 05 22 03 04 05 06  00 FF 54 05 FF 00 00 00 00"
         "00 FF 59 02 FD 01  00 FF 2F 00"},
        {"time signature denominators",
         [](MidiWriter& w) {
             // The denominator is stored as a power of two: 4 gives 2, 1 gives 0 and 256 gives 8.
             // The next line holds values that are not taken, 512, 0 and 6, and each comes out as
             // 2, as if it were 4.
             w.timesig(4, 4, 24, 8); w.timesig(3, 1, 24, 8); w.timesig(3, 256, 24, 8);
             w.timesig(3, 512, 24, 8); w.timesig(3, 0, 24, 8); w.timesig(3, 6, 24, 8);
         },
         "00 FF 58 04 04 02 18 08  00 FF 58 04 03 00 18 08  00 FF 58 04 03 08 18 08"
         "00 FF 58 04 03 02 18 08  00 FF 58 04 03 02 18 08  00 FF 58 04 03 02 18 08  00 FF 2F 00"},
        {"meta and text events with their length",
         [&](MidiWriter& w) { w.meta(0x7F, 2, words); w.text(3, 2, words); w.meta(0x06, 0, nullptr); },
         "00 FF 7F 02 68 69  00 FF 03 02 68 69  00 FF 06 00  00 FF 2F 00"},
        {"sysex with a leading F0 and a closing F7",
         [](MidiWriter& w) { w.sysex(6, kIdentity); },
         "00 F0 05 7E 7F 09 01 F7  00 FF 2F 00"},
        {"sysex without either gains the F7",
         [&](MidiWriter& w) { w.sysex(4, body); },
         "00 F0 05 7E 7F 09 01 F7  00 FF 2F 00"},
        {"sysex of length 0 runs to the first F7",
         [](MidiWriter& w) { w.sysex(0, kIdentity); },
         "00 F0 05 7E 7F 09 01 F7  00 FF 2F 00"},
        {"sysex is cut after its first F7",
         [&](MidiWriter& w) { w.sysex(6, cut); },
         "00 F0 03 01 02 F7  00 FF 2F 00"},
        {"sysex of a lone F0",
         [&](MidiWriter& w) { w.sysex(1, lone); },
         "00 F0 01 F7  00 FF 2F 00"},
        {"sysex with F0 but without F7",
         [&](MidiWriter& w) { w.sysex(3, unended); },
         "00 F0 03 11 22 F7  00 FF 2F 00"},
        {"a note after a sysex carries its status",
         [](MidiWriter& w) { w.noteon(0, 1, 1); w.gmon(); w.noteon(0, 2, 2); },
         "00 90 01 01  00 F0 05 7E 7F 09 01 F7  00 90 02 02  00 FF 2F 00"},
        {"the four stored bodies",
         [](MidiWriter& w) { w.gmon(); w.xgon(); w.gsreset(); w.gsexit(); },
         "00 F0 05 7E 7F 09 01 F7  00 F0 08 43 10 4C 00 00 7E 00 F7"
         "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7  00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7"
         "00 FF 2F 00"},
        {"a raw end of track writes nothing and keeps the delta",
         [&](MidiWriter& w) { w.time(5); w.rawevent(0xFF, 2, rawend); w.time(3); w.noteon(0, 1, 1); },
         "08 90 01 01  00 FF 2F 00"},
        {"a raw meta event and a raw sysex",
         [&](MidiWriter& w) { w.rawevent(0xFF, 3, rawtext); w.rawevent(0xF0, 6, kIdentity); w.rawevent(0xF6, 0, nullptr); },
         "00 FF 01 01 41  00 F0 05 7E 7F 09 01 F7  00 F6  00 FF 2F 00"},
        {"end of track twice",
         [](MidiWriter& w) { w.endoftrack(); w.endoftrack(); },
         "00 FF 2F 00"},
        {"a meta end of track after the end of track writes nothing",
         [](MidiWriter& w) { w.time(4); w.endoftrack(); w.time(6); w.meta(0x2F, 0, nullptr); },
         "04 FF 2F 00"},
        {"a meta end of track with data is the end of track without it",
         [&](MidiWriter& w) { w.time(4); w.meta(0x2F, 2, words); w.time(1); w.meta(0x2F, 0, nullptr); },
         "04 FF 2F 00"},
        {"events put as they stand leave their running status to the next",
         [](MidiWriter& w) {
             static const uint8_t notes[] = {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00};
             // The block brings its own deltas and may use running status inside, as 10 3C 00
             // does. The last argument tells the writer which status is in force at its end, which
             // lets the next note-on drop its 90.
             w.putevents(notes, sizeof notes, 0x90);
             w.noteon(0, 62, 100);
         },
         "00 90 3C 64  10 3C 00  00 3E 64  00 FF 2F 00"},
        {"events put as they stand under another status",
         [](MidiWriter& w) {
             static const uint8_t volume[] = {0x05, 0xB0, 0x07, 0x64};
             w.noteon(0, 60, 100);
             // If the writer still held the 90 of the first note after this block, the second note
             // would lose its status, and a reader would take 3E 64 for a controller event under
             // B0.
             w.putevents(volume, sizeof volume, 0xB0);
             w.noteon(0, 62, 100);
         },
         "00 90 3C 64  05 B0 07 64  00 90 3E 64  00 FF 2F 00"},
    };
    // Both sides pass through tohex, so a failure prints readable bytes and the spacing in the
    // table does not matter.
    for (const Case& c : cases)
        EXPECT_EQ(tohex(track(c.events)), tohex(hex(c.bytes))) << c.what;
}

TEST(Encoder, WritesEveryStatusByteWhileRunningStatusIsOff)
{
    // This setting is global and not part of a writer. It goes back to 1 as soon as the bytes are
    // in hand, or later tests in the same process would write without running status.
    runningstatus = 0;
    Bytes b = track([](MidiWriter& w) {
        w.noteon(0, 60, 100);
        w.noteon(0, 62, 100);
        // A velocity of 0 after a note-on still gives the note-on form, 90 3C 00: choosing that
        // form is separate from dropping the status byte.
        w.noteoff(0, 60, 0);
    });
    runningstatus = 1;
    EXPECT_EQ(tohex(b), tohex(hex("00 90 3C 64  00 90 3E 64  00 90 3C 00  00 FF 2F 00")));
}

TEST(Encoder, StartsEveryTrackWithItsStatusByte)
{
    FILE* fp = tmpfile();
    {
        MidiWriter w(nullptr, fp);
        // The track count of 0 is replaced by the time the writer is gone: the expected header
        // holds 2.
        w.header(1, 0, 96);
        w.trackstart();
        w.noteon(0, 60, 1);
        // Starting a track closes the one before it, end of track included. Running status must be
        // forgotten here too, so the same note-on carries its 90 again.
        w.trackstart();
        w.noteon(0, 60, 1);
    }
    EXPECT_EQ(readall(fp), mthd(1, 2, 96) + mtrk(hex("00 90 3C 01 00 FF 2F 00")) +
                               mtrk(hex("00 90 3C 01 00 FF 2F 00")));
    fclose(fp);
}

TEST(EncoderDeathTest, StopsAChannelOutOfRangeBeforeWritingAnything)
{
    // The pattern is matched against what the dying child process prints to stderr. The line
    // number is left open so that edits to the library do not break the test.
    const char* message = "Assertion failed: channel >= 0 && channel < 16, file TAVRO, line [0-9]+";
    // 16 and, below, -1 lie just outside the allowed 0 to 15. The writer has neither a path nor a
    // handle, so the check must be reached without a file.
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.noteon(16, 60, 1); }, message);
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.noteoff(-1, 60, 1); }, message);
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.volume(16, 1); }, message);
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.pitchbendrange(16, 2); }, message);
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.pitchbend(20, 0); }, message);
}

TEST(EncoderDeathTest, StopsAStatusByteBelow0x80)
{
    const uint8_t data[] = {1, 2};
    const char* message = "Assertion failed: code >= 0x80, file TAVRO, line [0-9]+";
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.rawevent(0x7F, 2, data); }, message);
    // As an int, 0x100 is above 0x80. That the same assertion is expected means the code is cut to
    // its low byte, 0, before it is compared.
    EXPECT_DEATH({ MidiWriter w(nullptr, nullptr); w.rawevent(0x100, 2, data); }, message);
}

// ---------------------------------------------------------------------------
// Large events, copied out of the reader's file

namespace {

// Nothing checks the range: from + count must not exceed the size of b.
Bytes part(const Bytes& b, size_t from, size_t count)
{
    Bytes p;
    p.v.assign(b.v.begin() + from, b.v.begin() + from + count);
    return p;
}

}  // namespace

TEST(Encoder, CopiesLargeEventsOutOfAFileWithLengthsThatAgreeWithTheBytes)
{
    Bytes payload;
    // The values run from 0 to 0x7A, so no payload byte can pass for an F0 or F7. Their period of
    // 123 shares no factor with 256, so a copy that skips or repeats a block of that size changes
    // the bytes.
    for (int i = 0; i < 2000; ++i)
        payload.v.push_back(uint8_t(i % 0x7B));
    // At 0 a sysex with F0 and F7; at 2004 a body without either, which the
    // file ends inside. Larger than the copy buffer and the window.
    const Bytes file = hex("F0") + payload + hex("F7 AA BB") + payload;
    // One byte of F0, 2000 of payload and the three bytes F7 AA BB come before the second body.
    // The file ends at 4004, 2000 bytes into it.
    const int32_t second = 2004;
    // Raw meta events: type, length and data.
    const Bytes raw = hex("01") + varlen(1500) + part(payload, 0, 1500) +  // at 0
                      hex("2F") + varlen(1200) + part(payload, 0, 1200) +  // at 1503
                      hex("05") + varlen(3000) + part(payload, 0, 1100);   // at 2706
    FILE* in = openbytes(file);
    FILE* rawin = openbytes(raw);
    // No case starts reading at offset 3, so a copy that does not restore the position shows up in
    // the ftell checks below.
    ASSERT_EQ(fseek(in, 3, SEEK_SET), 0);
    ASSERT_EQ(fseek(rawin, 3, SEEK_SET), 0);

    struct Case {
        const char* what;
        std::function<void(MidiWriter&)> events;
        Bytes bytes;
    };
    const Bytes end = hex("00 FF 2F 00");
    // Lengths passed in count the framing, lengths written do not count the F0 or the meta head: a
    // sysex of 2002 becomes 2001, and a raw meta event of 1 + 2 + 1500 becomes 1500. In the
    // largemeta end of track case the note still follows the end of track, and trackend adds no
    // second one.
    const Case cases[] = {
        {"a sysex with its F0 and F7", [&](MidiWriter& w) { w.largesysex(in, 0, 2002); },
         hex("00 F0") + varlen(2001) + payload + hex("F7") + end},
        {"a sysex cut after its first F7", [&](MidiWriter& w) { w.largesysex(in, 0, 4000); },
         hex("00 F0") + varlen(2001) + payload + hex("F7") + end},
        {"a sysex the file ends inside counts what exists and gains its F7",
         [&](MidiWriter& w) { w.largesysex(in, second, 3000); },
         hex("00 F0") + varlen(2001) + payload + hex("F7") + end},
        {"a sysex without F7 within its length",
         [&](MidiWriter& w) { w.largesysex(in, second, 1000); },
         hex("00 F0") + varlen(1001) + part(payload, 0, 1000) + hex("F7") + end},
        {"no sysex without a file or past its end, and the delta stays",
         [&](MidiWriter& w) {
             // Neither refused call uses up the pending delta, so 3 and 4 add up to the 07 before
             // the end of track. The second call starts at 4004, exactly the end of the file.
             w.time(3);
             w.largesysex(nullptr, 0, 10);
             w.largesysex(in, int32_t(file.size()), 10);
             w.time(4);
             w.endoftrack();
         },
         hex("07 FF 2F 00")},
        {"a meta event", [&](MidiWriter& w) { w.largemeta(0x7F, in, 1, 1500); },
         hex("00 FF 7F") + varlen(1500) + part(payload, 0, 1500) + end},
        {"a meta event the file ends inside counts what exists",
         [&](MidiWriter& w) { w.largemeta(0x01, in, second, 5000); },
         hex("00 FF 01") + varlen(2000) + payload + end},
        {"a meta end of track is the end of track without its data",
         [&](MidiWriter& w) { w.time(2); w.largemeta(0x2F, in, 1, 1500); w.noteon(0, 1, 1); },
         hex("02 FF 2F 00  00 90 01 01")},
        {"a raw sysex", [&](MidiWriter& w) { w.rawlargeevent(0xF0, in, 0, 2002); },
         hex("00 F0") + varlen(2001) + payload + hex("F7") + end},
        {"a raw meta event", [&](MidiWriter& w) { w.rawlargeevent(0xFF, rawin, 0, 1503); },
         hex("00 FF 01") + varlen(1500) + part(payload, 0, 1500) + end},
        {"a raw meta event the file ends inside counts what exists",
         [&](MidiWriter& w) { w.rawlargeevent(0xFF, rawin, 2706, 3003); },
         hex("00 FF 05") + varlen(1100) + part(payload, 0, 1100) + end},
        {"a raw end of track writes nothing and keeps the delta",
         [&](MidiWriter& w) { w.time(9); w.rawlargeevent(0xFF, rawin, 1503, 1203); },
         hex("09 FF 2F 00")},
        {"another raw status with the bytes as they are",
         [&](MidiWriter& w) { w.noteon(0, 1, 1); w.rawlargeevent(0x90, in, 1, 1100); },
         hex("00 90 01 01  00 90") + part(payload, 0, 1100) + end},
    };
    // The cases share both files and nothing seeks back between them, so each copy has to restore
    // the position for the following checks to hold.
    for (const Case& c : cases) {
        const Bytes b = track(c.events);
        // Size and content are compared apart, the content through EXPECT_TRUE, so a failure names
        // its case without printing thousands of bytes.
        EXPECT_EQ(b.size(), c.bytes.size()) << c.what;
        EXPECT_TRUE(b == c.bytes) << c.what;
        // The reader's file is left where it was.
        EXPECT_EQ(ftell(in), 3) << c.what;
        EXPECT_EQ(ftell(rawin), 3) << c.what;
    }
    fclose(in);
    fclose(rawin);
}

TEST(Encoder, CutsALargeSysexAfterItsFirstF7WhereverInTheBodyItFalls)
{
    // Bodies that end on either side of and at every multiple of 256 bytes
    // up to 1024, with bytes after their F7 that the copy must leave behind.
    const Bytes end = hex("00 FF 2F 00");
    for (size_t size : {1, 2, 255, 256, 257, 511, 512, 513, 767, 768, 769, 1024, 1025}) {
        Bytes body;
        // size includes the F7, so size - 1 fillers come before it and a size of 1 is the F7
        // alone. The fillers stay between 0x10 and 0x6F.
        for (size_t i = 0; i + 1 < size; ++i)
            body.v.push_back(uint8_t(0x10 + i % 0x60));
        body += hex("F7");
        // The extra bytes end in another F7, so a copy that ran to the last F7 instead of the
        // first would be four bytes too long.
        FILE* in = openbytes(body + hex("11 22 33 F7"));
        // The length asked for reaches 96 bytes past the end of the file, so it is the F7 and not
        // the count that must stop the copy.
        const Bytes b = track([&](MidiWriter& w) { w.largesysex(in, 0, int32_t(size) + 100); });
        // The written length counts the F7 but not the F0: size 256 gives 82 00, then 255 fillers
        // and the F7.
        EXPECT_TRUE(b == hex("00 F0") + varlen(uint32_t(size)) + body + end) << size << " bytes";
        fclose(in);
    }
}

// ---------------------------------------------------------------------------
// An independent reader

TEST(Encoder, WritesASongThatMidicsvDecodesIntoTheSameEvents)
{
    if (!haveprogram("/usr/bin/midicsv")) {
        // This has to come before GTEST_SKIP, which leaves the test. With CI set the missing
        // program is thus recorded as a failure, otherwise the test is just skipped.
        skipunlessci("/usr/bin/midicsv");
        GTEST_SKIP() << "midicsv is not installed";
    }
    TempDir dir;
    const std::string path = dir.file("song.mid");
    const std::string longtext(1500, 'x');
    // The two dots put the text at offset 2, the position given to largemeta below. Reading from
    // the start of the file instead would bring them into the decoded text.
    const Bytes source = text("..") + text(longtext);
    FILE* in = openbytes(source);
    {
        // The writer lives in its own scope because midicsv must not open the path before
        // destruction has completed the file.
        MidiWriter w(path.c_str());
        ASSERT_NE(w.file(), nullptr);
        w.header(1, 0, 96);

        w.trackstart();
        const char name[] = "Tempo map";
        // 9 is the length of the name without its terminating zero.
        w.text(3, 9, reinterpret_cast<const uint8_t*>(name));
        w.tempo(500000);
        w.timesig(3, 4, 24, 8);
        w.keysig(-2, 0);
        w.smpteoffset(1, 2, 3, 4, 5, 6);
        w.time(384);
        w.tempo(400000);
        // This delta belongs to the end of track and puts it at 384 + 100 = 484. The trackstart
        // that follows adds no second End_track.
        w.time(100);
        w.endoftrack();

        w.trackstart();
        w.channelprefix(0);
        w.port(1);
        w.program(0, 5);
        w.volume(0, 100);
        w.time(96);
        w.noteon(0, 60, 100);
        w.noteon(0, 64, 90);
        w.time(96);
        // The two note-offs are decoded differently at 192: velocity 0 right after a note-on of
        // the channel becomes a note-on, while velocity 64 needs a true note-off to keep its
        // value.
        w.noteoff(0, 60, 0);
        w.noteoff(0, 64, 64);
        w.time(10);
        // 8292 is 64 * 128 + 100, so its halves differ, and swapping them would decode as 12864.
        w.pitchbend(0, 8292);
        w.time(5);
        w.channelpressure(0, 30);
        w.polyaftertouch(0, 60, 20);
        w.time(20);
        w.gmon();
        w.largemeta(1, in, 2, 1500);
        w.time(1);
        // One call gives three controller events, 101, 100 and 6. The delta of 1 goes to the
        // first, so all three are listed at 228.
        w.pitchbendrange(0, 2);
        w.time(1000);
        w.noteon(9, 36, 127);
        w.time(1);
        w.noteoff(9, 36, 0);
        // trackend and the track count come with destruction
    }
    fclose(in);

    // midicsv lists absolute times that start again at 0 in each track, so these are running sums
    // of the time calls: 96, 192, 202, 207, 227, 228, 1228 and 1229 in the second track.
    const std::string expected =
        "0, 0, Header, 1, 2, 96\n"
        "1, 0, Start_track\n"
        "1, 0, Title_t, \"Tempo map\"\n"
        "1, 0, Tempo, 500000\n"
        "1, 0, Time_signature, 3, 2, 24, 8\n"
        "1, 0, Key_signature, -2, \"major\"\n"
        "1, 0, SMPTE_offset, 34, 3, 4, 5, 6\n"
        "1, 384, Tempo, 400000\n"
        "1, 484, End_track\n"
        "2, 0, Start_track\n"
        "2, 0, Channel_prefix, 0\n"
        "2, 0, MIDI_port, 1\n"
        "2, 0, Program_c, 0, 5\n"
        "2, 0, Control_c, 0, 7, 100\n"
        "2, 96, Note_on_c, 0, 60, 100\n"
        "2, 96, Note_on_c, 0, 64, 90\n"
        "2, 192, Note_on_c, 0, 60, 0\n"
        "2, 192, Note_off_c, 0, 64, 64\n"
        "2, 202, Pitch_bend_c, 0, 8292\n"
        "2, 207, Channel_aftertouch_c, 0, 30\n"
        "2, 207, Poly_aftertouch_c, 0, 60, 20\n"
        "2, 227, System_exclusive, 5, 126, 127, 9, 1, 247\n"
        "2, 227, Text_t, \"" + longtext + "\"\n"
        "2, 228, Control_c, 0, 101, 0\n"
        "2, 228, Control_c, 0, 100, 0\n"
        "2, 228, Control_c, 0, 6, 2\n"
        "2, 1228, Note_on_c, 9, 36, 127\n"
        "2, 1229, Note_on_c, 9, 36, 0\n"
        "2, 1229, End_track\n"
        "0, 0, End_of_file\n";
    // stderr is joined to the output, so a complaint from midicsv fails the comparison even if the
    // events are right.
    EXPECT_EQ(commandoutput("/usr/bin/midicsv '" + path + "' 2>&1"), expected);
}
