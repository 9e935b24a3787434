// A song whose header cannot be read whole gives no copy: no file appears,
// an old output stays as it was, and the messages and the status are those
// of any failed copy. A song that fails after its header keeps its
// shortened copy, which holds at least the header.
#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"
#include "trimmer.h"

namespace {

const std::string kNoHeader = "Error: missing midi header MThd\n";
const std::string kCut = "Error: unexpected end of file\n";
const std::string kNoTrack = "Error: missing midi track MTrk\n";

struct Song {
    std::string name;
    Bytes bytes;
    // Standard output of the one-song trim: the report's pass, then the copy's.
    std::string said;
};

std::vector<Song> unreadablesongs()
{
    return {
        {"text.mid", text("C D E F G\n"), kNoHeader + kNoHeader},
        {"empty.mid", Bytes(), kNoHeader + kNoHeader},
        {"cutsix.mid", hex("4D 54 68 64 00 00 00 06   # MThd, 6 bytes\n"
                           "00 01                     # format 1, and the file ends"),
         kCut + kCut + kCut + kCut},
        {"short.mid", hex("4D 54 68 64 00 00 00 05   # MThd, 5 bytes\n"
                          "00 01 00 01 00 60"),
         "Error: illegal midi header\nError: illegal midi header\n"},
        {"format3.mid", hex("4D 54 68 64 00 00 00 06   # MThd, 6 bytes\n"
                            "00 03 00 01 00 60         # format 3"),
         "Error: invalid midi version\nError: invalid midi version\n"},
        // The report's pass goes on to the track; the copy's stops at the
        // header's first missing byte.
        {"cut10.mid", hex("4D 54 68 64 00 00 00 0A   # MThd, 10 bytes\n"
                          "00 00 00 01 00 60 01 02   # of which 8, and the file ends"),
         kCut + kNoTrack + kCut},
    };
}

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string prefixed(const std::string& name, const std::string& lines)
{
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start) + 1;
        out += name + ": " + lines.substr(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace

// Each form (one song, -out, -json -out), with no output yet, an old output
// and an old output with a second name (written in place, were it written).
TEST(Unreadable, LeavesNoCopyAndEveryOldOutputAsItWasWithTheMessagesOfAFailedCopy)
{
    enum Form { kOne, kDir, kJson };
    enum Old { kNothing, kFile, kLinked };
    const char* const forms[] = {"in out", "-out DIR", "-json -out DIR"};
    const char* const olds[] = {"no old output", "an old output", "a hard-linked old output"};
    const Bytes old = trimmedsong();
    for (const Song& song : unreadablesongs()) {
        for (Form form : {kOne, kDir, kJson}) {
            for (Old before : {kNothing, kFile, kLinked}) {
                TempDir dir;
                dir.put(song.name, song.bytes);
                ASSERT_EQ(mkdir(dir.file("outd").c_str(), 0755), 0);
                const std::string output = form == kOne ? "out.mid" : "outd/" + song.name;
                if (before != kNothing)
                    dir.put(output, old);
                if (before == kLinked) {
                    ASSERT_EQ(link(dir.file(output).c_str(), dir.file("link.mid").c_str()), 0);
                }
                const std::vector<std::string> files = listing(dir.path());
                const std::vector<std::string> outfiles = listing(dir.file("outd"));

                std::vector<std::string> args;
                if (form == kJson)
                    args.push_back("-json");
                if (form != kOne)
                    args.insert(args.end(), {"-out", "outd"});
                args.push_back(song.name);
                if (form == kOne)
                    args.push_back(output);
                SCOPED_TRACE(song.name + ", " + forms[form] + ", " + olds[before]);
                ToolRun run = runtool(args, {dir.path()});

                std::string err = song.name + ": midi read error at 0000\n";
                if (form == kOne) {
                    EXPECT_EQ(run.out, song.said);
                } else {
                    err += "1 song: 0 trimmed, 0 already trimmed, 1 failed\n";
                    if (form == kDir) {
                        EXPECT_EQ(run.out, prefixed(song.name, song.said));
                    } else {
                        const std::string end = "\"output\": null, \"status\": 1, \"ok\": false, "
                                                "\"settings_dropped\": 0}\n";
                        EXPECT_EQ(run.out.rfind("{\"file\": \"" + song.name + "\"", 0), 0u);
                        ASSERT_GE(run.out.size(), end.size());
                        EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
                        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
                    }
                }
                EXPECT_EQ(withoutprogress(run.err), err);
                EXPECT_EQ(run.status, 1);

                EXPECT_EQ(listing(dir.path()), files);
                EXPECT_EQ(listing(dir.file("outd")), outfiles);
                if (before != kNothing) {
                    EXPECT_EQ(readfile(dir.file(output)), old);
                }
                if (before == kLinked) {
                    EXPECT_EQ(readfile(dir.file("link.mid")), old);
                }
            }
        }
    }
}

// A pipe takes the copy only at the end; for these songs nothing comes.
TEST(Unreadable, SendsNothingThroughAPipe)
{
    for (const Song& song : unreadablesongs()) {
        TempDir dir;
        dir.put(song.name, song.bytes);
        SCOPED_TRACE(song.name);
        const std::string script = std::string("(") + HUSHCUT_BIN + " '" + song.name +
                                   "' /dev/stdout; echo status $? >&2) | wc -c";
        ToolRun run = runprogram({"/bin/sh", "-c", script}, {dir.path()});
        EXPECT_EQ(run.out, "0\n");
        // Standard output is the copy's: the lines printed there go to
        // standard error.
        EXPECT_EQ(withoutprogress(run.err),
                  song.said + song.name + ": midi read error at 0000\nstatus 1\n");
    }
}

// A header read whole, with nothing after it: the copy is the header, with
// no tracks, and the run fails as for any song cut short.
TEST(Unreadable, KeepsTheHeaderOfASongCutRightAfterIt)
{
    REQUIRE_INDEPENDENT_READER();
    const struct {
        std::string name;
        Bytes song;
        std::string at;
        Bytes copy;
    } rows[] = {
        {"six.mid", mthd(0, 1, 96), "000E", mthd(0, 0, 96)},
        {"ten.mid",
         hex("4D 54 68 64 00 00 00 0A   # MThd, 10 bytes\n"
             "00 00 00 01 00 60 01 02 03 04"),
         "0012",
         hex("4D 54 68 64 00 00 00 0A 00 00 00 00 00 60 01 02 03 04   # no tracks")},
    };
    TempDir dir;
    const Decoded none = decode(dir.put("none.mid", mthd(0, 0, 96)));
    ASSERT_TRUE(none.ok) << none.error;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dir.put(row.name, row.song);
        ToolRun run = runtool({row.name, "out.mid"}, {dir.path()});
        EXPECT_EQ(run.out, kCut + kNoTrack + kCut + kNoTrack);
        EXPECT_EQ(withoutprogress(run.err), row.name + ": midi read error at " + row.at + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(tohex(readfile(dir.file("out.mid"))), tohex(row.copy));
        Decoded copy = decode(dir.file("out.mid"));
        ASSERT_TRUE(copy.ok) << copy.error;
        EXPECT_EQ(copy.events, none.events);
    }
}

// The trimmer's two answers, inside this process: the look before the read
// (which says nothing), and after a read whether the header was copied.
TEST(Unreadable, IsToldApartByTheTrimmerBeforeAndAfterItsRead)
{
    std::vector<Song> songs = unreadablesongs();
    const size_t unreadable = songs.size();
    songs.push_back({"six.mid", mthd(0, 1, 96), ""});
    songs.push_back({"paused.mid", pausedsong(), ""});
    TempDir dir;
    for (size_t i = 0; i < songs.size(); ++i) {
        const bool whole = i >= unreadable;
        SCOPED_TRACE(songs[i].name);
        const std::string in = dir.put(songs[i].name, songs[i].bytes);
        PauseTrimmer trimmer(in.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(trimmer.headerwhole(), whole);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        MidiWriter writer(dir.file("out.mid").c_str());
        trimmer.attach(&writer);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        trimmer.read();
        writer.finish();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        trimmer.detach();
        EXPECT_EQ(trimmer.headercopied(), whole);
    }
}
