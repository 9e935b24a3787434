// Helpers shared by the fuzz targets: a private scratch directory, files made
// from the fuzzer's bytes, and a check that aborts so the fuzzer reports it.
// Whole files, variable-length numbers and hex text are the tests' own
// (tests/support/rawbytes.h).
#ifndef FUZZ_FUZZSUPPORT_H
#define FUZZ_FUZZSUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "rawbytes.h"
#include "tavro.h"

// A failed property prints what failed and aborts, which libFuzzer records
// as a crash together with the input that caused it.
#define FUZZ_CHECK(cond, ...)                                                \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, \
                    __LINE__);                                               \
            fprintf(stderr, "  " __VA_ARGS__);                               \
            fprintf(stderr, "\n");                                           \
            abort();                                                         \
        }                                                                    \
    } while (0)

namespace fuzz {

// One scratch directory per process, so parallel fuzz jobs never share files:
// $TMPDIR/hushcut-fuzz-<pid>-XXXXXX. It goes at every end the process can
// see: a normal exit (atexit), the signals that end it (chained to the
// handler that was there, libFuzzer's or the sanitizers', or re-raised with
// the default action) and libFuzzer's own ends, which leave through _Exit
// past every atexit handler (see below). What none of them sees (SIGKILL, a
// machine that went down) the next start sweeps away: sweepstale().
namespace scratch {

// The folder, as a fixed buffer that a signal handler may read.
inline char folder[4096];

// Removes the folder and the files in it (the targets and the safe output
// put files only), with calls that are safe in a signal handler.
inline void removefolder(const char* dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bool removed = false;
            for (long at = 0; at < got;) {
                // An entry: inode (8 bytes), offset (8), its own length (2),
                // type (1), then the name and its terminating 0.
                unsigned short length;
                memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                at += length;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                if (unlinkat(fd, name, 0) == 0 || unlinkat(fd, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
            // Removing entries while listing them may skip some: list again
            // from the start while that removes something.
            if (rmdir(dir) == 0 || !removed)
                break;
            lseek(fd, 0, SEEK_SET);
        }
        ::close(fd);
    }
    rmdir(dir);
}

inline void removeown()
{
    if (folder[0])
        removefolder(folder);
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT,
                        SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGXFSZ};
inline struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

inline void onsignal(int sig, siginfo_t* info, void* context)
{
    removeown();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] != sig)
            continue;
        const struct sigaction& before = previous[i];
        if (before.sa_flags & SA_SIGINFO) {
            if (before.sa_sigaction) {
                before.sa_sigaction(sig, info, context);
                return;
            }
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
            return;
        }
    }
    // The default action, once this handler returns and the signal is
    // unblocked (a fault happens again at the same instruction).
    signal(sig, SIG_DFL);
    raise(sig);
}

// Installed once the folder exists, after libFuzzer set its own handlers,
// which then run after this one; an ignored signal stays ignored.
inline void catchsignals()
{
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (sigaction(kSignals[i], nullptr, &previous[i]) != 0)
            continue;
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction mine = {};
        mine.sa_sigaction = onsignal;
        mine.sa_flags = (previous[i].sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
        sigemptyset(&mine.sa_mask);
        sigaction(kSignals[i], &mine, nullptr);
    }
}

inline std::string base()
{
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Removes the folders of processes no longer alive: hushcut-fuzz-<pid>-*
// whose pid names no process.
inline void sweepstale()
{
    const std::string dir = base();
    DIR* listing = opendir(dir.c_str());
    if (!listing)
        return;
    static const char prefix[] = "hushcut-fuzz-";
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (strncmp(name, prefix, sizeof prefix - 1) != 0)
            continue;
        const char* digits = name + sizeof prefix - 1;
        char* after = nullptr;
        errno = 0;
        long pid = strtol(digits, &after, 10);
        if (after == digits || *after != '-' || errno || pid <= 0 || pid == getpid())
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(dir + "/" + name);
    }
    closedir(listing);
    for (const std::string& path : stale)
        removefolder(path.c_str());
}

}  // namespace scratch

inline const std::string& scratchdir()
{
    static std::string dir = [] {
        scratch::sweepstale();
        std::string pattern =
            scratch::base() + "/hushcut-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (name.size() > sizeof scratch::folder || !mkdtemp(name.data())) {
            perror("mkdtemp");
            abort();
        }
        memcpy(scratch::folder, name.data(), name.size());
        atexit(scratch::removeown);
        scratch::catchsignals();
        return std::string(name.data());
    }();
    return dir;
}

inline std::string scratchpath(const char* name)
{
    return scratchdir() + "/" + name;
}

// Reads up to length bytes of a file at a position, restoring its position.
inline std::vector<uint8_t> readat(FILE* fp, int32_t pos, int32_t length)
{
    std::vector<uint8_t> bytes;
    if (!fp || pos < 0 || length <= 0)
        return bytes;
    long saved = ftell(fp);
    if (fseek(fp, pos, SEEK_SET) == 0) {
        // In pieces: a length that a damaged event claims may be far more
        // than the file holds.
        size_t want = static_cast<size_t>(length);
        while (bytes.size() < want) {
            const size_t have = bytes.size();
            const size_t piece = want - have < 65536 ? want - have : 65536;
            bytes.resize(have + piece);
            const size_t got = fread(bytes.data() + have, 1, piece, fp);
            bytes.resize(have + got);
            if (got < piece)
                break;
        }
    }
    if (saved >= 0)
        fseek(fp, saved, SEEK_SET);
    return bytes;
}

// Up to length bytes at a position of a file a reader handed over, as
// readat. A reader over a block hands large events a read-only FILE* over
// the block's own bytes, unbuffered, from which fread takes a byte a call:
// where fp is that reader's own file (own, made over block), the bytes come
// from the block at the same position, once the handle has answered ftell.
inline std::vector<uint8_t> readowned(FILE* fp, FILE* own, MidiBytes block, int32_t pos,
                                      int32_t length)
{
    if (!fp || fp != own || !block.data)
        return readat(fp, pos, length);
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(ftell(fp) >= 0, "the reader's own file has no position");
    if (pos < 0 || length <= 0 || static_cast<size_t>(pos) >= block.length)
        return bytes;
    const size_t rest = block.length - static_cast<size_t>(pos);
    const size_t want = static_cast<size_t>(length) < rest ? static_cast<size_t>(length) : rest;
    bytes.assign(block.data + pos, block.data + pos + want);
    return bytes;
}

// Bytes as the fuzz targets show and compare them: hex pairs, unspaced, as
// hexbytes(data, size, "") writes them, into a string made at its size
// (whole copies are compared this way).
inline std::string hex(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(2 * size, '0');
    for (size_t i = 0; i < size; ++i) {
        s[2 * i] = kDigits[data[i] >> 4];
        s[2 * i + 1] = kDigits[data[i] & 15];
    }
    return s;
}

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    return hex(bytes.data(), bytes.size());
}

// Sends whatever is printed on stdout and stderr to /dev/null while it
// lives (stdout to a file instead, when one is named), for code whose
// chatter would drown the fuzzer's own reports. Sanitizer reports keep going
// to the real stderr (see keepreports).
class Silence {
public:
    explicit Silence(const char* stdoutpath = nullptr)
    {
        fflush(stdout);
        fflush(stderr);
        static int devnull = open("/dev/null", O_WRONLY);
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        int out = stdoutpath ? open(stdoutpath, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        dup2(out >= 0 ? out : devnull, 1);
        if (out >= 0)
            ::close(out);
        if (!getenv("HUSHCUT_FUZZ_VERBOSE"))
            dup2(devnull, 2);
    }
    ~Silence()
    {
        fflush(stdout);
        fflush(stderr);
        dup2(saved_[0], 1);
        dup2(saved_[1], 2);
        ::close(saved_[0]);
        ::close(saved_[1]);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int saved_[2] = {-1, -1};
};

// Points sanitizer reports at a copy of the real stderr, so a crash inside
// silenced code is still reported in full.
inline void keepreports()
{
    static int fd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

// What every target's LLVMFuzzerInitialize calls: sanitizer reports on a
// copy of the real stderr, and the folders of dead runs swept away.
inline void start()
{
    keepreports();
    scratch::sweepstale();
}

}  // namespace fuzz

#endif
