#include "standardoutput.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errortext.h"

namespace {

#ifndef __wasi__
bool sameinode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    // Nothing flows through /dev/null: the lines sent there stay there.
    if (stat("/dev/null", &null) == 0 && sameinode(null, name))
        return -1;
    int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return -1;
    if (dup2(2, 1) < 0) {
        ::close(fd);
        return -1;
    }
    // Line by line, so that the lines keep their order with standard error's.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return fd;
#else
    (void)output;
    return -1;
#endif
}

int closestdout()
{
    int reason = 0;
    if (fflush(stdout) != 0)
        reason = errno;
    else if (ferror(stdout))
        reason = EIO;
    // A standard output closed from the start is no failure as long as
    // nothing was to be written to it.
    if (fclose(stdout) != 0 && !reason && errno != EBADF)
        reason = errno;
    if (!reason)
        return 1;
    fprintf(stderr, "standard output: %s\n", errortext(reason).c_str());
    return 0;
}
