#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const int kFree = 0;
const int kClaimed = 1;  // being filled in; the handler leaves it alone
const int kHeld = 2;

struct Slot {
    std::atomic<int> state;
    char name[kHeldNameSize];
};

// Zero-initialised with the program: every slot free.
Slot slots[kHeldNames];

static_assert(std::atomic<int>::is_always_lock_free, "slot states must be safe in a handler");

const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void onsignal(int sig)
{
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == kHeld)
            unlink(s.name);
    // The default action then ends the program the way the signal would
    // have: it is delivered again as soon as this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

bool install()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kEnding)
        sigaddset(&action.sa_mask, sig);
    for (int sig : kEnding) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup, a background job)
        // stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
    return true;
}

}  // namespace

void guardsignals()
{
    static const bool installed = install();
    (void)installed;
}

int createheld(char* pattern, int* slot)
{
    guardsignals();
    const size_t length = strlen(pattern);
    if (length >= sizeof slots[0].name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int found = -1;
    for (int i = 0; i < kHeldNames && found < 0; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kClaimed))
            found = i;
    }
    if (found < 0) {
        errno = EMFILE;
        return -1;
    }
    Slot& s = slots[found];
    memcpy(s.name, pattern, length + 1);

    // No signal reaches this thread between creating the file and holding
    // its name, so that the file cannot be left behind in that moment.
    sigset_t block;
    sigset_t before;
    sigemptyset(&block);
    for (int sig : kEnding)
        sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &before);
    int fd = mkstemp(s.name);
    int reason = errno;
    if (fd >= 0) {
        memcpy(pattern, s.name, length + 1);
        s.state.store(kHeld, std::memory_order_release);
    } else {
        s.state.store(kFree, std::memory_order_release);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = reason;
    if (fd >= 0)
        *slot = found;
    return fd;
}

void releaseheld(int slot)
{
    if (slot >= 0 && slot < kHeldNames)
        slots[slot].state.store(kFree, std::memory_order_release);
}
