// Signals for a platform without them (the WebAssembly build): nothing can
// interrupt a run, so there is nothing to remove, and no temporary file is
// made; every output is then written in place.
#include "signals.h"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

void guardsignals() {}

int createheld(char*, int*)
{
    errno = ENOSYS;
    return -1;
}

void releaseheld(int) {}

void holdsignals() {}

void releasesignals() {}

void askstopfirst(bool) {}

int stoprequested()
{
    return 0;
}

void endbysignal(int sig)
{
    _Exit(128 + sig);
}

int writewhole(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return 0;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 1;
}
