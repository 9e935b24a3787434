// Helpers shared by the fuzz targets: a private scratch directory, files made
// from the fuzzer's bytes, and a check that aborts so the fuzzer reports it.
// Whole files, variable-length numbers and hex text are the tests' own
// (tests/support/rawbytes.h).
#ifndef FUZZ_FUZZSUPPORT_H
#define FUZZ_FUZZSUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>
#include <vector>

#include "rawbytes.h"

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

// One scratch directory per process, so parallel fuzz jobs never share files.
inline const std::string& scratchdir()
{
    static std::string dir = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/hushcut-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            perror("mkdtemp");
            abort();
        }
        std::string made(name.data());
        // Leave nothing behind when the fuzzer exits normally.
        static std::string cleanup = made;
        atexit([] {
            std::string cmd = "rm -rf '" + cleanup + "'";
            if (system(cmd.c_str()) != 0) {
            }
        });
        return made;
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
        bytes.resize(static_cast<size_t>(length));
        size_t got = fread(bytes.data(), 1, bytes.size(), fp);
        bytes.resize(got);
    }
    if (saved >= 0)
        fseek(fp, saved, SEEK_SET);
    return bytes;
}

// Bytes as the fuzz targets show and compare them: hex pairs, unspaced.
inline std::string hex(const uint8_t* data, size_t size)
{
    return hexbytes(data, size, "");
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

}  // namespace fuzz

#endif
