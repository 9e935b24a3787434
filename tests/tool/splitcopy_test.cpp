// The copy of a large song made in parts on threads: the real binary writes,
// prints and ends exactly as with -threads 1 (the copy in one piece), on songs
// that split and on songs that must not; in process the runs show which were
// copied in parts, and the copy declines by its own rules when it is asked
// to try. An interrupted or failed copy leaves no file behind.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decode.h"
#include "midibytes.h"
#include "runlines.h"
#include "songrun.h"
#include "runtool.h"
#include "songs.h"

namespace {

// A track of count notes on channel, each 12 ticks long with 0 or 12 ticks
// between them, after a pause of lead ticks; head comes at its start, tail
// before its end.
Bytes notes(int channel, int count, uint32_t lead, const Bytes& head = Bytes(),
            const Bytes& tail = Bytes())
{
    Bytes body = head + varlen(lead) + Bytes{uint8_t(0xC0 | channel), 0};
    for (int i = 0; i < count; ++i) {
        const uint8_t note = uint8_t(40 + (i * 7 + channel) % 40);
        body += varlen(i % 3 ? 0 : 12) + Bytes{uint8_t(0x90 | channel), note, 0x50} + varlen(12) +
                Bytes{uint8_t(0x80 | channel), note, 0x40};
    }
    return mtrk(body + tail + endtrack(96 * (channel + 1)));
}

const Bytes kTempo = hex("00 FF 51 03 07 A1 20");

// A conductor track and four instrument tracks of about 70 kB each, large
// enough to be copied in parts; the first note is in the third track at
// tick 200. second and third go to the start of the second and third tracks,
// last before the end of the fifth.
Bytes bigsong(const Bytes& header = mthd(1, 5, 96), const Bytes& second = Bytes(),
              const Bytes& third = Bytes(), const Bytes& last = Bytes())
{
    return header + mtrk(kTempo + endtrack(0)) + notes(0, 9000, 384, second) +
           notes(1, 9000, 200, third) + notes(2, 9000, 500) + notes(3, 9000, 300, Bytes(), last);
}

// A header chunk of length bytes beyond the standard six.
Bytes longheader(size_t extra)
{
    return chunk("MThd", be16(1) + be16(5) + be16(96) + repeat(0x55, extra));
}

// The fastest tempo and deltas of 2^24 - 1 ticks: the track's time passes
// 2^31 ticks without a pause of an hour.
Bytes latetimes()
{
    Bytes b = hex("00 FF 51 03 00 00 01");
    const Bytes step = hex("87 FF FF 7F B0 07 64");
    for (int i = 0; i < 130; ++i)
        b += step;
    return b;
}

struct Case {
    const char* name;
    Bytes song;
    std::vector<std::string> options;
    bool split;  // copied in parts
};

std::vector<Case> cases()
{
    Bytes cut = bigsong();
    cut.v.resize(cut.size() - 1000);
    // The tag of the fourth track: MTrX.
    Bytes mistagged = bigsong();
    mistagged.v[mthd(1, 5, 96).size() + mtrk(kTempo + endtrack(0)).size() +
                notes(0, 9000, 384).size() + notes(1, 9000, 200).size() + 3] = 'X';
    return {
        {"a clean song", bigsong(), {}, true},
        {"a clean song trimmed at its start only", bigsong(), {"-start"}, true},
        {"a clean song trimmed at its end only", bigsong(), {"-end"}, true},
        {"a margin and whole bars", bigsong(), {"-margin", "250", "-grid"}, true},
        // The third track's program 7 at 50 comes last on the new start, but
        // the second track's 5 at 150 is the one in force: it is left out.
        {"settings chased across the parts",
         bigsong(mthd(1, 5, 96), varlen(150) + hex("C0 05"), varlen(50) + hex("C0 07")), {}, true},
        {"a header of 40 000 bytes", bigsong(longheader(40000)), {}, true},
        {"a track past 2^31 ticks", bigsong(mthd(1, 5, 96), Bytes(), Bytes(), latetimes()), {},
         false},
        {"a chunk cut by the end of the file", cut, {}, false},
        {"a chunk whose tag is damaged", mistagged, {}, false},
        {"a warning in the last track", bigsong(mthd(1, 5, 96), Bytes(), Bytes(), hex("00 90 80 40")),
         {}, false},
        {"a pause that would be unrealistic at a slower tempo",
         bigsong(mthd(1, 5, 96), Bytes(), Bytes(), varlen(30000) + hex("B0 07 64")), {}, false},
        {"one track of almost all the bytes",
         mthd(1, 2, 96) + mtrk(kTempo + endtrack(0)) + notes(0, 40000, 384), {}, false},
    };
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The song run in process as the one-song form runs it, on four threads;
// attempt makes the copy try the parts whatever the scan did; with memory
// set the copy is made there, and out is not written. Whether the copy was
// made in parts.
bool copiedinparts(const std::string& song, const std::string& out, const Case& c, bool attempt,
                   MidiBytesOut* memory = nullptr)
{
    SongRun run;
    RunRequest request;
    request.trimstart = c.options.empty() || c.options[0] != "-end";
    request.trimend = c.options.empty() || c.options[0] != "-start";
    if (c.options.size() > 1) {
        request.cut.keep(250);
        request.cut.grid = true;
    }
    request.threads = 4;
    request.forcesplit = attempt;
    CopyTarget target;
    target.output = out.c_str();
    target.memory = memory;
    runsong(song.c_str(), request, &target, run);
    EXPECT_TRUE(run.report.windowed);
    if (!attempt) {
        EXPECT_EQ(run.report.split, c.split);
    }
    return run.trim.split;
}

TEST(SplitCopy, WritesWhatTheCopyInOnePieceWritesOnSongsThatSplitAndSongsThatMustNot)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string song = dir.put("song.mid", c.song);
        ASSERT_GE(c.song.size(), 256u * 1024);
        ToolRun parts = runtool(with({"-threads", "4"}, with(c.options, {song, dir.file("parts.mid")})));
        ToolRun whole = runtool(with({"-threads", "1"}, with(c.options, {song, dir.file("whole.mid")})));
        EXPECT_EQ(parts.out.substr(0, parts.out.rfind("parts.mid")),
                  whole.out.substr(0, whole.out.rfind("whole.mid")));
        EXPECT_EQ(parts.err, whole.err);
        EXPECT_EQ(parts.status, whole.status);
        const Bytes copy = readfile(dir.file("parts.mid"));
        EXPECT_TRUE(copy == readfile(dir.file("whole.mid")));

        EXPECT_EQ(copiedinparts(song, dir.file("inprocess.mid"), c, false), c.split);
        EXPECT_TRUE(readfile(dir.file("inprocess.mid")) == copy);
        // The copy's own rules decline the same songs as the scan's.
        EXPECT_EQ(copiedinparts(song, dir.file("attempted.mid"), c, true), c.split);
        EXPECT_TRUE(readfile(dir.file("attempted.mid")) == copy);
    }
}

// Into memory, the copy on four threads is the file's copy on one, byte for
// byte, in parts where the scan split.
TEST(SplitCopy, CopiesIntoMemoryWhatTheCopyInOnePieceWritesToAFile)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string song = dir.put("song.mid", c.song);
        ToolRun whole = runtool(with({"-threads", "1"}, with(c.options, {song, dir.file("whole.mid")})));
        const Bytes copy = readfile(dir.file("whole.mid"));
        for (bool attempt : {false, true}) {
            SCOPED_TRACE(attempt ? "attempted" : "as the scan split");
            MidiBytesOut memory;
            EXPECT_EQ(copiedinparts(song, dir.file("memory.mid"), c, attempt, &memory), c.split);
            EXPECT_TRUE(Bytes(std::vector<uint8_t>(memory.data, memory.data + memory.length)) == copy);
            free(memory.data);
        }
        struct stat st;
        EXPECT_NE(stat(dir.file("memory.mid").c_str(), &st), 0);
    }
}

TEST(SplitCopy, GivesACopyThatAnotherReaderReadsWhole)
{
    REQUIRE_INDEPENDENT_READER();
    for (const Case& c : cases()) {
        // midicsv takes no header beyond the standard six bytes.
        if (!c.split || c.song[7] != 6)
            continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string song = dir.put("song.mid", c.song);
        const std::string out = dir.file("out.mid");
        ToolRun run = runtool(with({"-threads", "8"}, with(c.options, {song, out})));
        ASSERT_EQ(run.status, 0) << run.err;
        Decoded in = decode(song);
        Decoded copy = decode(out);
        ASSERT_TRUE(in.ok && copy.ok) << in.error << copy.error;
        // Each setting left out is one event fewer.
        const size_t dropped = std::string(c.name).find("chased") != std::string::npos ? 1 : 0;
        EXPECT_EQ(copy.events.size() + dropped, in.events.size());
    }
}

// A song of 16 tracks of about bytes / 16 each, written in blocks.
void writemanytracks(const std::string& path, size_t bytes)
{
    const Bytes unit = hex("10 90 3C 40 10 80 3C 40");
    const size_t units = bytes / 16 / unit.size();
    Bytes block;
    for (size_t i = 0; i < units; ++i)
        block += unit;
    const Bytes track = mtrk(hex("60 B0 07 64") + block + endtrack(0));
    FILE* fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const Bytes head = mthd(1, 16, 96);
    ASSERT_EQ(fwrite(head.data(), head.size(), 1, fp), 1u);
    for (int t = 0; t < 16; ++t)
        ASSERT_EQ(fwrite(track.data(), track.size(), 1, fp), 1u);
    ASSERT_EQ(fclose(fp), 0);
}

TEST(SplitCopy, RemovesEveryTemporaryFileWhenSIGTERMEndsTheCopy)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
    writemanytracks(dir.file("in.mid"), 64u << 20);
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an old file" : "no file");
        unlink(dir.file("out.mid").c_str());
        if (existing)
            dir.put("out.mid", pausedsong());
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || chdir(dir.path().c_str()) != 0 || dup2(null, 1) < 0 ||
                dup2(null, 2) < 0 || setenv("TMPDIR", dir.file("tmp").c_str(), 1) != 0)
                _exit(126);
            execl(HUSHCUT_BIN, HUSHCUT_BIN, "-threads", "8", "in.mid", "out.mid",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The copy begins once the scan is done: its temporary file appears.
        EXPECT_TRUE(temporaryappears(dir.path())) << "no temporary file appeared";
        kill(pid, SIGTERM);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run ended with status " << WEXITSTATUS(wstatus);
        EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
        if (existing)
            EXPECT_EQ(readfile(dir.file("out.mid")), pausedsong());
        else
            EXPECT_FALSE(exists(dir.file("out.mid")));
        EXPECT_TRUE(temporaries(dir.path()).empty());
        EXPECT_TRUE(temporaries(dir.file("tmp")).empty());
    }
}

TEST(SplitCopy, LeavesTheOutputAsTheCopyInOnePieceDoesWhenAFileSizeLimitStopsIt)
{
    TempDir dir;
    const Bytes song = bigsong();
    dir.put("in.mid", song);
    // Below one part, and above each part but below the whole copy.
    for (rlim_t size : {rlim_t(8192), rlim_t(song.size() / 2)}) {
        SCOPED_TRACE(size);
        std::vector<ToolRun> runs;
        for (const char* threads : {"4", "1"}) {
            dir.put("out.mid", pausedsong());
            struct rlimit before;
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
            struct rlimit limit = before;
            limit.rlim_cur = size;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            runs.push_back(runtool({"-threads", threads, "in.mid", "out.mid"}, {dir.path()}));
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
            EXPECT_EQ(readfile(dir.file("out.mid")), pausedsong());
            EXPECT_TRUE(temporaries(dir.path()).empty());
        }
        EXPECT_EQ(runs[0].status, 1);
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_NE(runs[0].err.find("error: write error (maybe disk full)\n"), std::string::npos);
    }
}

// A file-size limit makes every later write of the copy fail too: the run
// says so once per output, in each form, whether the copy is made in one
// piece, in parts on threads, for standard output or by a batch, and leaves
// the output as it was.
TEST(SplitCopy, ReportsAWriteThatAFileSizeLimitStopsOnce)
{
    TempDir dir;
    const Bytes song = bigsong();
    ASSERT_GE(song.size(), 256u * 1024);
    dir.put("in.mid", song);
    mkdir(dir.file("trimmed").c_str(), 0755);
    const std::string once = "error: write error (maybe disk full)\n";
    const std::string summary = "1 song: 0 trimmed, 0 already trimmed, 1 failed\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-threads", "1", "in.mid", "out.mid"}, once},
        {{"-threads", "4", "in.mid", "out.mid"}, once},
        {{"-threads", "1", "in.mid", "-"}, once},
        {{"-threads", "4", "in.mid", "-"}, once},
        {{"-threads", "1", "-out", "trimmed", "in.mid"}, "in.mid: " + once + summary},
        {{"-threads", "4", "-out", "trimmed", "in.mid"}, "in.mid: " + once + summary},
    };
    for (rlim_t size : {rlim_t(8192), rlim_t(song.size() / 2)}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(size) + " bytes: " + row.args[1] + " threads, " + row.args[2]);
            dir.put("out.mid", pausedsong());
            ToolOptions options{dir.path()};
            options.filesize = size;
            ToolRun run = runtool(row.args, options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(withoutprogress(run.err), row.err);
            EXPECT_EQ(readfile(dir.file("out.mid")), pausedsong());
            EXPECT_FALSE(exists(dir.file("trimmed/in.mid")));
            EXPECT_TRUE(temporaries(dir.path()).empty());
            EXPECT_TRUE(temporaries(dir.file("trimmed")).empty());
        }
    }
}

}  // namespace
