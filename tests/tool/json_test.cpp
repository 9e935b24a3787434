// The JSON report of the real binary, read back by Python's json module:
// one valid object per song that agrees with the text report, and playing
// times that agree with mido's.
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decode.h"
#include "songjson.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

// Each object of a JSON Lines file as "field=value" lines in the order the
// fields come, values in Python's repr, a blank line after each object; or
// the reader's complaint.
std::string flatten(const std::string& path)
{
    static const char script[] =
        "import sys, json\n"
        "for line in open(sys.argv[1], 'rb').read().decode('utf-8').split('\\n')[:-1]:\n"
        "    o = json.loads(line)\n"
        "    for k, v in o.items():\n"
        "        print('%s=%a' % (k, v))\n"
        "    print()\n";
    ToolRun run = runprogram({kPython, "-c", script, path});
    return run.status == 0 ? run.out : "unreadable: " + run.err;
}

// The same fields as the text report of the song gives them.
std::string fromtext(const std::string& name, const std::string& report, const std::string& header)
{
    std::map<std::string, long> t;
    std::vector<std::string> pauses, warnings, errors;
    bool already = false;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        long a = 0, b = 0;
        if (line.rfind("Warning: ", 0) == 0)
            warnings.push_back("'" + line.substr(9) + "'");
        else if (line.rfind("Error: ", 0) == 0)
            errors.push_back("'" + line.substr(7) + "'");
        else if (sscanf(line.c_str(), "pause %ld-%ld could be trimmed.", &a, &b) == 2)
            pauses.push_back("{'start': {'tick': " + std::to_string(a) + ", 'seconds': S}, 'end': {'tick': " +
                             std::to_string(b) + ", 'seconds': S}}");
        else if (line == name + " is already trimmed.")
            already = true;
        else if (colon != std::string::npos && line.rfind("File: ", 0) != 0)
            t[line.substr(0, colon)] = atol(line.c_str() + colon + 2);
    }
    auto time = [&](const char* field) {
        return "{'tick': " + std::to_string(t[field]) + ", 'seconds': S}";
    };
    auto list = [](const std::vector<std::string>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i)
            s += (i ? ", " : "") + v[i];
        return s + "]";
    };
    return "file='" + name + "'\n" + header + "first_event=" + time("first event") +
           "\nlast_event=" + time("last event") + "\nfirst_note=" + time("first note") +
           "\nlast_note=" + time("last note") + "\nend=" + time("end") + "\npauses=" + list(pauses) +
           "\nalready_trimmed=" + (already ? "True" : "False") +
           // Without -margin and -grid the part kept is from the first note to the last.
           "\nwindow={'start': " + time("first note") + ", 'end': " + time("last note") + "}" +
           "\nwarnings=" + list(warnings) +
           "\nerrors=" + list(errors) + "\noutput=None\nstatus=0\nok=" +
           (errors.empty() ? "True" : "False") + "\n\n";
}

// Seconds are compared on their own: here each becomes S.
std::string withoutseconds(std::string s)
{
    std::string out;
    size_t at = 0;
    const std::string key = "'seconds': ";
    for (size_t k; (k = s.find(key, at)) != std::string::npos;) {
        out += s.substr(at, k - at) + key + "S";
        at = s.find_first_of(",}", k);
    }
    return out + s.substr(at);
}

// Every time of every object, as "tick seconds" lines (seconds "None" when
// null), through Python's json module.
std::vector<std::pair<long, std::string>> times(const std::string& path)
{
    static const char script[] =
        "import sys, json\n"
        "for line in open(sys.argv[1]):\n"
        "    o = json.loads(line)\n"
        "    ts = [o[k] for k in ('first_event', 'last_event', 'first_note', 'last_note', 'end')]\n"
        "    ts += [p[k] for p in o['pauses'] for k in ('start', 'end')]\n"
        "    for t in ts:\n"
        "        print(t['tick'], repr(t['seconds']))\n";
    ToolRun run = runprogram({kPython, "-c", script, path});
    std::vector<std::pair<long, std::string>> result;
    std::istringstream in(run.out);
    long tick;
    std::string seconds;
    while (in >> tick >> seconds)
        result.push_back({tick, seconds});
    return result;
}

// The playing time mido gives each tick at which the merged song has a
// message: mido's own merge and its own seconds, walked side by side.
std::map<long, double> midoseconds(const std::string& path)
{
    static const char script[] =
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "tick, seconds, seen = 0, 0.0, set()\n"
        "for a, b in zip(mido.merge_tracks(m.tracks), m):\n"
        "    tick += a.time\n"
        "    seconds += b.time\n"
        "    if tick not in seen:\n"
        "        seen.add(tick)\n"
        "        print(tick, repr(seconds))\n";
    ToolRun run = runprogram({kPython, "-c", script, path});
    std::map<long, double> result;
    std::istringstream in(run.out);
    long tick;
    double seconds;
    while (in >> tick >> seconds)
        result[tick] = seconds;
    return result;
}

// Format 1: tempo changes in the conductor track, one at the same tick in
// the note track, which comes later in track order and so wins the tie.
Bytes tempochanges()
{
    return mthd(1, 2, 96) +
           mtrk(hex("00 FF 51 03 07 A1 20     # 500000 at 0") +
                varlen(150) + hex("FF 51 03 03 D0 90  # 250000 at 150") +
                varlen(234) + hex("FF 51 03 0F 42 40  # 1000000 at 384") + endtrack(1000)) +
           mtrk(varlen(200) + hex("90 3C 40    # note at 200") +
                varlen(184) + hex("FF 51 03 0B 71 B0  # 750000 at 384") +
                varlen(116) + hex("80 3C 40    # off at 500") +
                varlen(100) + hex("B0 07 50    # controller at 600") + endtrack(100));
}

// Format 0 with a tempo inside the lead-in and one after the last note.
Bytes formatzero()
{
    return mthd(0, 1, 480) +
           mtrk(hex("00 FF 51 03 09 27 C0       # 600000 at 0") +
                varlen(240) + hex("FF 51 03 05 B8 D8  # 375000 at 240") +
                varlen(720) + hex("90 40 50   # note at 960") +
                varlen(480) + hex("80 40 00   # off at 1440") +
                varlen(100) + hex("FF 51 03 07 A1 20  # 500000 at 1540") + endtrack(380));
}

Bytes tempoat(uint32_t delta, uint32_t usperbeat)
{
    return varlen(delta) + hex("FF 51 03") + Bytes{uint8_t(usperbeat >> 16), uint8_t(usperbeat >> 8), uint8_t(usperbeat)};
}

Bytes noteon(uint32_t delta) { return varlen(delta) + hex("90 3C 40"); }
Bytes noteoff(uint32_t delta) { return varlen(delta) + hex("80 3C 40"); }

// A damaged song and the part of it that its analysis could read, closed
// with an end of track, for mido, which refuses the damaged song.
struct Damaged {
    const char* what;
    Bytes song;
    Bytes part;
};

std::vector<Damaged> damagedsongs()
{
    // Division 96: the conductor's 447761 us a beat from 0 and 600000 from
    // 2000 on; the notes' track adds 310000 at 1000, and the data ends inside
    // its note-on at 1600, where a third track was still to come.
    const Bytes conductor = tempoat(0, 447761) + tempoat(2000, 600000) + endtrack(1000);
    const Bytes notes = noteon(768) + noteoff(132) + tempoat(100, 310000) + noteon(200) + noteoff(300);
    // The same changes, all in the conductor: it alone times the song.
    const Bytes alone = tempoat(0, 447761) + tempoat(1000, 310000) + tempoat(1000, 600000) + endtrack(1000);
    const Bytes plain = noteon(768) + noteoff(132) + noteon(300) + noteoff(300);
    const Bytes cut = hex("64 90 3C");
    // Division 120: 120 beats a minute up to the conductor's 410000 at 240;
    // the notes' chunk claims only the bytes up to its note-off at 960,
    // after its 260000 at 700: its 1000000 at 1000 is not read, nor the
    // third track, whose chunk is not found where the length says.
    const Bytes late = tempoat(240, 410000) + endtrack(2160);
    const Bytes claimed = noteon(480) + noteoff(120) + tempoat(100, 260000) + noteon(100) + noteoff(160);
    const Bytes unread = tempoat(40, 1000000) + noteon(100) + noteoff(100) + endtrack(0);
    const Bytes third = mtrk(noteon(1300) + noteoff(100) + endtrack(0));
    return {
        {"a song cut inside its second track of three",
         mthd(1, 3, 96) + mtrk(conductor) + text("MTrk") + be32(uint32_t(notes.size() + 20)) + notes + cut,
         mthd(1, 2, 96) + mtrk(conductor) + mtrk(notes + endtrack(0))},
        {"the same with every change in the first track",
         mthd(1, 3, 96) + mtrk(alone) + text("MTrk") + be32(uint32_t(plain.size() + 20)) + plain + cut,
         mthd(1, 2, 96) + mtrk(alone) + mtrk(plain + endtrack(0))},
        {"a second track whose length is too short",
         mthd(1, 3, 120) + mtrk(late) + text("MTrk") + be32(uint32_t(claimed.size())) + claimed + unread + third,
         mthd(1, 2, 120) + mtrk(late) + mtrk(claimed + endtrack(0))},
    };
}

std::string runjson(const TempDir& dir, const std::vector<std::string>& args)
{
    ToolRun run = runtool(args, {dir.path()});
    dir.put("report.jsonl", text(run.out));
    return dir.file("report.jsonl");
}

}  // namespace

// Each song's object agrees field for field with its text report; a file
// that cannot be opened has its system message and nulls.
TEST(Json, GivesOneObjectPerSongThatAgreesWithTheTextReport)
{
    REQUIRE_PYTHON();
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    Bytes cut = pausedsong();
    cut.v.resize(cut.size() - 9);
    const struct {
        const char* name;
        Bytes song;
        const char* header;
    } songs[] = {
        {"paused.mid", pausedsong(), "format=1\ntracks=2\ndivision=96\n"},
        {"trimmed.mid", trimmedsong(), "format=0\ntracks=1\ndivision=96\n"},
        {"cut.mid", cut, "format=1\ntracks=2\ndivision=96\n"},
        {"empty.mid", mthd(1, 0, 96), "format=1\ntracks=0\ndivision=96\n"},
        {"notes.mid", mthd(0, 1, 96) + mtrk(hex("00 90 FF 40 60 80 FF 40") + endtrack(0)),
         "format=0\ntracks=1\ndivision=96\n"},
        {"junk.mid", text("not a song"), "format=None\ntracks=None\ndivision=None\n"},
    };
    std::vector<std::string> args = {"-json"};
    std::string expected;
    for (const auto& s : songs) {
        dir.put(s.name, s.song);
        args.push_back(s.name);
        ToolRun text = runtool({s.name}, {dir.path()});
        ASSERT_EQ(text.status, 0);
        expected += fromtext(s.name, text.out, s.header);
    }
    args.push_back("missing.mid");
    args.push_back("folder");
    expected += "file='missing.mid'\nformat=None\ntracks=None\ndivision=None\nfirst_event=None\n"
                "last_event=None\nfirst_note=None\nlast_note=None\nend=None\npauses=[]\n"
                "already_trimmed=False\nwindow=None\nwarnings=[]\n"
                "errors=['missing.mid: No such file or directory']\noutput=None\nstatus=1\nok=False\n\n"
                "file='folder'\nformat=None\ntracks=None\ndivision=None\nfirst_event=None\n"
                "last_event=None\nfirst_note=None\nlast_note=None\nend=None\npauses=[]\n"
                "already_trimmed=False\nwindow=None\nwarnings=[]\n"
                "errors=['folder: Is a directory']\noutput=None\nstatus=1\nok=False\n\n";

    ToolRun run = runtool(args, {dir.path()});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    dir.put("report.jsonl", text(run.out));
    EXPECT_EQ(withoutseconds(flatten(dir.file("report.jsonl"))), expected);
    // The same lines in the same order for one thread as for many.
    EXPECT_EQ(runtool([&] { auto a = args; a.insert(a.begin(), {"-threads", "1"}); return a; }(),
                      {dir.path()}).out,
              run.out);
}

// Seconds by the song's tempo map, as mido plays it: tempo changes inside
// the pauses, a tie between tracks, and format 0.
TEST(Json, GivesPlayingTimesThatAgreeWithMido)
{
    REQUIRE_MIDO();
    TempDir dir;
    const struct {
        const char* name;
        Bytes song;
        int tempos;
    } songs[] = {
        {"changes.mid", tempochanges(), 4},
        {"zero.mid", formatzero(), 3},
        {"paused.mid", pausedsong(), 1},
    };
    for (const auto& s : songs) {
        SCOPED_TRACE(s.name);
        dir.put(s.name, s.song);
        std::map<long, double> mido = midoseconds(dir.file(s.name));
        ASSERT_FALSE(mido.empty());
        auto got = times(runjson(dir, {"-json", s.name}));
        ASSERT_EQ(got.size(), 9u);  // five times and two pauses
        for (const auto& t : got) {
            SCOPED_TRACE(t.first);
            ASSERT_EQ(mido.count(t.first), 1u) << "mido has no message at this tick";
            EXPECT_NEAR(atof(t.second.c_str()), mido[t.first], 1e-6 * s.tempos);
        }
    }
}

// Where mido gives no answer: format 2 takes each time in its own track's
// map, a time-code division counts frames, and a tick printed negative has
// no playing time. Numbers have at most six decimals, no trailing zeros.
TEST(Json, TakesSecondsFromEachTracksMapInFormat2AndFromFramesInTimeCode)
{
    REQUIRE_PYTHON();
    TempDir dir;
    // Track 1 at 120 bpm: the first note from 48 to 96, where it ends.
    // Track 2 at 60 bpm: a note from 96 to 192, where it ends.
    dir.put("two.mid", mthd(2, 2, 96) +
                           mtrk(varlen(48) + hex("90 3C 40") + varlen(48) + hex("80 3C 40") +
                                endtrack(0)) +
                           mtrk(hex("00 FF 51 03 0F 42 40") + varlen(96) + hex("90 3E 40") +
                                varlen(96) + hex("80 3E 40") + endtrack(0)));
    // 25 frames of 40 ticks: 1000 ticks a second.
    dir.put("smpte.mid", mthd(0, 1, 0xE728) + mtrk(varlen(500) + hex("90 3C 40") +
                                                   varlen(250) + hex("80 3C 40") + endtrack(0)));
    // 30000/1001 frames of 100 ticks.
    dir.put("drop.mid", mthd(0, 1, 0xE364) + mtrk(varlen(3000) + hex("90 3C 40") + endtrack(0)));
    dir.put("none.mid", mthd(1, 0, 96));

    const struct {
        const char* name;
        std::vector<std::pair<long, std::string>> times;
    } rows[] = {
        {"two.mid",
         {{48, "0.25"}, {192, "2"}, {48, "0.25"}, {192, "2"}, {192, "2"}, {0, "0"}, {48, "0.25"}}},
        {"smpte.mid",
         {{500, "0.5"}, {750, "0.75"}, {500, "0.5"}, {750, "0.75"}, {750, "0.75"}, {0, "0"}, {500, "0.5"}}},
        {"drop.mid",
         {{3000, "1.001"}, {3000, "1.001"}, {3000, "1.001"}, {3000, "1.001"}, {3000, "1.001"},
          {0, "0"}, {3000, "1.001"}}},
        {"none.mid", {{0, "0"}, {0, "0"}, {0, "0"}, {0, "0"}, {-1, "None"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(times(runjson(dir, {"-json", row.name})), row.times);
    }
}

TEST(Json, PrintsNumbersWithAtMostSixDecimalsAndNoTrailingZeros)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0, "0"}, {0.5, "0.5"}, {12.3456784, "12.345678"}, {12.3456786, "12.345679"},
        {2, "2"}, {1e-7, "0"}, {3600.0000004, "3600"}, {1.001, "1.001"},
    };
    for (const auto& row : rows) {
        std::string out;
        jsonnumber(out, row.value);
        EXPECT_EQ(out, row.text) << row.value;
    }
}

// Names and messages are escaped; bytes of a name that are not UTF-8 become
// U+FFFD, and the object also gives the name's bytes in hex.
TEST(Json, StaysValidForAnyFileName)
{
    REQUIRE_PYTHON();
    TempDir dir;
    const std::string odd = "b\xff\"q\\\x01\xc3\xa9.mid";
    const std::string missing = "gone\t\xe9.mid";
    dir.put(odd, trimmedsong());
    std::string path = runjson(dir, {"-json", odd, missing});
    std::string flat = flatten(path);
    EXPECT_NE(flat.find("file='b\\ufffd\"q\\\\\\x01\\xe9.mid'\nfile_bytes='62ff22715c01c3a92e6d6964'\n"),
              std::string::npos)
        << flat;
    EXPECT_NE(flat.find("file='gone\\t\\ufffd.mid'\nfile_bytes='676f6e6509e92e6d6964'\n"),
              std::string::npos)
        << flat;
    EXPECT_NE(flat.find("errors=['gone\\t\\ufffd.mid: No such file or directory']"), std::string::npos)
        << flat;
}

// With -out the object tells the copy and its result; what goes to
// standard error, the summary included, stays there.
TEST(Json, TellsTheOutputAndItsResultWithOut)
{
    REQUIRE_PYTHON();
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("trimmed").c_str(), 0755), 0);
    dir.put("a.mid", pausedsong());
    ToolRun run = runtool({"-json", "-out", "trimmed", "a.mid", "missing.mid"}, {dir.path()});
    EXPECT_EQ(run.err, "missing.mid: No such file or directory\n"
                       "2 songs: 1 trimmed, 0 already trimmed, 1 failed\n");
    EXPECT_EQ(run.status, 1);
    dir.put("report.jsonl", text(run.out));
    std::string flat = flatten(dir.file("report.jsonl"));
    EXPECT_NE(flat.find("output='trimmed/a.mid'\nstatus=0\nok=True\nsettings_dropped=0\n\n"), std::string::npos)
        << flat;
    EXPECT_NE(flat.find("output=None\nstatus=1\nok=False\nsettings_dropped=0\n\n"), std::string::npos) << flat;
    EXPECT_TRUE(exists(dir.file("trimmed/a.mid")));
}

// A song warning on every event keeps a hundred warnings and counts the rest.
TEST(Json, KeepsAHundredWarningsAndCountsTheRest)
{
    REQUIRE_PYTHON();
    TempDir dir;
    Bytes track;
    for (int i = 0; i < 60; ++i)
        track += hex("10 90 FF 40  10 80 FF 40");
    dir.put("w.mid", mthd(0, 1, 96) + mtrk(track + endtrack(0)));
    ToolRun run = runprogram(
        {kPython, "-c",
         "import json, sys\n"
         "o = json.loads(open(sys.argv[1]).read())\n"
         "print(len(o['warnings']), set(o['warnings']), o['warnings_more'], 'errors_more' in o)",
         runjson(dir, {"-json", "w.mid"})});
    EXPECT_EQ(run.out, "100 {'invalid note value used'} 20 False\n") << run.err;
}

// A damaged song is timed by the tempo changes its analysis could read (the
// tracks before the damage whole, the damaged one up to it), as mido times
// that part; -margin keeps its air by that tempo too.
TEST(Json, TimesADamagedSongByWhatWasReadBeforeTheDamageAsMidoTimesThatPart)
{
    REQUIRE_MIDO();
    // Each time as "label tick seconds mido-seconds", then the window's ticks
    // and those that mido's playing time gives a margin of 250 ms.
    static const char script[] =
        "import sys, json, mido\n"
        "o = json.loads(open(sys.argv[1]).read())\n"
        "m = mido.MidiFile(sys.argv[2])\n"
        "points, tick, now, tempo = [(0, 0.0, 500000)], 0, 0.0, 500000\n"
        "for a, b in zip(mido.merge_tracks(m.tracks), m):\n"
        "    tick += a.time\n"
        "    now += b.time\n"
        "    if a.type == 'set_tempo':\n"
        "        tempo = a.tempo\n"
        "    points.append((tick, now, tempo))\n"
        "def at(t):\n"
        "    p = [q for q in points if q[0] <= t][-1]\n"
        "    return p[1] + mido.tick2second(t - p[0], m.ticks_per_beat, p[2])\n"
        "times = [(k, o[k]) for k in ('first_event', 'last_event', 'first_note', 'last_note', 'end')]\n"
        "times += [('pause', p[k]) for p in o['pauses'] for k in ('start', 'end')]\n"
        "times += [('window', o['window'][k]) for k in ('start', 'end')]\n"
        "for label, t in times:\n"
        "    print(label, t['tick'], t['seconds'], '%.9f' % at(t['tick']))\n"
        "first, last, end = o['first_note']['tick'], o['last_note']['tick'], o['end']['tick']\n"
        "start = max([t for t in range(first + 1) if at(t) <= at(first) - 0.25] or [0])\n"
        "stop = min([t for t in range(last, end + 1) if at(t) >= at(last) + 0.25] or [end])\n"
        "print('margin', o['window']['start']['tick'], o['window']['end']['tick'], start, stop)\n";
    TempDir dir;
    for (const Damaged& d : damagedsongs()) {
        SCOPED_TRACE(d.what);
        dir.put("damaged.mid", d.song);
        dir.put("part.mid", d.part);
        ToolRun text = runtool({"damaged.mid"}, {dir.path()});
        EXPECT_NE(text.out.find("Error: "), std::string::npos) << text.out;
        const std::string json = runjson(dir, {"-json", "-margin", "250", "damaged.mid"});
        ToolRun mido = runprogram({kPython, "-c", script, json, dir.file("part.mid")});
        ASSERT_EQ(mido.status, 0) << mido.err;
        std::istringstream in(mido.out);
        std::string label;
        int lines = 0;
        while (in >> label) {
            ++lines;
            if (label == "margin") {
                long start, end, midostart, midoend;
                in >> start >> end >> midostart >> midoend;
                EXPECT_EQ(start, midostart);
                EXPECT_EQ(end, midoend);
                continue;
            }
            long tick;
            std::string seconds;
            double midoseconds;
            in >> tick >> seconds >> midoseconds;
            SCOPED_TRACE(label + " at " + std::to_string(tick));
            ASSERT_NE(seconds, "None");
            EXPECT_NEAR(atof(seconds.c_str()), midoseconds, 2e-6);
        }
        EXPECT_EQ(lines, 12);
    }
}
