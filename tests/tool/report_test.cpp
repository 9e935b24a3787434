// Report mode of the real binary: the analysis run's exact output for a
// song, and for inputs that are damaged, empty or not files at all.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

std::string report(const std::string& name, long firstevent, long lastevent, long firstnote,
                   long lastnote, long end)
{
    return "File: " + name + "\nfirst event: " + std::to_string(firstevent) +
           "\nlast event: " + std::to_string(lastevent) +
           "\nfirst note: " + std::to_string(firstnote) +
           "\nlast note: " + std::to_string(lastnote) + "\nend: " + std::to_string(end) + "\n";
}

std::string systemerror(const std::string& name, int code)
{
    return name + ": " + strerror(code) + "\n";
}

}  // namespace

TEST(Report, PrintsTheTimesAndBothPausesOfAPausedSong)
{
    TempDir dir;
    dir.put("song.mid", pausedsong());
    ToolRun run = runtool({"song.mid"}, {dir.path()});
    EXPECT_EQ(run.out, report("song.mid", 0, 900, 96, 768, 960) +
                           "pause 0-96 could be trimmed.\n"
                           "pause 768-960 could be trimmed.\n");
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
}

TEST(Report, ShowsProgressOnStandardErrorBeforeEachEventAndAtTheEnd)
{
    // 35 bytes; the three events' delta times start at 22, 26 and 31.
    TempDir dir;
    dir.put("a.mid", trimmedsong());
    ToolRun run = runtool({"a.mid"}, {dir.path()});
    EXPECT_EQ(run.out, report("a.mid", 0, 480, 0, 480, 480) + "a.mid is already trimmed.\n");
    EXPECT_EQ(run.err, "62 %\r74 %\r88 %\r100%\r");
    EXPECT_EQ(run.status, 0);
}

TEST(Report, AnswersForSongsWithoutNotesOrTracks)
{
    const struct {
        const char* what;
        Bytes file;
        std::string out;
    } rows[] = {
        {"no notes: the note times read 0",
         mthd(0, 1, 96) + mtrk(hex("0A B0 07 64") + endtrack(40)),
         report("a.mid", 10, 10, 0, 0, 50) + "pause 0-50 could be trimmed.\n"},
        {"no tracks: the end stays -1 and no pause is found",
         mthd(1, 0, 96), report("a.mid", 0, 0, 0, 0, -1)},
        {"only empty tracks at tick 0: nothing to trim",
         mthd(1, 2, 96) + mtrk(endtrack(0)) + mtrk(endtrack(0)),
         report("a.mid", 0, 0, 0, 0, 0) + "a.mid is already trimmed.\n"},
        {"not a MIDI file: the reader's error, then the report",
         text("this is a text file, not a song\n"),
         "Error: missing midi header MThd\n" + report("a.mid", 0, 0, 0, 0, -1)},
        {"an empty file", Bytes{}, "Error: missing midi header MThd\n" + report("a.mid", 0, 0, 0, 0, -1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        dir.put("a.mid", row.file);
        ToolRun run = runtool({"a.mid"}, {dir.path()});
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(withoutprogress(run.err), "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Report, ReadsDevNullAsAnEmptyFile)
{
    ToolRun run = runtool({"/dev/null"});
    EXPECT_EQ(run.out, "Error: missing midi header MThd\n" + report("/dev/null", 0, 0, 0, 0, -1));
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
}

// An input that cannot be read by position is refused with the system's
// text, in both modes, and no output is created; a FIFO without a writer is
// refused as a pipe is, rather than waited on.
TEST(Report, RefusesInputsThatCannotBeOpenedAsFiles)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("songs").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.mid").c_str(), 0644), 0);
    const Bytes song = pausedsong();
    const struct {
        std::vector<std::string> args;
        std::string err;
        const Bytes* piped;
    } rows[] = {
        {{"missing.mid"}, systemerror("missing.mid", ENOENT), nullptr},
        {{"missing.mid", "out.mid"}, systemerror("missing.mid", ENOENT), nullptr},
        {{"songs"}, systemerror("songs", EISDIR), nullptr},
        {{"songs/", "out.mid"}, systemerror("songs/", EISDIR), nullptr},
        {{"/dev/stdin"}, systemerror("/dev/stdin", ESPIPE), &song},
        {{"/dev/stdin", "out.mid"}, systemerror("/dev/stdin", ESPIPE), &song},
        {{"fifo.mid"}, systemerror("fifo.mid", ESPIPE), nullptr},
        {{"fifo.mid", "out.mid"}, systemerror("fifo.mid", ESPIPE), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        ToolRun run = runtool(row.args, {dir.path(), row.piped});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(exists(dir.file("out.mid")));
    }
}

// A song cut short by an interrupted download: the events before the cut
// are counted, the reader's error comes first, and the report is given.
TEST(Report, CountsTheEventsBeforeTheCutOfATruncatedSong)
{
    Bytes whole = mthd(1, 2, 96) + mtrk(hex("00 FF 51 03 07 A1 20") + endtrack(960));
    Bytes second = hex("00 C0 05") + hex("60 90 3C 40") + hex("60 80 3C 40") +
                   hex("60 90 3E 40") + hex("60 80 3E 40") + endtrack(0);
    whole += mtrk(second);
    // Cut inside the fourth event of the second track, well inside its
    // first window.
    Bytes cut;
    cut.v.assign(whole.v.begin(), whole.v.end() - 9);

    TempDir dir;
    dir.put("cut.mid", cut);
    ToolRun run = runtool({"cut.mid"}, {dir.path()});
    EXPECT_EQ(run.out, "Error: unexpected end of file\n" + report("cut.mid", 0, 192, 96, 192, 960) +
                           "pause 0-96 could be trimmed.\n"
                           "pause 192-960 could be trimmed.\n");
    EXPECT_EQ(withoutprogress(run.err), "");
    EXPECT_EQ(run.status, 0);
}
