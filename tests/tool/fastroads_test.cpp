// The fast roads of a run: the scan takes its channel messages in runs, and
// the copy writes the ones the writer would write as they stand as bytes.
// Both give what the decoding roads give, line for line, percentage for
// percentage and byte for byte, whatever in the song sends an event back to
// the decoding road.
#include <string>

#include <gtest/gtest.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songrun.h"

namespace {

// Every line and percentage a run hands on, in order.
struct Said : ReportSink {
    std::string all;
    void line(Stream stream, const std::string& text) override
    {
        all += stream == Stream::out ? "out: " : "err: ";
        all += text;
    }
    void percent(int16_t percent) override { all += std::to_string(percent) + "% "; }
};

struct Outcome {
    std::string said;
    Bytes copy;
    int status = 0;
    int dropped = 0;
    bool split = false;
    int64_t plain = 0;
};

Outcome run(const Bytes& song, const RunRequest& asked, bool fastroads)
{
    Said said;
    SongRun result{Reporter(said)};
    RunRequest request = asked;
    request.fastroads = fastroads;
    MidiBytesOut memory;
    CopyTarget target;
    target.memory = &memory;
    runsong(SongSource("song.mid", MidiBytes{song.data(), song.size()}), request, &target, result);
    Outcome o;
    o.said = said.all;
    o.copy = Bytes(std::vector<uint8_t>(memory.data, memory.data + memory.length));
    free(memory.data);
    o.status = result.status;
    o.dropped = result.trim.settingsdropped;
    o.split = result.trim.split;
    o.plain = result.trim.plainbytes;
    return o;
}

// n notes of a beat on channel 0 in the writer's own form, a beat after
// the events before: running status for the note-ons and the note-offs
// written as note-ons of velocity 0.
Bytes notes(int n)
{
    Bytes body = varlen(96) + hex("90 40 40") + varlen(96) + hex("40 00");
    for (int i = 1; i < n; ++i)
        body += hex("00 40 40") + varlen(96) + hex("40 00");
    return body;
}

// The same with every status byte written out: no event but the first is
// as the writer writes it.
Bytes explicitnotes(int n)
{
    Bytes body;
    for (int i = 0; i < n; ++i)
        body += varlen(96) + hex("90 40 40") + varlen(96) + hex("90 40 00");
    return body;
}

Bytes head(const Bytes& bytes, size_t n) { return Bytes(std::vector<uint8_t>(bytes.v.begin(), bytes.v.begin() + n)); }

// A track of body, a tail after it.
Bytes song(const Bytes& body, uint32_t tail = 192)
{
    return mthd(0, 1, 96) + mtrk(body + endtrack(tail));
}

struct Case {
    const char* name;
    Bytes song;
    bool road;  // whether the copy takes the plain road for some bytes
};

TEST(FastRoads, GiveTheDecodingRoadsLinesPercentagesAndCopyWhateverTheSongHolds)
{
    // A long run of notes crosses the reader's window of 1024 bytes many times.
    const Bytes many = notes(3000);
    // A tempo track and a track of notes, with a program change before the
    // start that a later track overrides: the chase drops a setting.
    const Bytes chase = mthd(1, 3, 96) + mtrk(hex("00 FF 51 03 07 A1 20") + endtrack()) +
                        mtrk(hex("00 C0 05") + hex("81 00 C0 06") + notes(40) + endtrack()) +
                        mtrk(hex("00 C0 07 60 C0 09") + notes(40) + endtrack());
    const Case cases[] = {
        {"notes in the writer's own form", song(notes(200)), true},
        {"notes across many windows", song(many), true},
        {"a note status repeated where the writer leaves it out",
         song(notes(50) + hex("00 90 41 40 00 90 41 00") + notes(50)), true},
        {"running status on a controller, which the writer writes out",
         song(notes(30) + hex("00 B0 07 64 10 0A 40 05 01 10") + notes(30)), true},
        {"a delta time longer than it needs to be", song(notes(30) + hex("80 10 90 42 40 81 00 42 00") + notes(30)),
         true},
        {"a data byte of 0x80 or more, which the reader warns about",
         song(notes(30) + hex("00 90 C2 40 10 90 42 00") + notes(30)), true},
        {"a delta of 2^24 ticks, an unrealistic pause that ends the track",
         song(notes(30) + hex("88 80 80 00 B0 07 10") + notes(30)), true},
        {"an hour's pause at a slow tempo, which ends the track",
         song(hex("00 FF 51 03 FF FF FF") + notes(30) + hex("87 FF FF 7F B0 07 10") + notes(30)), true},
        {"a tempo change among the notes, which moves the clock",
         song(notes(30) + hex("00 FF 51 03 0F 42 40") + notes(30) + hex("00 FF 51 03 03 D0 90") + notes(30)), true},
        {"meta events and system exclusive among the notes",
         song(notes(30) + hex("00 FF 01 03 61 62 63 00 F0 03 7E 7F F7 00 FF 7F 02 01 02") + notes(30)), true},
        {"a track chunk whose length ends inside a note",
         mthd(0, 1, 96) + hex("4D 54 72 6B") + be32(100) + notes(30), true},
        {"settings before the start that the chase leaves out", chase, true},
        {"a song cut short among its notes", head(song(notes(300)), 600), true},
        {"every status written out, as some writers do", song(explicitnotes(100)), false},
    };
    struct Asked {
        const char* name;
        RunRequest request;
    };
    std::vector<Asked> asked;
    asked.push_back({"both ends", RunRequest()});
    RunRequest start;
    start.trimend = false;
    asked.push_back({"the start only", start});
    RunRequest margin;
    margin.cut.keep(250);
    asked.push_back({"-margin 250", margin});
    RunRequest grid;
    grid.cut.grid = true;
    asked.push_back({"-grid", grid});
    RunRequest split;
    split.threads = 3;
    split.forcesplit = true;
    asked.push_back({"in parts on three threads", split});
    for (const Case& c : cases) {
        for (const Asked& a : asked) {
            SCOPED_TRACE(std::string(c.name) + ", " + a.name);
            const Outcome decoded = run(c.song, a.request, false);
            const Outcome fast = run(c.song, a.request, true);
            EXPECT_EQ(fast.said, decoded.said);
            EXPECT_EQ(tohex(fast.copy), tohex(decoded.copy));
            EXPECT_EQ(fast.status, decoded.status);
            EXPECT_EQ(fast.dropped, decoded.dropped);
            EXPECT_EQ(fast.split, decoded.split);
            EXPECT_EQ(decoded.plain, 0);
            if (c.road)
                EXPECT_GT(fast.plain, 0);
            else
                EXPECT_EQ(fast.plain, 0);
        }
    }
}

// The command line on files, read whole (up to 32 KiB) or through the
// reader's window: HUSHCUT_ROADS=decode in the environment turns the fast
// roads off, and nothing else changes.
TEST(FastRoads, AreTurnedOffByTheEnvironmentForTheSameOutputOfTheCommandLine)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    const std::string small = dir.put("small.mid", song(notes(200) + hex("00 B0 07 64 10 0A 40") + notes(200)));
    const std::string large = dir.put("large.mid", song(notes(8000)));
    for (const std::string& input : {small, large}) {
        for (const char* option : {"-both", "-start", "-margin"}) {
            SCOPED_TRACE(input + " " + option);
            std::vector<std::string> args = {"-threads", "1", option};
            if (std::string(option) == "-margin")
                args.push_back("250");
            std::vector<std::string> fast = {HUSHCUT_BIN};
            std::vector<std::string> decoded = {"/usr/bin/env", "HUSHCUT_ROADS=decode", HUSHCUT_BIN};
            for (const std::string& a : args) {
                fast.push_back(a);
                decoded.push_back(a);
            }
            const std::string output = dir.file("out.mid");
            fast.insert(fast.end(), {input, output});
            decoded.insert(decoded.end(), {input, output});
            const ToolRun d = runprogram(decoded);
            const Bytes bytes = readfile(output);
            const ToolRun f = runprogram(fast);
            EXPECT_EQ(f.status, 0);
            EXPECT_EQ(f.status, d.status);
            EXPECT_EQ(f.out, d.out);
            EXPECT_EQ(f.err, d.err);
            EXPECT_EQ(readfile(output), bytes);
            // The copy holds the song's notes a beat earlier, as a reader of
            // its own finds them.
            const Decoded original = decode(input);
            const Decoded copy = decode(output);
            ASSERT_TRUE(copy.ok) << copy.error;
            size_t notesfound = 0;
            for (size_t i = 0, j = 0; i < original.events.size() && j < copy.events.size(); ++i) {
                const Event& e = original.events[i];
                if (e.track != 1 || e.what.find("Note") == std::string::npos)
                    continue;
                while (j < copy.events.size() && copy.events[j].what.find("Note") == std::string::npos)
                    ++j;
                if (j == copy.events.size())
                    break;
                const long shift = std::string(option) == "-margin" ? 48 : 96;
                EXPECT_EQ(copy.events[j].tick, e.tick - shift) << e;
                EXPECT_EQ(copy.events[j].what, e.what);
                ++notesfound;
                ++j;
            }
            EXPECT_EQ(notesfound, input == small ? 800u : 16000u);
        }
    }
}

}  // namespace
