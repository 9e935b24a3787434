// Settings that tracks share keep the original's outcome at the window's
// start: what the real binary leaves out of the copy, checked with an
// independent reader, and which songs it copies exactly as before.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "settings.h"
#include "trimmer.h"

namespace {

// One event as either reader describes it: its kind and its values in the
// reader's order, the time left out.
struct Described {
    std::string kind;
    std::vector<std::string> args;
};

Described describe(const std::string& what)
{
    static const std::map<std::string, std::string> kinds = {
        {"Program_c", "program"},        {"program_change", "program"},
        {"Control_c", "control"},        {"control_change", "control"},
        {"Pitch_bend_c", "bend"},        {"pitchwheel", "bend"},
        {"Channel_aftertouch_c", "pressure"}, {"aftertouch", "pressure"},
        {"Tempo", "tempo"},              {"set_tempo", "tempo"},
        {"Time_signature", "timesig"},   {"time_signature", "timesig"},
        {"MIDI_port", "port"},           {"midi_port", "port"},
        {"Note_on_c", "noteon"},         {"note_on", "noteon"},
    };
    std::string name;
    std::vector<std::string> fields;
    auto split = [&](const std::string& s, const std::string& by) {
        size_t from = 0;
        while (from <= s.size()) {
            size_t to = s.find(by, from);
            if (to == std::string::npos)
                to = s.size();
            fields.push_back(s.substr(from, to - from));
            from = to + by.size();
        }
    };
    if (what.compare(0, 13, "MetaMessage('") == 0) {  // mido's meta events
        size_t quote = what.find('\'', 13);
        name = what.substr(13, quote - 13);
        split(what.substr(quote + 1, what.size() - quote - 2), ", ");
    } else if (what.find(", ") != std::string::npos || what.find('=') == std::string::npos) {
        split(what, ", ");  // midicsv
        name = fields[0];
        fields.erase(fields.begin());
    } else {
        split(what, " ");  // mido's channel messages
        name = fields[0];
        fields.erase(fields.begin());
    }
    Described d;
    auto kind = kinds.find(name);
    if (kind != kinds.end())
        d.kind = kind->second;
    for (std::string& f : fields) {
        size_t equals = f.find('=');
        if (f.empty() || f.compare(0, 5, "time=") == 0)
            continue;
        d.args.push_back(equals == std::string::npos ? f : f.substr(equals + 1));
    }
    return d;
}

// What a player has set when the song's first note sounds: every setting up
// to that tick, taken in tick order and, on one tick, in track order. Channel
// settings count per port; tracks without a port share one.
std::map<std::string, std::string> settingsatfirstnote(const Decoded& d)
{
    long first = -1;
    for (const Event& e : d.events) {
        Described x = describe(e.what);
        if (e.track > 0 && x.kind == "noteon" && x.args.size() == 3 && x.args[2] != "0" &&
            (first < 0 || e.tick < first))
            first = e.tick;
    }
    std::vector<Event> order;
    for (const Event& e : d.events)
        if (e.track > 0 && e.tick <= first)
            order.push_back(e);
    std::stable_sort(order.begin(), order.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::map<int, std::string> ports;
    std::map<std::string, std::string> held;
    for (const Event& e : order) {
        Described x = describe(e.what);
        if (x.kind == "port")
            ports[e.track] = x.args.at(0);
        else if (x.kind == "tempo" || x.kind == "timesig")
            held[x.kind] = testing::PrintToString(x.args);
        else if (x.kind == "control")
            held["port " + ports[e.track] + " control " + x.args.at(0) + " " + x.args.at(1)] =
                x.args.at(2);
        else if (!x.kind.empty() && x.kind != "noteon")
            held["port " + ports[e.track] + " " + x.kind + " " + x.args.at(0)] = x.args.at(1);
    }
    return held;
}

// The copy's bytes through a trimmer inside this process, with the settings
// chased or not, and the number it left out.
Bytes trimmed(const std::string& in, uint32_t start, uint32_t end, bool chased, uint32_t& dropped,
              TempDir& dir)
{
    std::string out = dir.file(chased ? "chased.mid" : "plain.mid");
    PauseTrimmer trimmer(in.c_str());
    MidiWriter writer(out.c_str());
    trimmer.attach(&writer);
    trimmer.keptstart = start;
    trimmer.keptend = end;
    SettingsChase chase;
    if (chased) {
        EXPECT_EQ(chase.read(in.c_str(), start), 1);
        trimmer.chase = &chase;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(trimmer.read(), 1);
    EXPECT_EQ(writer.finish(), 1);
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    dropped = trimmer.settingsdropped;
    return readfile(out);
}

struct Song {
    const char* name;
    Bytes song;
    uint32_t start, end;
    // Events left out of the copy, as (track, index within the track).
    std::vector<std::pair<int, int>> leftout;
};

// Two tracks share channel 0; the first sets it late, the second, which
// plays nothing, set it long before: in the copy both stand on tick 0.
std::vector<Song> songs()
{
    const Bytes noteat2000 = varlen(20) + hex("90 3C 40") + varlen(96) + hex("80 3C 40") + endtrack(0);
    const Bytes noteat600 = varlen(100) + hex("90 3C 40") + varlen(96) + hex("80 3C 40") + endtrack(0);
    return {
        {"program and bank select, the later ones in the earlier track",
         mthd(1, 2, 96) +
             mtrk(varlen(1970) + hex("B0 00 01   # bank 1 at 1970") +
                  varlen(10) + hex("C0 38        # program 56 at 1980") + noteat2000) +
             mtrk(hex("00 C0 21                  # program 33 at 0") +
                  hex("00 B0 00 00               # bank 0 at 0") +
                  hex("0A 07 64                  # volume at 10, running status") + endtrack(0)),
         2000, 2096, {{2, 0}, {2, 1}}},
        {"pitch bend and channel pressure",
         mthd(1, 2, 96) +
             mtrk(varlen(500) + hex("E0 00 50   # bend up at 500") +
                  hex("00 D0 20                  # pressure 32") + noteat600) +
             mtrk(hex("00 E0 00 40               # bend centred at 0") +
                  hex("00 D0 10                  # pressure 16") +
                  hex("00 E1 00 30               # another channel's bend") + endtrack(0)),
         600, 696, {{2, 0}, {2, 1}}},
        {"tempo and time signature in two tracks, whatever their ports",
         mthd(1, 2, 96) +
             mtrk(varlen(300) + hex("FF 51 03 06 1A 80   # tempo 400000 at 300") +
                  hex("00 FF 58 04 04 02 18 08           # 4/4") +
                  varlen(84) + hex("90 3C 40") + varlen(96) + hex("80 3C 40") + endtrack(0)) +
             mtrk(hex("00 FF 21 01 01                    # port 1") +
                  hex("00 FF 51 03 09 27 C0              # tempo 600000 at 0") +
                  hex("00 FF 58 04 03 02 18 08           # 3/4") + endtrack(0)),
         384, 480, {{2, 1}, {2, 2}}},
        {"two tracks on one named port",
         mthd(1, 2, 96) +
             mtrk(hex("00 FF 21 01 03") + varlen(1980) + hex("C0 38") + noteat2000) +
             mtrk(hex("00 FF 21 01 03") + hex("00 C0 21") + endtrack(0)),
         2000, 2096, {{2, 1}}},
        {"two tracks on different ports",
         mthd(1, 2, 96) +
             mtrk(hex("00 FF 21 01 00") + varlen(1980) + hex("C0 38") + noteat2000) +
             mtrk(hex("00 FF 21 01 01") + hex("00 C0 21") + endtrack(0)),
         2000, 2096, {}},
        {"shared settings already in track order",
         mthd(1, 2, 96) +
             mtrk(hex("00 C0 21   # program 33 at 0") + endtrack(0)) +
             mtrk(varlen(1980) + hex("C0 38   # program 56 at 1980") + noteat2000),
         2000, 2096, {}},
        {"shared settings that agree in value",
         mthd(1, 2, 96) +
             mtrk(hex("00 B0 00 00   # bank 0 at 0") +
                  varlen(1980) + hex("C0 38   # program 56 at 1980") + noteat2000) +
             mtrk(hex("00 C0 38   # program 56 at 0") + endtrack(0)),
         2000, 2096, {}},
        {"independent tracks",
         mthd(2, 2, 96) + mtrk(varlen(1980) + hex("C0 38") + noteat2000) +
             mtrk(hex("00 C0 21") + endtrack(0)),
         2000, 2096, {}},
    };
}

}  // namespace

TEST(SettingsChase, TheCopyHasTheOriginalsSettingsWhenItsFirstNoteSounds)
{
    REQUIRE_INDEPENDENT_READER();
    for (const Song& s : songs()) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        std::string in = dir.put("in.mid", s.song);
        ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
        EXPECT_EQ(run.out, "output written to out.mid\n");
        EXPECT_EQ(withoutprogress(run.err), "");
        EXPECT_EQ(run.status, 0);
        Bytes copy = readfile(dir.file("out.mid"));

        Decoded original = decode(in);
        Decoded trimmedcopy = decode(dir.file("out.mid"));
        ASSERT_TRUE(original.ok) << original.error;
        ASSERT_TRUE(trimmedcopy.ok) << trimmedcopy.error;
        if (s.song[9] != 2) {  // independent tracks have no shared settings
            EXPECT_FALSE(settingsatfirstnote(original).empty());
            EXPECT_EQ(settingsatfirstnote(trimmedcopy), settingsatfirstnote(original));
        }

        // Every other event lies where the plain trim puts it.
        std::vector<Event> want;
        std::map<int, int> index;
        for (const Event& e : original.events) {
            int i = index[e.track]++;
            if (std::find(s.leftout.begin(), s.leftout.end(), std::make_pair(e.track, i)) !=
                s.leftout.end())
                continue;
            Event m = e;
            if (m.track > 0)
                m.tick = std::min<long>(std::max<long>(m.tick, s.start), s.end) - s.start;
            want.push_back(m);
        }
        EXPECT_EQ(trimmedcopy.events, want);

        // The run and the trimmer inside this process agree, and count
        // what they left out; without a conflict the copy is the plain one.
        uint32_t dropped = 0;
        uint32_t none = 0;
        EXPECT_EQ(trimmed(in, s.start, s.end, true, dropped, dir), copy);
        EXPECT_EQ(dropped, s.leftout.size());
        Bytes plain = trimmed(in, s.start, s.end, false, none, dir);
        EXPECT_EQ(none, 0u);
        if (s.leftout.empty())
            EXPECT_EQ(copy, plain);
        else
            EXPECT_NE(copy, plain);

        // The copy starts with its first note: trimming it again keeps it.
        ToolRun again = runtool({"out.mid", "again.mid"}, {dir.path()});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(readfile(dir.file("again.mid")), copy);
    }
}

TEST(SettingsChase, CountsTheOrdersThatNoLeavingOutMends)
{
    TempDir dir;
    const struct {
        const char* name;
        Bytes song;
        uint32_t bankafterprogram, afterfirstnote;
    } rows[] = {
        {"a bank select from a later track than the program change it was meant for",
         mthd(1, 3, 96) + mtrk(varlen(100) + hex("C0 38") + endtrack(0)) +
             mtrk(hex("00 B0 00 02") + endtrack(0)) +
             mtrk(varlen(200) + hex("90 3C 40") + varlen(10) + hex("80 3C 40") + endtrack(0)),
         1, 0},
        {"a setting in a later track than the first note",
         mthd(1, 2, 96) +
             mtrk(varlen(200) + hex("90 3C 40") + varlen(10) + hex("80 3C 40") + endtrack(0)) +
             mtrk(hex("00 B0 07 64 00 B1 07 64") + endtrack(0)),
         0, 1},
        {"settings before the note's track",
         mthd(1, 2, 96) + mtrk(hex("00 B0 00 02 00 C0 38") + endtrack(0)) +
             mtrk(varlen(200) + hex("90 3C 40") + varlen(10) + hex("80 3C 40") + endtrack(0)),
         0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string in = dir.put("in.mid", r.song);
        SettingsChase chase;
        ASSERT_EQ(chase.read(in.c_str(), 200), 1);
        EXPECT_EQ(chase.conflicts(), 0u);
        EXPECT_EQ(chase.bankafterprogram, r.bankafterprogram);
        EXPECT_EQ(chase.afterfirstnote, r.afterfirstnote);
    }
}

TEST(SettingsChase, JudgesAPauseByTheTempoTheTrimmerReadsItWith)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    // The clock goes on into the second track with the slowest tempo, set at
    // the first track's end: there the delta of 25000 ticks is an hour and
    // ends the track, so the second program 56 is never copied and program
    // 33 is the one taken last. A pass that read the first track only up to
    // the start would not know that tempo.
    Bytes song = mthd(1, 2, 96) +
                 mtrk(varlen(29980) + hex("C0 38") + varlen(20) + hex("90 3C 40") + varlen(96) +
                      hex("80 3C 40 00 FF 51 03 FF FF FF") + endtrack(0)) +
                 mtrk(hex("00 C0 21") + varlen(25000) + hex("B0 07 64") + varlen(1000) +
                      hex("C0 38") + endtrack(0));
    std::string in = dir.put("in.mid", song);
    ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "Warning: Unrealistic large pause found\n"
                       "Warning: Unrealistic large pause found\n"
                       "output written to out.mid\n");
    EXPECT_EQ(run.status, 0);
    Decoded copy = decode(dir.file("out.mid"));
    ASSERT_TRUE(copy.ok) << copy.error;
    std::vector<std::string> second;
    for (const Event& e : copy.events)
        if (e.track == 2)
            second.push_back(describe(e.what).kind);
    EXPECT_EQ(second, (std::vector<std::string>{"control", ""}));
    uint32_t dropped = 0;
    EXPECT_EQ(trimmed(in, 30000, 30096, true, dropped, dir), readfile(dir.file("out.mid")));
    EXPECT_EQ(dropped, 1u);
}
