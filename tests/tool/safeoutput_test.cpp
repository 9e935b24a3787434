// How the copy reaches its output name: complete or not at all, whatever the
// name is (a file, a link, a pipe, a device) and however the run ends.
#include <cerrno>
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
#include "runtool.h"
#include "songs.h"

namespace {

const std::string kWritten = "output written to ";
const std::string kWriteError = "error: write error (maybe disk full)\n";

struct stat statof(const std::string& path)
{
    struct stat st;
    memset(&st, 0, sizeof st);
    if (lstat(path.c_str(), &st) != 0)
        st.st_mode = 0;
    return st;
}

ToolRun shell(const std::string& script, const std::string& dir)
{
    return runprogram({"/bin/sh", "-c", script}, {dir});
}

// A song of about the given size: one track of notes struck and released
// over and over, after a pause that trimming removes.
void writebigsong(const std::string& path, size_t bytes)
{
    const Bytes unit = hex("10 90 3C 40 10 80 3C 40");
    const size_t units = bytes / unit.size();
    const Bytes head = mthd(0, 1, 96) + text("MTrk") +
                       be32(uint32_t(4 + units * unit.size() + 4)) + hex("60 B0 07 64");
    FILE* fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::vector<uint8_t> block;
    for (size_t i = 0; i < 4096; ++i)
        block.insert(block.end(), unit.v.begin(), unit.v.end());
    ASSERT_EQ(fwrite(head.data(), head.size(), 1, fp), 1u);
    for (size_t done = 0; done < units; done += 4096) {
        size_t n = units - done < 4096 ? units - done : 4096;
        ASSERT_EQ(fwrite(block.data(), n * unit.size(), 1, fp), 1u);
    }
    const Bytes end = endtrack(0);
    ASSERT_EQ(fwrite(end.data(), end.size(), 1, fp), 1u);
    ASSERT_EQ(fclose(fp), 0);
}

}  // namespace

TEST(SafeOutput, KeepsAnOldFileByteForByteWhenAFileSizeLimitStopsTheWrite)
{
    TempDir dir;
    Bytes body;
    for (int i = 0; i < 4000; ++i)
        body = body + hex("10 90 3C 40 10 80 3C 40");
    dir.put("in.mid", mthd(0, 1, 96) + mtrk(hex("60 B0 07 64") + body + endtrack(0)));
    const Bytes old = pausedsong();
    dir.put("out.mid", old);

    // The limit is inherited by the run; every file the test itself writes
    // is written before it is set or after it is lifted.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limit = before;
    limit.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ToolRun run = runtool({"in.mid", "out.mid"}, {dir.path()});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string err = withoutprogress(run.err);
    ASSERT_GE(err.size(), kWriteError.size());
    EXPECT_EQ(err.substr(0, kWriteError.size()), kWriteError);
    EXPECT_EQ(err.find(kWritten), std::string::npos);
    EXPECT_EQ(err.find(".hushcut-"), std::string::npos) << "messages name the output";
    EXPECT_EQ(readfile(dir.file("out.mid")), old);
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A signal that ends the run while the copy is half written leaves the
// output name as it was: absent, or with its old bytes.
TEST(SafeOutput, LeavesTheOutputAsItWasWhenASignalEndsTheRun)
{
    TempDir dir;
    writebigsong(dir.file("in.mid"), 48u << 20);
    const Bytes old = pausedsong();

    const struct {
        int sig;
        bool existing;
    } rows[] = {
        {SIGTERM, false}, {SIGTERM, true}, {SIGINT, true},  {SIGHUP, true},
        {SIGQUIT, true},  {SIGPIPE, true}, {SIGABRT, true},  {SIGKILL, false},
        {SIGKILL, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.sig)) + (row.existing ? ", old file" : ", no file"));
        unlink(dir.file("out.mid").c_str());
        if (row.existing)
            dir.put("out.mid", old);

        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit nocore = {0, 0};
            setrlimit(RLIMIT_CORE, &nocore);
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || chdir(dir.path().c_str()) != 0 || dup2(null, 1) < 0 ||
                dup2(null, 2) < 0)
                _exit(126);
            execl(HUSHCUT_BIN, HUSHCUT_BIN, "in.mid", "out.mid", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The signal comes once the copy has begun.
        EXPECT_TRUE(temporaryappears(dir.path())) << "no temporary file appeared";
        kill(pid, row.sig);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run ended with status " << WEXITSTATUS(wstatus);
        EXPECT_EQ(WTERMSIG(wstatus), row.sig);

        if (row.existing)
            EXPECT_EQ(readfile(dir.file("out.mid")), old);
        else
            EXPECT_FALSE(exists(dir.file("out.mid")));
        std::vector<std::string> left = temporaries(dir.path());
        if (row.sig == SIGKILL) {
            // Nothing can clean up after SIGKILL: one temporary file at most.
            EXPECT_LE(left.size(), 1u);
            for (const std::string& name : left)
                unlink(dir.file(name).c_str());
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
}

TEST(SafeOutput, ReplacesTheFinalTargetOfASymbolicLinkAndKeepsTheLink)
{
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ASSERT_EQ(mkdir(dir.file("songs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
    ToolRun plain = runtool({"in.mid", "plain.mid"}, {dir.path()});
    ASSERT_EQ(plain.status, 0);
    const Bytes copy = readfile(dir.file("plain.mid"));

    dir.put("songs/old.mid", trimmedsong());
    ASSERT_EQ(symlink("old.mid", dir.file("songs/last.mid").c_str()), 0);
    ASSERT_EQ(symlink("songs/last.mid", dir.file("link.mid").c_str()), 0);
    ASSERT_EQ(symlink("../other/new.mid", dir.file("songs/dangling.mid").c_str()), 0);

    const struct {
        const char* output;
        const char* link;
        const char* target;
    } rows[] = {
        {"link.mid", "link.mid", "songs/old.mid"},  // a chain of two links
        {"songs/dangling.mid", "songs/dangling.mid", "other/new.mid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output);
        ToolRun run = runtool({"in.mid", row.output}, {dir.path()});
        EXPECT_EQ(run.out, kWritten + row.output + "\n");
        EXPECT_EQ(withoutprogress(run.err), "");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(S_ISLNK(statof(dir.file(row.link)).st_mode));
        EXPECT_EQ(readfile(dir.file(row.target)), copy);
    }
    EXPECT_TRUE(S_ISLNK(statof(dir.file("songs/last.mid")).st_mode));
    EXPECT_TRUE(temporaries(dir.path()).empty());
    EXPECT_TRUE(temporaries(dir.file("songs")).empty());
    EXPECT_TRUE(temporaries(dir.file("other")).empty());
}

// An existing file keeps its mode and owner; a new one gets the mode that
// creating it would give; a file with other names is written in place so
// that they all see the copy.
TEST(SafeOutput, KeepsWhatTheOutputFileWasAndWritesAHardLinkedOneInPlace)
{
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ASSERT_EQ(runtool({"in.mid", "plain.mid"}, {dir.path()}).status, 0);
    const Bytes copy = readfile(dir.file("plain.mid"));

    dir.put("kept.mid", trimmedsong());
    ASSERT_EQ(chmod(dir.file("kept.mid").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file("kept.mid").c_str(), 1234, 5678), 0);
    }
    dir.put("linked.mid", trimmedsong());
    ASSERT_EQ(link(dir.file("linked.mid").c_str(), dir.file("other.mid").c_str()), 0);
    const ino_t linked = statof(dir.file("linked.mid")).st_ino;

    for (const char* output : {"kept.mid", "new.mid", "linked.mid"}) {
        ToolRun run = runtool({"in.mid", output}, {dir.path()});
        EXPECT_EQ(run.status, 0) << output;
        EXPECT_EQ(readfile(dir.file(output)), copy) << output;
    }
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(statof(dir.file("kept.mid")).st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(statof(dir.file("kept.mid")).st_uid, 1234u);
        EXPECT_EQ(statof(dir.file("kept.mid")).st_gid, 5678u);
    }
    EXPECT_EQ(statof(dir.file("new.mid")).st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(statof(dir.file("linked.mid")).st_ino, linked);
    EXPECT_EQ(readfile(dir.file("other.mid")), copy);
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

// The writer seeks, which a pipe or a device cannot do: the copy goes out in
// one stream once made. Standard output as the output carries only the
// song; the lines meant for it go to standard error.
TEST(SafeOutput, StreamsTheCopyToAPipeADeviceAndStandardOutput)
{
    REQUIRE_INDEPENDENT_READER();
    TempDir dir;
    dir.put("in.mid", pausedsong());
    ASSERT_EQ(runtool({"in.mid", "plain.mid"}, {dir.path()}).status, 0);
    const Bytes copy = readfile(dir.file("plain.mid"));
    ASSERT_GT(copy.size(), 0u);
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);

    // Read by another process through a pipe.
    ToolRun piped = shell("TMPDIR=tmp " HUSHCUT_BIN " in.mid /dev/stdout | cat > piped.mid", dir.path());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(withoutprogress(piped.err), kWritten + "/dev/stdout\n");
    EXPECT_EQ(readfile(dir.file("piped.mid")), copy);
    Decoded decoded = decode(dir.file("piped.mid"));
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.events.size(), decode(dir.file("plain.mid")).events.size());

    // Standard output a file, named by /dev/stdout.
    ToolRun direct = runtool({"in.mid", "/dev/stdout"}, {dir.path()});
    EXPECT_EQ(direct.status, 0);
    EXPECT_EQ(direct.out, std::string(copy.v.begin(), copy.v.end()));
    EXPECT_EQ(withoutprogress(direct.err), kWritten + "/dev/stdout\n");

    ToolRun null = runtool({"in.mid", "/dev/null"}, {dir.path()});
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.out, kWritten + "/dev/null\n");
    EXPECT_EQ(withoutprogress(null.err), "");

    // A device that takes nothing: the failure of the stream is reported.
    if (exists("/dev/full")) {
        ToolRun full = runtool({"in.mid", "/dev/full"}, {dir.path()});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.out, "");
        EXPECT_EQ(withoutprogress(full.err), kWriteError);
    }
    EXPECT_EQ(commandoutput("ls -A '" + dir.file("tmp") + "'"), "");
}

TEST(SafeOutput, RefusesAThirdFileNameAndLeavesTheSecondAsItWas)
{
    TempDir dir;
    dir.put("a.mid", pausedsong());
    dir.put("b.mid", trimmedsong());
    dir.put("c.mid", trimmedsong());
    ToolRun run = runtool({"a.mid", "b.mid", "c.mid"}, {dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "too many file names\n");
    EXPECT_EQ(run.out.rfind("hushcut removes pauses at beginning and end of song\n", 0), 0u);
    EXPECT_EQ(readfile(dir.file("b.mid")), trimmedsong());
    EXPECT_EQ(readfile(dir.file("c.mid")), trimmedsong());
}

// A report sent where it cannot be written is a failure, also when the
// copy itself was written (it is then in place).
TEST(SafeOutput, FailsWhenTheReportCannotBeWritten)
{
    if (!exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    dir.put("in.mid", pausedsong());
    const std::string full = std::string("standard output: ") + strerror(ENOSPC) + "\n";

    ToolRun report = shell(HUSHCUT_BIN " in.mid > /dev/full", dir.path());
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(withoutprogress(report.err), full);

    ToolRun trim = shell(HUSHCUT_BIN " in.mid out.mid > /dev/full", dir.path());
    EXPECT_EQ(trim.status, 1);
    EXPECT_EQ(withoutprogress(trim.err), full);
    ASSERT_EQ(runtool({"in.mid", "plain.mid"}, {dir.path()}).status, 0);
    EXPECT_EQ(readfile(dir.file("out.mid")), readfile(dir.file("plain.mid")));

    // Closed from the start and never needed: no failure.
    ToolRun closed = shell(HUSHCUT_BIN " -version >&-", dir.path());
    EXPECT_EQ(closed.status, 0);
}
