// Trimming like a musician: a margin of playing time kept at each cut, and
// cuts on bar lines. Every row goes through the real binary: the report's
// pause lines, the copy as another reader decodes it, and a copy of the copy.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

Bytes tempo(uint32_t delta, uint32_t usperbeat)
{
    return varlen(delta) + hex("FF 51 03") +
           Bytes{uint8_t(usperbeat >> 16), uint8_t(usperbeat >> 8), uint8_t(usperbeat)};
}

// A time signature numerator/2^power.
Bytes meter(uint32_t delta, uint8_t numerator, uint8_t power)
{
    return varlen(delta) + hex("FF 58 04") + Bytes{numerator, power, 24, 8};
}

Bytes note(uint32_t delta, uint32_t length, uint8_t key = 60)
{
    return varlen(delta) + Bytes{0x90, key, 0x50} + varlen(length) + Bytes{0x80, key, 0x40};
}

// Division 96: a 4/4 bar is 384 ticks. The conductor holds the meter, the
// second track the notes.
Bytes song(const Bytes& conductor, const Bytes& notes, uint32_t conductorend, uint32_t notesend)
{
    return mthd(1, 2, 96) + mtrk(conductor + endtrack(conductorend)) + mtrk(notes + endtrack(notesend));
}

// First note inside the third 4/4 bar (768..1152) at 900, last note ending
// at 1300, a controller at 1700, the song's end at 2000.
Bytes thirdbarsong()
{
    return song(tempo(0, 500000), note(900, 400) + varlen(400) + hex("B0 07 40"), 2000, 300);
}

struct Row {
    const char* what;
    Bytes song;
    std::vector<std::string> options;
    long reportstart, reportend;  // the window at both ends, which the report describes
    long start, end;              // the window the copy is cut to
};

std::vector<Row> rows()
{
    // The paused song: 120 bpm, the note from 96 to 768, the end at 960; a
    // tick lasts 1/192 s, so 100 ms are 19.2 ticks.
    const Bytes paused = pausedsong();
    // A lead-in at 60 bpm that speeds up to 240 bpm at 160, shortly before
    // the note at 192; the note ends at 288 and the tempo falls back to 60
    // at 300. 300 ms before the note: 139.2 (a naive 300 ms at the first
    // tempo would give 163); 300 ms after its end: 325.8.
    const Bytes speeding = song(tempo(0, 1000000) + tempo(160, 250000) + tempo(140, 1000000),
                                note(192, 96), 660, 672);
    // 3/4: bars of 288 ticks.
    const Bytes waltz = song(meter(0, 3, 2), note(700, 300), 1500, 500);
    // 6/8 bars of 288 ticks, then 4/4 from 700, inside the third bar, which
    // starts a new bar there: bar lines 0, 288, 576, 700, 1084, 1468.
    const Bytes changing = song(meter(0, 6, 3) + meter(700, 4, 2), note(1000, 100), 1300, 900);
    // First note on the third bar line, last note ending on the fifth.
    const Bytes online = song(Bytes(), note(768, 768), 2000, 464);
    // The last bar (400..768) would run past the song's end at 600.
    const Bytes shortbar = song(Bytes(), note(0, 400), 600, 200);
    // Format 2: each track its own map. The first note (track 2, 120 bpm) at
    // 96; the last note ends in track 1 (240 bpm) at 600.
    const Bytes separate = mthd(2, 2, 96) + mtrk(tempo(0, 250000) + note(192, 408) + endtrack(360)) +
                           mtrk(note(96, 200) + endtrack(664));
    return {
        {"a margin shorter than the pause", paused, {"-margin", "100"}, 76, 788, 76, 788},
        {"a margin longer than the pause", paused, {"-margin", "2000"}, 0, 960, 0, 960},
        {"a margin of 0", paused, {"-margin", "0"}, 96, 768, 96, 768},
        {"a tempo change inside the lead-in and the tail", speeding, {"-margin", "300"}, 139, 326, 139, 326},
        {"the grid on the third bar", thirdbarsong(), {"-grid"}, 768, 1536, 768, 1536},
        {"the grid in 3/4", waltz, {"-grid"}, 576, 1152, 576, 1152},
        {"the grid from 6/8 to 4/4", changing, {"-grid"}, 700, 1468, 700, 1468},
        {"the grid on a note on a bar line", online, {"-grid"}, 768, 1536, 768, 1536},
        {"the grid at an end before the last bar line", shortbar, {"-grid"}, 0, 600, 0, 600},
        {"the margin, then the grid", thirdbarsong(), {"-margin", "1000", "-grid"}, 384, 1536, 384, 1536},
        {"-start with a margin", paused, {"-start", "-margin", "100"}, 76, 788, 76, 900},
        {"-end with a margin", paused, {"-end", "-margin", "100"}, 76, 788, 0, 788},
        {"-start with the grid", thirdbarsong(), {"-grid", "-start"}, 768, 1536, 768, 1920},
        {"-end with the grid", thirdbarsong(), {"-grid", "-end"}, 768, 1536, 0, 1536},
        {"format 2 times each note in its own track", separate, {"-margin", "250"}, 48, 696, 48, 696},
    };
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The report without options, its pause lines and already-trimmed line
// replaced by those of the window.
std::string expectedreport(const std::string& plain, long start, long end)
{
    std::string out;
    long songend = 0;
    size_t at = 0;
    while (at < plain.size()) {
        size_t stop = plain.find('\n', at) + 1;
        std::string line = plain.substr(at, stop - at);
        at = stop;
        if (line.compare(0, 5, "pause") == 0 || line.find("already trimmed") != std::string::npos)
            continue;
        if (line.compare(0, 5, "end: ") == 0)
            songend = atol(line.c_str() + 5);
        out += line;
    }
    if (start > 0)
        out += "pause 0-" + std::to_string(start) + " could be trimmed.\n";
    if (end < songend)
        out += "pause " + std::to_string(end) + "-" + std::to_string(songend) + " could be trimmed.\n";
    if (start == 0 && end == songend)
        out += "in.mid is already trimmed.\n";
    return out;
}

}  // namespace

TEST(MusicalTrim, ReportsAndCutsEachRowsWindowAsAnotherReaderSeesIt)
{
    REQUIRE_INDEPENDENT_READER();
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        dir.put("in.mid", row.song);

        const ToolRun plain = runtool({"in.mid"}, {dir.path()});
        const ToolRun report = runtool(with(row.options, {"in.mid"}), {dir.path()});
        EXPECT_EQ(report.out, expectedreport(plain.out, row.reportstart, row.reportend));
        EXPECT_EQ(withoutprogress(report.err), "");
        EXPECT_EQ(report.status, 0);

        const ToolRun trim = runtool(with(row.options, {"in.mid", "out.mid"}), {dir.path()});
        const bool nothingcut = report.out.find("already trimmed") != std::string::npos;
        EXPECT_EQ(trim.out, std::string(nothingcut ? "in.mid is already trimmed.\n" : "") +
                                "output written to out.mid\n");
        EXPECT_EQ(withoutprogress(trim.err), "");
        EXPECT_EQ(trim.status, 0);

        const Decoded in = decode(dir.file("in.mid"));
        const Decoded out = decode(dir.file("out.mid"));
        ASSERT_TRUE(in.ok) << in.error;
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.events, moved(in.events, [&](long t) {
                      return std::min(std::max(t, row.start), row.end) - row.start;
                  }));

        // The copy of a copy made with the same options is the copy.
        const ToolRun again = runtool(with(row.options, {"out.mid", "again.mid"}), {dir.path()});
        EXPECT_EQ(again.status, 0);
        EXPECT_TRUE(readfile(dir.file("again.mid")) == readfile(dir.file("out.mid")));
    }
}

TEST(MusicalTrim, AMarginOfZeroAndAGridOnBarLinesCutExactlyAsNoOption)
{
    TempDir dir;
    dir.put("paused.mid", pausedsong());
    dir.put("online.mid", song(Bytes(), note(768, 768), 2000, 464));
    const struct {
        const char* song;
        std::vector<std::string> switches, options;
    } cases[] = {
        {"paused.mid", {}, {"-margin", "0"}},
        {"paused.mid", {"-start"}, {"-margin", "0"}},
        {"online.mid", {}, {"-grid"}},
        {"online.mid", {"-end"}, {"-margin", "0", "-grid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.song << " " << c.options[0]);
        const ToolRun plain = runtool(with(c.switches, {c.song, "plain.mid"}), {dir.path()});
        const ToolRun shaped = runtool(with(with(c.switches, c.options), {c.song, "plain.mid"}),
                                       {dir.path(), nullptr});
        EXPECT_EQ(shaped.out, plain.out);
        EXPECT_EQ(shaped.status, plain.status);
        const Bytes copy = readfile(dir.file("plain.mid"));
        runtool(with(c.switches, {c.song, "plain.mid"}), {dir.path()});
        EXPECT_TRUE(readfile(dir.file("plain.mid")) == copy);
        EXPECT_EQ(runtool(with(c.options, {c.song}), {dir.path()}).out, runtool({c.song}, {dir.path()}).out);
    }
}

// A damaged song keeps its bar lines by the time signatures read before the
// damage: here the notes' track holds 3/4 (bars of 288 ticks) and is cut
// inside a note-on, with a third track still to come.
TEST(MusicalTrim, PutsADamagedSongOnTheBarsOfTheTimeSignaturesReadBeforeTheDamage)
{
    TempDir dir;
    const Bytes notes = meter(0, 3, 2) + note(700, 100);
    dir.put("cut.mid", mthd(1, 3, 96) + mtrk(tempo(0, 500000) + endtrack(2000)) + text("MTrk") +
                           be32(uint32_t(notes.size() + 20)) + notes + hex("64 90 3C"));
    const ToolRun report = runtool({"-grid", "cut.mid"}, {dir.path()});
    EXPECT_NE(report.out.find("Error: unexpected end of file\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("pause 0-576 could be trimmed.\npause 864-2000 could be trimmed.\n"),
              std::string::npos)
        << report.out;
    const ToolRun json = runtool({"-json", "-grid", "cut.mid"}, {dir.path()});
    EXPECT_NE(json.out.find("\"window\": {\"start\": {\"tick\": 576, \"seconds\": 3}, "
                            "\"end\": {\"tick\": 864, \"seconds\": 4.5}}"),
              std::string::npos)
        << json.out;
}

TEST(MusicalTrim, RefusesAGridInATimeCodeDivisionWithoutWritingAnything)
{
    TempDir dir;
    // 25 frames of 40 ticks per second.
    dir.put("smpte.mid", mthd(0, 1, 0xE728) + mtrk(note(100, 100) + endtrack(500)));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-grid", "smpte.mid"}, {"-grid", "smpte.mid", "out.mid"},
          {"-margin", "50", "-grid", "-end", "smpte.mid", "out.mid"}}) {
        SCOPED_TRACE(args.back());
        const ToolRun run = runtool(args, {dir.path()});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(withoutprogress(run.err), "smpte.mid: no bars in a time-code division\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(exists(dir.file("out.mid")));
    }
    // The margin alone counts frames: 200 ms are 200 ticks.
    const ToolRun margin = runtool({"-margin", "200", "smpte.mid"}, {dir.path()});
    EXPECT_NE(margin.out.find("pause 400-700 could be trimmed.\n"), std::string::npos) << margin.out;
    EXPECT_EQ(margin.out.find("pause 0-"), std::string::npos) << margin.out;
}

TEST(MusicalTrim, RefusesAMarginThatIsNotAWholeNumberOfMillisecondsUpToAnHour)
{
    TempDir dir;
    const std::string usage = runtool({}).out;
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-margin", "2.5", "a.mid"}, "invalid value for -margin: 2.5\n"},
        {{"-margin", "quarter", "a.mid"}, "invalid value for -margin: quarter\n"},
        {{"-margin", "-5", "a.mid"}, "invalid value for -margin: -5\n"},
        {{"-margin", "", "a.mid"}, "invalid value for -margin: \n"},
        {{"-m", "3600001", "a.mid"}, "invalid value for -m: 3600001\n"},
        {{"-margin", "99999999999999999999", "a.mid"}, "invalid value for -margin: 99999999999999999999\n"},
        {{"-grid", "-margin"}, "missing value for -margin\n"},
        {{"-margin=250", "a.mid"}, "invalid option -margin=250\n"},
        {{"-m250", "a.mid"}, "invalid option -m250\n"},
        {{"-grid=1", "a.mid"}, "invalid option -grid=1\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.err);
        const ToolRun run = runtool(r.args, {dir.path()});
        EXPECT_EQ(run.out, usage);
        EXPECT_EQ(run.err, r.err);
        EXPECT_EQ(run.status, 1);
    }
    // The largest margin is an hour; the value is the next argument even
    // when it looks like a file name.
    dir.put("a.mid", pausedsong());
    EXPECT_EQ(runtool({"-margin", "3600000", "a.mid"}, {dir.path()}).status, 0);
    EXPECT_EQ(runtool({"-margin", "a.mid"}, {dir.path()}).err, "invalid value for -margin: a.mid\n");
}

// The many-files forms take the options alike: each copy is the one-song
// run's, a song that cannot have bars fails and the others go on, and the
// JSON report tells the window kept.
TEST(MusicalTrim, ShapesEverySongOfABatchAndTellsTheWindowInJson)
{
    TempDir dir;
    dir.put("paused.mid", pausedsong());
    dir.put("bars.mid", thirdbarsong());
    dir.put("smpte.mid", mthd(0, 1, 0xE728) + mtrk(note(100, 100) + endtrack(500)));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);

    const ToolRun one = runtool({"-margin", "100", "-grid", "bars.mid", "one.mid"}, {dir.path()});
    ASSERT_EQ(one.status, 0);
    const ToolRun batch =
        runtool({"-margin", "100", "-grid", "-out", "out", "smpte.mid", "bars.mid"}, {dir.path()});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.out, "bars.mid: output written to out/bars.mid\n");
    EXPECT_EQ(batch.err, "smpte.mid: no bars in a time-code division\n"
                         "2 songs: 1 trimmed, 0 already trimmed, 1 failed\n");
    EXPECT_TRUE(readfile(dir.file("out/bars.mid")) == readfile(dir.file("one.mid")));
    EXPECT_FALSE(exists(dir.file("out/smpte.mid")));

    // The report's window is both ends', the copy's the switches'. At 120
    // bpm and 96 ticks per beat a tick lasts 1/192 s.
    const struct {
        std::vector<std::string> args;
        std::string window, pauses;
    } rows[] = {
        {{"-json", "-margin", "100", "paused.mid"},
         "{\"start\": {\"tick\": 76, \"seconds\": 0.395833}, \"end\": {\"tick\": 788, \"seconds\": 4.104167}}",
         "[{\"start\": {\"tick\": 0, \"seconds\": 0}, \"end\": {\"tick\": 76, \"seconds\": 0.395833}}, "
         "{\"start\": {\"tick\": 788, \"seconds\": 4.104167}, \"end\": {\"tick\": 960, \"seconds\": 5}}]"},
        {{"-json", "-start", "-margin", "100", "-out", "out", "paused.mid"},
         "{\"start\": {\"tick\": 76, \"seconds\": 0.395833}, \"end\": {\"tick\": 900, \"seconds\": 4.6875}}",
         "[{\"start\": {\"tick\": 0, \"seconds\": 0}, \"end\": {\"tick\": 76, \"seconds\": 0.395833}}, "
         "{\"start\": {\"tick\": 788, \"seconds\": 4.104167}, \"end\": {\"tick\": 960, \"seconds\": 5}}]"},
        {{"-json", "-grid", "smpte.mid"}, "null", "[]"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.back());
        const ToolRun run = runtool(r.args, {dir.path()});
        EXPECT_NE(run.out.find("\"window\": " + r.window + ","), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"pauses\": " + r.pauses + ","), std::string::npos) << run.out;
    }
    const ToolRun refused = runtool({"-json", "-grid", "smpte.mid"}, {dir.path()});
    EXPECT_NE(refused.out.find("\"errors\": [\"smpte.mid: no bars in a time-code division\"]"),
              std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("\"status\": 1"), std::string::npos);
    EXPECT_EQ(refused.status, 1);
}
