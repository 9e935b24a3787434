#include "standardoutput.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errortext.h"
#include "signals.h"

namespace {

// The first failure of a write to standard output, for closestdout.
int outfailure = 0;

#ifndef __wasi__
bool sameinode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor on standard output for the song, the lines printed there
// then going to standard error; nothing flows through /dev/null, so the
// lines sent there stay there.
int keepforsong(const struct stat& out)
{
    struct stat null;
    int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return -1;
    if (stat("/dev/null", &null) == 0 && sameinode(null, out))
        return fd;
    if (dup2(2, 1) < 0) {
        int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}
#endif

}  // namespace

int divertstdout(const char* output)
{
#ifndef __wasi__
    struct stat out;
    struct stat name;
    struct stat null;
    if (!output || fstat(1, &out) != 0 || stat(output, &name) != 0 || !sameinode(out, name))
        return -1;
    if (stat("/dev/null", &null) == 0 && sameinode(null, name))
        return -1;
    return keepforsong(out);
#else
    (void)output;
    return -1;
#endif
}

int divertstdoutforsong()
{
#ifndef __wasi__
    struct stat out;
    if (fstat(1, &out) != 0)
        return -1;
    return keepforsong(out);
#else
    errno = ENOSYS;
    return -1;
#endif
}

void outline(const std::string& line)
{
    if (outfailure)
        return;
    // Whatever stdio still holds goes first, so that the lines keep their
    // order.
    if (fflush(stdout) != 0 || !writewhole(1, line.data(), line.size()))
        outfailure = errno ? errno : EIO;
}

int readstandardinput(std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const size_t most = INT32_MAX;
#ifndef __wasi__
    // A file is measured first: one too large is refused unread, and the
    // others are read into a block of their size.
    struct stat in;
    if (fstat(0, &in) == 0 && S_ISREG(in.st_mode)) {
        const off_t at = lseek(0, 0, SEEK_CUR);
        const off_t left = in.st_size - (at > 0 ? at : 0);
        if (left > static_cast<off_t>(most)) {
            errno = EOVERFLOW;
            return 0;
        }
        if (left > 0)
            bytes.reserve(static_cast<size_t>(left));
    }
#endif
    uint8_t block[1 << 16];
    for (;;) {
        ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            return 1;
        const size_t need = bytes.size() + static_cast<size_t>(n);
        if (need > most) {
            // Read no further: a song cannot hold more.
            bytes.clear();
            bytes.shrink_to_fit();
            errno = EOVERFLOW;
            return 0;
        }
        // Grown by doubling, but never past what a song may hold.
        if (need > bytes.capacity()) {
            const size_t doubled = bytes.capacity() * 2;
            bytes.reserve(need > doubled ? need : doubled < most ? doubled : most);
        }
        bytes.insert(bytes.end(), block, block + n);
    }
}

int closestdout()
{
    int reason = outfailure;
    if (reason) {
        fflush(stdout);
    } else if (fflush(stdout) != 0) {
        reason = errno;
    } else if (ferror(stdout)) {
        reason = EIO;
    }
    // A standard output closed from the start is no failure as long as
    // nothing was to be written to it.
    if (fclose(stdout) != 0 && !reason && errno != EBADF)
        reason = errno;
    if (!reason)
        return 1;
    fprintf(stderr, "standard output: %s\n", errortext(reason).c_str());
    return 0;
}
