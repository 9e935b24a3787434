// A batch interrupted by signals: what it prints, what it leaves on disk and
// how it ends.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "midibytes.h"
#include "runtool.h"
#include "songs.h"

namespace {

// A song of many notes, so that each takes the batch a little while: with a
// pause of 480 ticks before the first note, or none at either end.
Bytes longsong(int notes, bool paused)
{
    Bytes track = hex("00 B0 07 64") + varlen(paused ? 480 : 0) + hex("90 3C 40  10 80 3C 40");
    for (int i = 1; i < notes; ++i)
        track += hex("10 90 3C 40  10 80 3C 40");
    return mthd(0, 1, 96) + mtrk(track + endtrack(0));
}

// Every file below dir, as paths relative to it.
void listfiles(const std::string& dir, const std::string& below, std::vector<std::string>& found)
{
    DIR* d = opendir((dir + "/" + below).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = below.empty() ? name : below + "/" + name;
        struct stat st;
        if (lstat((dir + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listfiles(dir, path, found);
        else
            found.push_back(path);
    }
    closedir(d);
}

std::vector<std::string> filesbelow(const std::string& dir)
{
    std::vector<std::string> found;
    listfiles(dir, "", found);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> temporariesbelow(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::string& path : filesbelow(dir)) {
        size_t slash = path.rfind('/');
        if (path.compare(slash == std::string::npos ? 0 : slash + 1, 9, ".hushcut-") == 0)
            found.push_back(path);
    }
    return found;
}

// A batch of songs written into dir/songs, named s0000.mid on; every
// seventh one already trimmed.
struct Songs {
    std::vector<std::string> names;
    std::set<std::string> trimmed;
};

Songs makesongs(const TempDir& dir, int count, int notes)
{
    Songs songs;
    mkdir(dir.file("songs").c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "songs/s%04d.mid", i);
        bool already = i % 7 == 3;
        dir.put(name, longsong(notes, !already));
        songs.names.push_back(name);
        if (already)
            songs.trimmed.insert(name);
    }
    return songs;
}

// Starts hushcut in dir with its output in dir/out.txt and dir/err.txt.
pid_t starttool(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {HUSHCUT_BIN};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv = argvof(command);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit nocore = {0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        // A test run in the background may have inherited SIGINT ignored.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        int null = open("/dev/null", O_RDONLY);
        if (chdir(dir.path().c_str()) != 0 || null < 0 || dup2(null, 0) < 0)
            _exit(126);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string readtext(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the process still has sig waiting to be taken.
bool pending(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const unsigned long long bit = 1ull << (sig - 1);
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigPnd:") == 0 || line.compare(0, 7, "ShdPnd:") == 0)
            if (std::stoull(line.substr(8), nullptr, 16) & bit)
                return true;
    }
    return false;
}

// Waits until pred holds, for at most about ten seconds.
template <class Pred>
bool eventually(Pred pred)
{
    for (int i = 0; i < 100000; ++i) {
        if (pred())
            return true;
        usleep(100);
    }
    return pred();
}

int endedby(pid_t pid)
{
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid)
        return -1;
    return WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
}

const char kWritten[] = ": output written to ";

}  // namespace

// The first SIGINT stops the batch in good order: every line printed is
// whole, the copies on disk are exactly those the lines name, each equal to
// an uninterrupted run's, the summary counts them, and the run then ends by
// SIGINT, as a shell sees it (130).
TEST(Interrupt, AnInterruptedBatchNamesExactlyTheCopiesItLeavesThenEndsBySigint)
{
    TempDir dir;
    const int count = 4000;
    Songs songs = makesongs(dir, count, 300);
    std::vector<std::string> args = {"-out", "whole"};
    args.insert(args.end(), songs.names.begin(), songs.names.end());
    mkdir(dir.file("whole").c_str(), 0755);
    ASSERT_EQ(endedby(starttool(dir, args)), 0) << readtext(dir.file("err.txt"));

    // The signal must come while the batch runs; a batch that finished
    // first is tried again.
    bool interrupted = false;
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_EQ(system(("rm -rf '" + dir.file("cut") + "'").c_str()), 0);
        mkdir(dir.file("cut").c_str(), 0755);
        args = {"-out", "cut", "-threads", "2"};
        args.insert(args.end(), songs.names.begin(), songs.names.end());
        pid_t pid = starttool(dir, args);
        ASSERT_TRUE(eventually([&] { return filesbelow(dir.file("cut")).size() >= 20; }));
        kill(pid, SIGINT);
        int status = endedby(pid);
        if (status == 0)
            continue;
        interrupted = true;
        EXPECT_EQ(status, 128 + SIGINT);

        const std::string out = readtext(dir.file("out.txt"));
        const std::string err = readtext(dir.file("err.txt"));
        ASSERT_TRUE(out.empty() || out.back() == '\n') << "a line cut short";
        std::set<std::string> named;
        int trimmed = 0;
        int already = 0;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t at = line.find(kWritten);
            if (at == std::string::npos) {
                EXPECT_NE(line.find(" is already trimmed."), std::string::npos) << line;
                continue;
            }
            std::string song = line.substr(0, at);
            EXPECT_EQ(line.substr(at + strlen(kWritten)), "cut/" + song);
            named.insert(song);
            if (songs.trimmed.count(song))
                ++already;
            else
                ++trimmed;
        }
        const int finished = static_cast<int>(named.size());
        EXPECT_GT(finished, 0);
        EXPECT_LT(finished, count);
        EXPECT_EQ(err, "interrupted after " + std::to_string(finished) + " of " +
                           std::to_string(count) + " songs: " + std::to_string(trimmed) +
                           " trimmed, " + std::to_string(already) + " already trimmed, 0 failed\n");

        std::vector<std::string> left = filesbelow(dir.file("cut"));
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), named);
        for (const std::string& path : left)
            EXPECT_EQ(readfile(dir.file("cut/" + path)), readfile(dir.file("whole/" + path))) << path;
    }
    EXPECT_TRUE(interrupted) << "every batch finished before the signal";
}

// A second SIGINT ends the batch at once, while the first one waits for a
// song that cannot finish (its output is a FIFO nobody reads), and still
// leaves no temporary file.
TEST(Interrupt, ASecondSigintEndsTheBatchAtOnceWithoutTemporaryFiles)
{
    TempDir dir;
    Songs songs = makesongs(dir, 40, 10);
    mkdir(dir.file("out").c_str(), 0755);
    mkdir(dir.file("out/songs").c_str(), 0755);
    ASSERT_EQ(mkfifo(dir.file("out/songs/s0005.mid").c_str(), 0644), 0);
    std::vector<std::string> args = {"-out", "out", "-threads", "2"};
    args.insert(args.end(), songs.names.begin(), songs.names.end());
    pid_t pid = starttool(dir, args);

    // Songs start in order: once a later one is done, the blocked one has
    // started, and the handlers are in place.
    ASSERT_TRUE(eventually([&] { return access(dir.file("out/songs/s0006.mid").c_str(), F_OK) == 0; }));
    kill(pid, SIGINT);
    ASSERT_TRUE(eventually([&] { return !pending(pid, SIGINT); }));
    kill(pid, SIGINT);
    EXPECT_EQ(endedby(pid), 128 + SIGINT);

    EXPECT_EQ(readtext(dir.file("err.txt")).find("interrupted after"), std::string::npos);
    EXPECT_TRUE(temporariesbelow(dir.file("out")).empty());
}

// Two SIGTERMs (or a SIGTERM and a SIGHUP) at random moments of a batch of
// small songs on 8 threads, over many runs: never a temporary file left, and
// every copy on disk complete.
TEST(Interrupt, TwoSignalsAtRandomMomentsNeverLeaveATemporaryFile)
{
    TempDir dir;
    Songs songs = makesongs(dir, 3000, 2);
    mkdir(dir.file("whole").c_str(), 0755);
    std::vector<std::string> args = {"-out", "whole", "-threads", "8"};
    args.insert(args.end(), songs.names.begin(), songs.names.end());
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(endedby(starttool(dir, args)), 0);
    // Only to choose the moments of the signals.
    const long span = std::max<long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)
                  .count());

    std::mt19937 random(20261225);
    for (int trial = 0; trial < 16; ++trial) {
        const int second = trial % 2 ? SIGHUP : SIGTERM;
        const long first = std::uniform_int_distribution<long>(0, span)(random);
        const long between = std::uniform_int_distribution<long>(0, 3000)(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": SIGTERM at " + std::to_string(first) +
                     " us, " + strsignal(second) + " " + std::to_string(between) + " us later");
        ASSERT_EQ(system(("rm -rf '" + dir.file("out") + "'").c_str()), 0);
        mkdir(dir.file("out").c_str(), 0755);
        args[1] = "out";
        pid_t pid = starttool(dir, args);
        usleep(static_cast<useconds_t>(first));
        kill(pid, SIGTERM);
        usleep(static_cast<useconds_t>(between));
        kill(pid, second);
        int status = endedby(pid);
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM || status == 128 + second) << status;
        EXPECT_TRUE(temporariesbelow(dir.file("out")).empty());
        for (const std::string& path : filesbelow(dir.file("out")))
            ASSERT_EQ(readfile(dir.file("out/" + path)), readfile(dir.file("whole/" + path))) << path;
    }
}

// Two signals at random moments of a batch in each form (the second one
// ends it at once): standard output still ends with a whole line, every
// -json line a whole object, over a bounded number of trials.
TEST(Interrupt, TwoSignalsAtRandomMomentsNeverCutALine)
{
    TempDir dir;
    Songs songs = makesongs(dir, 1500, 40);
    const std::vector<std::vector<std::string>> forms = {
        {"-json"}, {"-json", "-out", "out"}, {"-out", "out"}};
    std::vector<long> spans;
    for (const auto& form : forms) {
        std::vector<std::string> args = form;
        args.insert(args.end(), {"-threads", "4"});
        args.insert(args.end(), songs.names.begin(), songs.names.end());
        mkdir(dir.file("out").c_str(), 0755);
        auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(endedby(starttool(dir, args)), 0);
        spans.push_back(std::max<long>(
            1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)
                      .count()));
        ASSERT_EQ(system(("rm -rf '" + dir.file("out") + "'").c_str()), 0);
    }

    std::mt19937 random(20270102);
    for (int trial = 0; trial < 30; ++trial) {
        const size_t f = static_cast<size_t>(trial) % forms.size();
        std::vector<std::string> args = forms[f];
        args.insert(args.end(), {"-threads", "4"});
        args.insert(args.end(), songs.names.begin(), songs.names.end());
        // SIGTERM stops the batch in good order, SIGHUP ends it at once.
        const int firstsignal = trial % 2 ? SIGHUP : SIGTERM;
        const int second = SIGINT;
        const long first = std::uniform_int_distribution<long>(0, spans[f])(random);
        const long between = std::uniform_int_distribution<long>(0, 2000)(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + forms[f][0] + ", " +
                     strsignal(firstsignal) + " at " + std::to_string(first) + " us, " +
                     strsignal(second) + " " + std::to_string(between) + " us later");
        ASSERT_EQ(system(("rm -rf '" + dir.file("out") + "'").c_str()), 0);
        mkdir(dir.file("out").c_str(), 0755);
        pid_t pid = starttool(dir, args);
        usleep(static_cast<useconds_t>(first));
        kill(pid, firstsignal);
        usleep(static_cast<useconds_t>(between));
        kill(pid, second);
        const int status = endedby(pid);
        EXPECT_TRUE(status == 0 || status == 128 + firstsignal || status == 128 + second) << status;
        const std::string out = readtext(dir.file("out.txt"));
        ASSERT_TRUE(out.empty() || out.back() == '\n')
            << "a line cut short: " << out.substr(out.rfind('\n') + 1);
        if (forms[f][0] != "-json")
            continue;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line))
            ASSERT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
    }
}
