// The command line of the real binary: what each argument list prints, on
// which stream, and how the program ends.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "decode.h"
#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

const std::string kUsage =
    "hushcut removes pauses at beginning and end of song\n"
    "usage: hushcut [options] file.mid                report one song\n"
    "       hushcut [options] file.mid newfile.mid    trim one song\n"
    "       hushcut [options] -out DIR file.mid...    trim every song into DIR\n"
    "       hushcut [options] -json file.mid...       report every song as JSON\n"
    "-version\tget program version\n"
    "-start\t\tremove pauses before first note in song is played\n"
    "-end\t\tremove pauses after last note in song has stopped\n"
    "-both\t\ttrim start and end of song (is default)\n"
    "-out DIR\twrite each trimmed song below DIR, keeping its path\n"
    "-json\t\treport each song as one JSON object per line\n"
    "-threads N\twork on N songs at once (default: one per processor)\n"
    "-margin MS\tkeep up to MS milliseconds of each pause that is cut\n"
    "-grid\t\tcut whole bars only, on the bar lines around the cut\n"
    "--help\t\tshow this text\n"
    "--version\tget program version\n"
    "N is 1 to 1024, MS 0 to 3600000. An option is known by its first two\n"
    "characters (-o is -out), and its value is the next argument.\n"
    "A file name - is standard input as the song, standard output as the\n"
    "trimmed song (then the messages go to standard error); a file named -\n"
    "is ./-. See man hushcut.\n";
const std::string kVersion = "hushcut v1.2 (Apr 04 1999)\n";
const std::string kSame = "cannot convert midi to same file\n";
const std::string kTooMany = "too many file names\n";
// What an empty song reports, here standard input from /dev/null.
const std::string kEmptySong =
    "Error: missing midi header MThd\nFile: -\nfirst event: 0\nlast event: 0\nfirst note: 0\n"
    "last note: 0\nend: -1\n";

std::string optionafternames(const std::string& option)
{
    return "options come before the file names: " + option + "\n";
}

std::string missing(const std::string& name)
{
    return name + ": " + strerror(ENOENT) + "\n";
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

std::string show(const std::vector<std::string>& args)
{
    std::string s = "hushcut";
    for (const std::string& a : args)
        s += " '" + a + "'";
    return s;
}

}  // namespace

// Everything the entry settles before any file is touched, and the first
// step of the run for names that do not exist. No row leaves a file behind.
TEST(CommandLine, AnswersEachArgumentListWithItsExactOutputAndStatus)
{
    const std::vector<Row> rows = {
        // no file name
        {{}, kUsage, "", 1},
        {{"-start"}, kUsage, "", 1},
        {{"-start", "-end", "-both"}, kUsage, "", 1},
        // version: ends the program only as the last argument
        {{"-version"}, "", kVersion, 0},
        {{"-v"}, "", kVersion, 0},
        {{"-vx"}, "", kVersion, 0},
        {{"-version", "-version"}, "", kVersion + kVersion, 0},
        {{"-version", "-start"}, kUsage, kVersion, 1},
        {{"-version", "missing.mid"}, "", kVersion + missing("missing.mid"), 1},
        // --version: on standard output, and the program ends at once
        {{"--version"}, kVersion, "", 0},
        {{"--version", "-x"}, kVersion, "", 0},
        {{"-start", "--version", "missing.mid"}, kVersion, "", 0},
        {{"-version", "--version", "missing.mid"}, kVersion, kVersion, 0},
        // refused options, two characters compared case-sensitively
        {{"-x"}, kUsage, "invalid option -x\n", 1},
        {{"-S", "a.mid"}, kUsage, "invalid option -S\n", 1},
        // "-" alone is a name: standard input, here /dev/null
        {{"-"}, kEmptySong, "", 0},
        {{"--start", "a.mid"}, kUsage, "invalid option --start\n", 1},
        {{"-start", "-x", "a.mid", "b.mid"}, kUsage, "invalid option -x\n", 1},
        {{"-x", "a.mid", "a.mid"}, kUsage, "invalid option -x\n", 1},
        // the same name twice: refused before anything is opened
        {{"a.mid", "a.mid"}, "", kSame, 1},
        // a third name: refused before the same-file check
        {{"a.mid", "b.mid", "c.mid"}, kUsage, kTooMany, 1},
        {{"-s", "a.mid", "a.mid", "c.mid"}, kUsage, kTooMany, 1},
        {{"-version", "a.mid", "a.mid"}, "", kVersion + kSame, 1},
        // names that differ only in case are two files
        {{"a.mid", "A.MID"}, "", missing("a.mid"), 1},
        // options end at the first name; a later one that begins with a
        // dash is refused, unless it is the output of the two-name trim
        {{"missing.mid"}, "", missing("missing.mid"), 1},
        {{"missing.mid", "-end"}, "", missing("missing.mid"), 1},
        {{"missing.mid", "out.mid", "-x"}, kUsage, optionafternames("-x"), 1},
        {{"song.mid", "-margin", "250"}, kUsage, optionafternames("-margin"), 1},
        {{"a.mid", "-end", "c.mid"}, kUsage, optionafternames("-end"), 1},
        {{"-out", "d", "a.mid", "-start"}, kUsage, optionafternames("-start"), 1},
        {{"-out", "d", "a.mid", "-x", "-y"}, kUsage, optionafternames("-x"), 1},
        {{"-json", "a.mid", "--"}, kUsage, optionafternames("--"), 1},
        {{"-out", "d", "a.mid", "-", "-x"}, kUsage, optionafternames("-x"), 1},
        // an empty name, as perror gives it
        {{""}, "", "No such file or directory\n", 1},
        {{"-start", ""}, "", "No such file or directory\n", 1},
        {{"-json", "-out", "d", "a.mid", "b.mid", "-end"}, kUsage, optionafternames("-end"), 1},
        {{"a.mid", "b.mid", "./-c.mid"}, kUsage, kTooMany, 1},
    };

    for (const Row& row : rows) {
        TempDir dir;
        ToolRun run = runtool(row.args, {dir.path()});
        SCOPED_TRACE(show(row.args));
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(withoutprogress(run.err), row.err);
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// The times a copy of the paused song reports tell which ends were trimmed.
TEST(CommandLine, ChoosesTheTrimmedEndsFromTheSwitches)
{
    const std::string both =
        "first event: 0\nlast event: 672\nfirst note: 0\nlast note: 672\nend: 672\n"
        "out.mid is already trimmed.\n";
    const std::string start =
        "first event: 0\nlast event: 804\nfirst note: 0\nlast note: 672\nend: 804\n"
        "pause 672-804 could be trimmed.\n";
    const std::string end =
        "first event: 0\nlast event: 768\nfirst note: 96\nlast note: 768\nend: 768\n"
        "pause 0-96 could be trimmed.\n";
    const struct {
        std::vector<std::string> options;
        std::string report;
    } rows[] = {
        {{}, both},
        {{"-both"}, both},
        {{"-start", "-end"}, both},
        {{"-b"}, both},
        {{"-start"}, start},
        {{"-sx"}, start},
        {{"-end"}, end},
        {{"-e"}, end},
    };
    for (const auto& row : rows) {
        TempDir dir;
        dir.put("in.mid", pausedsong());
        std::vector<std::string> args = row.options;
        args.push_back("in.mid");
        args.push_back("out.mid");
        SCOPED_TRACE(show(args));
        ToolRun trim = runtool(args, {dir.path()});
        EXPECT_EQ(trim.out, "output written to out.mid\n");
        EXPECT_EQ(withoutprogress(trim.err), "");
        EXPECT_EQ(trim.status, 0);

        ToolRun report = runtool({"out.mid"}, {dir.path()});
        EXPECT_EQ(report.out, "File: out.mid\n" + row.report);
        EXPECT_EQ(report.status, 0);
    }
}

TEST(CommandLine, TakesTheSecondNameAsOutputEvenWhenItLooksLikeAnOption)
{
    TempDir dir;
    dir.put("a.mid", pausedsong());
    ToolRun run = runtool({"a.mid", "-end"}, {dir.path()});
    EXPECT_EQ(run.out, "output written to -end\n");
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(exists(dir.file("-end")));
}

TEST(CommandLine, RunsTheReportAfterPrintingTheVersion)
{
    TempDir dir;
    dir.put("a.mid", trimmedsong());
    ToolRun run = runtool({"-version", "a.mid"}, {dir.path()});
    EXPECT_EQ(run.out,
              "File: a.mid\nfirst event: 0\nlast event: 480\nfirst note: 0\nlast note: 480\n"
              "end: 480\na.mid is already trimmed.\n");
    EXPECT_EQ(withoutprogress(run.err), kVersion);
    EXPECT_EQ(run.status, 0);
}

// Any second name for the input itself is refused like the same name twice,
// and the song stays as it was.
TEST(CommandLine, RefusesAnOutputThatIsTheInputUnderAnotherName)
{
    TempDir dir;
    const Bytes song = pausedsong();
    dir.put("x.mid", song);
    ASSERT_EQ(link(dir.file("x.mid").c_str(), dir.file("hard.mid").c_str()), 0);
    ASSERT_EQ(symlink("x.mid", dir.file("soft.mid").c_str()), 0);

    const std::vector<std::vector<std::string>> lists = {
        {"x.mid", "./x.mid"},
        {"./x.mid", "x.mid"},
        {"x.mid", dir.file("x.mid")},
        {"x.mid", "hard.mid"},
        {"-start", "x.mid", "soft.mid"},
        {"soft.mid", "x.mid"},
    };
    for (const auto& args : lists) {
        SCOPED_TRACE(show(args));
        ToolRun run = runtool(args, {dir.path()});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kSame);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(readfile(dir.file("x.mid")), song);
    }
}

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A command line of the shell, run in dir: stdin, stdout and stderr as the
// shell's, with HUSHCUT the real binary.
ToolRun shell(const TempDir& dir, const std::string& line)
{
    return runprogram({"/bin/bash", "-c", "set -o pipefail; HUSHCUT='" HUSHCUT_BIN "'; " + line},
                      {dir.path()});
}

}  // namespace

// "-" is standard input as the song and standard output as the copy,
// through real pipes: each form prints, writes and ends as with files of
// those names, the song then named "-", the copy's messages on standard
// error.
TEST(CommandLine, ReadsAndWritesTheStandardStreamsAsDash)
{
    const Bytes paused = pausedsong();
    const struct {
        const char* name;
        Bytes song;
        bool trims;
    } songs[] = {
        {"paused", paused, true},
        {"trimmed", trimmedsong(), true},
        {"damaged", Bytes(std::vector<uint8_t>(paused.v.begin(), paused.v.end() - 6)), false},
    };
    const std::vector<std::string> optionlists[] = {{}, {"-start", "-margin", "100"}, {"-e", "-grid"}};
    for (const auto& song : songs) {
        for (const auto& options : optionlists) {
            std::string opts;
            for (const std::string& o : options)
                opts += " " + o;
            SCOPED_TRACE(std::string(song.name) + ":" + opts);
            TempDir dir;
            dir.put("in.mid", song.song);
            auto same = [](const ToolRun& file, const ToolRun& piped, const std::string& from) {
                EXPECT_EQ(piped.out, replaced(file.out, from, "-"));
                EXPECT_EQ(withoutprogress(piped.err), replaced(withoutprogress(file.err), from, "-"));
                EXPECT_EQ(piped.status, file.status);
            };
            // the report and -json
            same(shell(dir, "$HUSHCUT" + opts + " in.mid"),
                 shell(dir, "cat in.mid | $HUSHCUT" + opts + " - | cat"), "in.mid");
            same(shell(dir, "$HUSHCUT -json" + opts + " in.mid"),
                 shell(dir, "cat in.mid | $HUSHCUT -json" + opts + " - | cat"), "in.mid");
            // the trim from standard input
            ToolRun file = shell(dir, "$HUSHCUT" + opts + " in.mid out.mid");
            const Bytes copy = readfile(dir.file("out.mid"));
            same(file, shell(dir, "rm -f out.mid; cat in.mid | $HUSHCUT" + opts + " - out.mid | cat"),
                 "in.mid");
            if (!song.trims) {
                EXPECT_EQ(file.status, 1);
                continue;
            }
            ASSERT_EQ(file.status, 0) << file.err;
            EXPECT_EQ(readfile(dir.file("out.mid")), copy);
            // the trim to standard output: the lines go to standard error
            ASSERT_EQ(withoutprogress(file.err), "");
            for (const char* input : {"in.mid", "-"}) {
                SCOPED_TRACE(input);
                const std::string feed = input == std::string("-") ? "cat in.mid | " : "";
                ToolRun piped =
                    shell(dir, feed + "$HUSHCUT" + opts + " " + input + " - | cat > piped.mid");
                EXPECT_EQ(piped.out, "");
                EXPECT_EQ(withoutprogress(piped.err),
                          replaced(replaced(file.out, "out.mid", "-"), "in.mid", input));
                EXPECT_EQ(piped.status, 0);
                EXPECT_EQ(readfile(dir.file("piped.mid")), copy);
            }
        }
    }
    // The copy through the pipe reads whole to another reader.
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("in.mid", paused);
    ASSERT_EQ(shell(dir, "cat in.mid | $HUSHCUT - - | cat > piped.mid").status, 0);
    ASSERT_EQ(shell(dir, "$HUSHCUT in.mid file.mid").status, 0);
    Decoded piped = decode(dir.file("piped.mid"));
    Decoded file = decode(dir.file("file.mid"));
    ASSERT_TRUE(piped.ok) << piped.error;
    EXPECT_EQ(piped.events, file.events);
    EXPECT_FALSE(piped.events.empty());
}

// A file named "-" is reached as ./-; standard output that is not open
// cannot take the copy.
TEST(CommandLine, ReachesAFileNamedDashAsDotSlashDash)
{
    TempDir dir;
    dir.put("-", pausedsong());
    ToolRun run = shell(dir, "$HUSHCUT ./- ./-.mid < /dev/null");
    EXPECT_EQ(run.out, "output written to ./-.mid\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(runtool({"./-"}, {dir.path()}).out.substr(0, 10), "File: ./-\n");
    run = shell(dir, "$HUSHCUT ./- - >&-");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(withoutprogress(run.err), std::string("-: ") + strerror(EBADF) + "\n");
    EXPECT_EQ(run.status, 1);
}

// Standard input takes the size limit of a file: a (sparse) file of 2 GiB as
// standard input is refused unread with the message the file gets by name.
TEST(CommandLine, RefusesAStandardInputOfTheSizeOfARefusedFile)
{
    TempDir dir;
    dir.put("huge.mid", Bytes());
    ASSERT_EQ(truncate(dir.file("huge.mid").c_str(), off_t(1) << 31), 0);
    const std::string refused = std::string(": ") + strerror(EOVERFLOW) + "\n";
    for (const std::string& form : {std::string(), std::string(" -json")}) {
        SCOPED_TRACE(form);
        ToolRun byname = shell(dir, "$HUSHCUT" + form + " huge.mid");
        ToolRun piped = shell(dir, "$HUSHCUT" + form + " - < huge.mid");
        EXPECT_EQ(byname.status, 1);
        EXPECT_EQ(piped.out, replaced(byname.out, "huge.mid", "-"));
        EXPECT_EQ(piped.err, replaced(byname.err, "huge.mid", "-"));
        EXPECT_EQ(piped.status, 1);
    }
    EXPECT_EQ(shell(dir, "$HUSHCUT - < huge.mid").err, "-" + refused);
}
