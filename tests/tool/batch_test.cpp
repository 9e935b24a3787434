// The many-files form of the real binary: -out DIR over a handful of songs,
// what it prints and writes, and what it refuses.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

std::string systemerror(const std::string& name, int code)
{
    return name + ": " + strerror(code) + "\n";
}

// The paused song cut inside its second track: both readers stop there.
Bytes cutsong()
{
    Bytes whole = pausedsong();
    Bytes cut;
    cut.v.assign(whole.v.begin(), whole.v.end() - 9);
    return cut;
}

// One track whose notes all have a number above 127: each note-on and
// note-off warns.
Bytes warningsong(int notes)
{
    Bytes track;
    for (int i = 0; i < notes; ++i)
        track += hex("10 90 FF 40  10 80 FF 40");
    return mthd(0, 1, 96) + mtrk(track + endtrack(0));
}

void makedirs(const TempDir& dir, const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        ASSERT_EQ(mkdir(dir.file(n).c_str(), 0755), 0) << n;
}

}  // namespace

// Every kind of song in one batch: a paused one, an already trimmed one of
// the same name in another folder, a damaged one, a missing file and a
// directory. Each copy equals the one-song run's; the lines are the
// one-song lines under the input's name, in argument order, whatever the
// number of threads.
TEST(Batch, TrimsEachSongIntoTheFolderAsTheOneSongRunDoesForAnyNumberOfThreads)
{
    TempDir dir;
    makedirs(dir, {"songs", "songs/a", "songs/b", "folder", "single"});
    dir.put("songs/a/x.mid", pausedsong());
    dir.put("songs/b/x.mid", trimmedsong());
    dir.put("cut.mid", cutsong());
    const std::vector<std::string> names = {"songs/a/x.mid", "songs/b/x.mid", "cut.mid",
                                            "missing.mid", "folder"};

    // The one-song runs, for the copies to compare with.
    const std::string one[] = {"songs/a/x.mid", "songs/b/x.mid", "cut.mid"};
    for (int i = 0; i < 3; ++i)
        runtool({one[i], "single/" + std::to_string(i) + ".mid"}, {dir.path()});

    const std::string out =
        "songs/a/x.mid: output written to trimmed/songs/a/x.mid\n"
        "songs/b/x.mid is already trimmed.\n"
        "songs/b/x.mid: output written to trimmed/songs/b/x.mid\n"
        // Each pass of the one-song run tells the cut twice.
        "cut.mid: Error: unexpected end of file\n"
        "cut.mid: Error: unexpected end of file\n"
        "cut.mid: Error: unexpected end of file\n"
        "cut.mid: Error: unexpected end of file\n";
    const std::string err = "cut.mid: midi read error at 0037\n" +
                            systemerror("missing.mid", ENOENT) + systemerror("folder", EISDIR) +
                            "5 songs: 1 trimmed, 1 already trimmed, 3 failed\n";

    for (const char* threads : {"1", "8", ""}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        std::vector<std::string> args;
        if (*threads)
            args = {"-threads", threads};
        args.push_back("-out");
        args.push_back("trimmed");
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(mkdir(dir.file("trimmed").c_str(), 0755), 0);

        ToolRun run = runtool(args, {dir.path()});
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.status, 1);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readfile(dir.file("trimmed/" + one[i])),
                      readfile(dir.file("single/" + std::to_string(i) + ".mid")))
                << one[i];
        EXPECT_FALSE(exists(dir.file("trimmed/missing.mid")));
        EXPECT_FALSE(exists(dir.file("trimmed/folder")));
        ASSERT_EQ(system(("rm -rf '" + dir.file("trimmed") + "'").c_str()), 0);
    }
}

TEST(Batch, WritesCopiesThatAnotherReaderFindsTrimmed)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    makedirs(dir, {"trimmed"});
    dir.put("a.mid", pausedsong());
    ToolRun run = runtool({"-out", "trimmed/", "/" + dir.file("a.mid")}, {dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Leading slashes are dropped: the path as given lies below the folder.
    Decoded copy = decode(dir.file("trimmed/" + dir.file("a.mid").substr(1)));
    Decoded song = decode(dir.file("a.mid"));
    ASSERT_TRUE(copy.ok) << copy.error;
    ASSERT_TRUE(song.ok) << song.error;
    auto clamp = [](long t) { return (t < 96 ? 96 : t > 768 ? 768 : t) - 96; };
    EXPECT_EQ(copy.events, moved(song.events, clamp));
}

TEST(Batch, SummarisesOneSongInTheSingular)
{
    TempDir dir;
    makedirs(dir, {"trimmed"});
    dir.put("a.mid", trimmedsong());
    ToolRun run = runtool({"-out", "trimmed", "a.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "a.mid is already trimmed.\na.mid: output written to trimmed/a.mid\n");
    EXPECT_EQ(run.err, "1 song: 0 trimmed, 1 already trimmed, 0 failed\n");
    EXPECT_EQ(run.status, 0);
}

// A song that warns on every event prints a hundred warning lines, then
// their count; the rest of its lines follow.
TEST(Batch, KeepsAHundredWarningLinesPerSong)
{
    TempDir dir;
    makedirs(dir, {"trimmed"});
    dir.put("w.mid", warningsong(60));
    ToolRun run = runtool({"-out", "trimmed", "w.mid"}, {dir.path()});
    std::string out;
    for (int i = 0; i < 100; ++i)
        out += "w.mid: Warning: invalid note value used\n";
    // 120 warnings from each of the two passes.
    out += "w.mid: and 140 more\n"
           "w.mid: output written to trimmed/w.mid\n";
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.status, 0);
}

// Refusals of a song leave the others going; the refused one writes nothing.
TEST(Batch, RefusesPathsLeavingTheFolderNamesGivenTwiceAndTheInputAsItsOwnOutput)
{
    TempDir dir;
    makedirs(dir, {"trimmed", "songs"});
    dir.put("songs/a.mid", trimmedsong());
    dir.put("b.mid", trimmedsong());
    ToolRun run = runtool({"-out", "trimmed", "songs/../b.mid", "songs/a.mid", "./songs//a.mid",
                           "b.mid"},
                          {dir.path()});
    EXPECT_EQ(run.out,
              "songs/a.mid is already trimmed.\n"
              "songs/a.mid: output written to trimmed/songs/a.mid\n"
              "b.mid is already trimmed.\n"
              "b.mid: output written to trimmed/b.mid\n");
    EXPECT_EQ(run.err,
              "songs/../b.mid: a path with a .. component would leave trimmed\n"
              "./songs//a.mid: named more than once\n"
              "4 songs: 0 trimmed, 2 already trimmed, 2 failed\n");
    EXPECT_EQ(run.status, 1);

    // The folder itself as DIR: every input would be its own output.
    ToolRun same = runtool({"-out", ".", "b.mid"}, {dir.path()});
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "b.mid: cannot convert midi to same file\n"
                        "1 song: 0 trimmed, 0 already trimmed, 1 failed\n");
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(readfile(dir.file("b.mid")), trimmedsong());
}

// Standard input is for the one-song forms: -out refuses "-" as a song
// (and reads none of it), the others go on; -json reports it, once read,
// as often as it is named. An empty name reads as perror gives it.
TEST(Batch, RefusesDashWithOutReportsItWithJsonAndNamesAnEmptyNameAsPerrorDoes)
{
    TempDir dir;
    makedirs(dir, {"trimmed"});
    dir.put("b.mid", trimmedsong());
    const Bytes song = pausedsong();
    ToolOptions options{dir.path(), &song};
    ToolRun run = runtool({"-out", "trimmed", "-", "b.mid", "", "-"}, options);
    EXPECT_EQ(run.out,
              "b.mid is already trimmed.\n"
              "b.mid: output written to trimmed/b.mid\n");
    EXPECT_EQ(run.err,
              "-: standard input is for the one-song forms\n"
              "No such file or directory\n"
              "-: standard input is for the one-song forms\n"
              "4 songs: 0 trimmed, 1 already trimmed, 3 failed\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(exists(dir.file("trimmed/-")));

    dir.put("a.mid", song);
    ToolRun file = runtool({"-json", "a.mid"}, {dir.path()});
    ASSERT_EQ(file.status, 0);
    const std::string object = file.out.substr(file.out.find(','));
    ToolRun json = runtool({"-json", "-", "", "-"}, options);
    EXPECT_EQ(json.out, "{\"file\": \"-\"" + object +
                            "{\"file\": \"\", \"format\": null, \"tracks\": null, \"division\": null, "
                            "\"first_event\": null, \"last_event\": null, \"first_note\": null, "
                            "\"last_note\": null, \"end\": null, \"pauses\": [], \"already_trimmed\": "
                            "false, \"window\": null, \"warnings\": [], \"errors\": [\"No such file or "
                            "directory\"], \"output\": null, \"status\": 1, \"ok\": false}\n"
                            "{\"file\": \"-\"" + object);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.status, 1);
}

// Refusals of the whole command line: nothing is opened or written.
TEST(Batch, RefusesAMissingFolderAFileAsFolderAndBadOptionValues)
{
    const std::string usage = runtool({"--help"}).out;
    ASSERT_NE(usage, "");
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    } rows[] = {
        {{"-out", "nowhere", "a.mid"}, "", systemerror("nowhere", ENOENT), 1},
        {{"-out", "a.mid", "a.mid"}, "", systemerror("a.mid", ENOTDIR), 1},
        {{"-out"}, usage, "missing value for -out\n", 1},
        {{"-o"}, usage, "missing value for -o\n", 1},
        {{"-json", "-threads"}, usage, "missing value for -threads\n", 1},
        {{"-threads", "0", "a.mid"}, usage, "invalid value for -threads: 0\n", 1},
        {{"-threads", "1025", "a.mid"}, usage, "invalid value for -threads: 1025\n", 1},
        {{"-threads", "4x", "a.mid"}, usage, "invalid value for -threads: 4x\n", 1},
        {{"-threads", "-1", "a.mid"}, usage, "invalid value for -threads: -1\n", 1},
        {{"-t", "", "a.mid"}, usage, "invalid value for -t: \n", 1},
        {{"-t8", "a.mid"}, usage, "invalid option -t8\n", 1},
        {{"-out=x", "a.mid"}, usage, "invalid option -out=x\n", 1},
        {{"-out", "trimmed"}, usage, "", 1},
        {{"-out", "trimmed", "a.mid", "-start"}, usage,
         "options come before the file names: -start\n", 1},
        {{"-json", "-out", "trimmed", "a.mid", "a.mid", "-margin", "250"}, usage,
         "options come before the file names: -margin\n", 1},
        {{"--help", "-x"}, usage, "", 0},
        {{"--helpme"}, usage, "invalid option --helpme\n", 1},
        {{"--version"}, "hushcut v1.2 (Apr 04 1999)\n", "", 0},
    };
    for (const auto& row : rows) {
        TempDir dir;
        makedirs(dir, {"trimmed"});
        dir.put("a.mid", pausedsong());
        SCOPED_TRACE(row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : ""));
        ToolRun run = runtool(row.args, {dir.path()});
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(commandoutput("ls -A '" + dir.file("trimmed") + "'"), "");
    }
}

// With every usage row shown, a reader finds each form and option.
TEST(Batch, ShowsEveryFormAndOptionInTheUsage)
{
    ToolRun run = runtool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* shown : {"file.mid newfile.mid", "-out DIR file.mid...", "-json file.mid...",
                              "-threads N", "-start", "-end", "-both", "-version", "--help"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown;
    EXPECT_NE(run.out.find("report one song"), std::string::npos);
}

// On a terminal one line counts the finished songs, overwriting itself, and
// is gone before the summary. script(1) gives the run a terminal.
TEST(Batch, CountsFinishedSongsOnATerminal)
{
    if (access("/usr/bin/script", X_OK) != 0) {
        if (getenv("CI"))
            FAIL() << "script (bsdutils) is not installed";
        GTEST_SKIP() << "script (bsdutils) is not installed";
    }
    TempDir dir;
    makedirs(dir, {"trimmed"});
    dir.put("a.mid", pausedsong());
    dir.put("b.mid", trimmedsong());
    std::string command = std::string("cd '") + dir.path() + "' && " + HUSHCUT_BIN +
                          " -threads 1 -out trimmed a.mid b.mid > out.txt";
    ToolRun run = runprogram({"/usr/bin/script", "-qec", command, "/dev/null"});
    EXPECT_EQ(run.out,
              "1/2 songs\r\033[K2/2 songs\r\033[K"
              "2 songs: 1 trimmed, 1 already trimmed, 0 failed\r\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readfile(dir.file("out.txt")),
              text("a.mid: output written to trimmed/a.mid\n"
                   "b.mid is already trimmed.\nb.mid: output written to trimmed/b.mid\n"));
}

// The README's recipe for many machines, on this one: GNU parallel runs a
// batch of names per job on the hosts of its login file (":" is this host)
// and gathers each job's JSON Lines whole.
TEST(Batch, RunsUnderGnuParallelWithALoginFile)
{
    if (access("/usr/bin/parallel", X_OK) != 0) {
        if (getenv("CI"))
            FAIL() << "GNU parallel is not installed";
        GTEST_SKIP() << "GNU parallel is not installed";
    }
    TempDir dir;
    makedirs(dir, {"trimmed", "songs"});
    for (int i = 0; i < 7; ++i)
        dir.put("songs/" + std::to_string(i) + ".mid", i % 2 ? pausedsong() : trimmedsong());
    dir.put("hosts.txt", text(":\n"));
    std::string bin = HUSHCUT_BIN;
    std::string command = "cd '" + dir.path() + "' && PATH='" + bin.substr(0, bin.rfind('/')) +
                          "':\"$PATH\" && "
                          "find songs -name '*.mid' -print0 |"
                          "  parallel -0 --sshloginfile hosts.txt --workdir . -j 1 -n 3 "
                          "    hushcut -json -out trimmed > report.jsonl";
    ToolRun run = runprogram({"/bin/sh", "-c", command});
    EXPECT_EQ(run.status, 0) << run.err;
    // Three batches, each with its summary.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    ToolRun lines = runprogram({kPython, "-c",
                                "import json, sys\n"
                                "print(sorted(json.loads(l)['output'] for l in open(sys.argv[1])))",
                                dir.file("report.jsonl")});
    EXPECT_EQ(lines.out,
              "['trimmed/songs/0.mid', 'trimmed/songs/1.mid', 'trimmed/songs/2.mid', "
              "'trimmed/songs/3.mid', 'trimmed/songs/4.mid', 'trimmed/songs/5.mid', "
              "'trimmed/songs/6.mid']\n");
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(exists(dir.file("trimmed/songs/" + std::to_string(i) + ".mid"))) << i;
}
