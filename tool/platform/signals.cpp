#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const int kFree = 0;
const int kClaimed = 1;  // being filled in; the handler waits for it to settle
const int kHeld = 2;

struct Slot {
    std::atomic<int> state;
    char name[kHeldNameSize];
};

// Zero-initialised with the program: every slot free.
Slot slots[kHeldNames];

// Set once the program is ending by a signal: no new file may be made.
std::atomic<bool> ending{false};
// The batch's request to stop, and whether the first SIGINT or SIGTERM only
// makes one.
std::atomic<int> stopsignal{0};
std::atomic<bool> stopfirst{false};

static_assert(std::atomic<int>::is_always_lock_free, "slot states must be safe in a handler");
static_assert(std::atomic<bool>::is_always_lock_free, "flags must be safe in a handler");

const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

// Held back from workers: every ending signal but SIGABRT, which abort()
// sends to the thread that calls it.
const int kHeldBack[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The mask a thread had before holdsignals().
thread_local sigset_t heldfrom;

// The longest a claimed slot is waited for, in milliseconds: mkstemp takes
// far less unless the file system hangs, and then the program still ends.
const int kSettleMs = 2000;

void removeheld()
{
    // Seen by every createheld that claims a slot after this, and a slot
    // claimed before it is seen below.
    ending.store(true);
    for (Slot& s : slots) {
        int state = s.state.load();
        for (int waited = 0; state == kClaimed && waited < kSettleMs; ++waited) {
            struct timespec ms = {0, 1000000};
            nanosleep(&ms, nullptr);
            state = s.state.load();
        }
        if (state == kHeld)
            unlink(s.name);
    }
}

void die(int sig)
{
    // The default action then ends the program the way the signal would
    // have: it is delivered as soon as it is no longer blocked.
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void onsignal(int sig)
{
    if ((sig == SIGINT || sig == SIGTERM) && stopfirst.load()) {
        int none = 0;
        if (stopsignal.compare_exchange_strong(none, sig))
            return;
    }
    removeheld();
    die(sig);
}

bool install()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onsignal;
    // A signal that only asks a batch to stop must not make a write or a
    // wait of the thread it lands on fail.
    action.sa_flags = SA_RESTART;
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

// The set of the listed signals.
template <size_t N>
sigset_t setof(const int (&signals)[N])
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals)
        sigaddset(&set, sig);
    return set;
}

}  // namespace

void guardsignals()
{
    static const bool installed = install();
    (void)installed;
}

int createheld(char* pattern, int* slot)
{
    const size_t length = strlen(pattern);
    if (length >= sizeof slots[0].name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // No handled signal, SIGABRT included, reaches this thread while it
    // holds a claimed slot, so that the handler, which waits for claimed
    // slots to settle, never waits for the thread it runs on.
    sigset_t block = setof(kEnding);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &block, &before);
    int found = -1;
    for (int i = 0; i < kHeldNames && found < 0; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kClaimed))
            found = i;
    }
    if (found < 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = EMFILE;
        return -1;
    }
    Slot& s = slots[found];
    if (ending.load()) {
        // The handler has passed or will pass this slot while the program
        // ends: a file made now would outlive it.
        s.state.store(kFree);
        for (;;)
            pause();
    }
    memcpy(s.name, pattern, length + 1);
    int fd = mkstemp(s.name);
    int reason = errno;
    if (fd >= 0) {
        memcpy(pattern, s.name, length + 1);
        s.state.store(kHeld);
    } else {
        s.state.store(kFree);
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
        slots[slot].state.store(kFree);
}

void holdsignals()
{
    sigset_t block = setof(kHeldBack);
    pthread_sigmask(SIG_BLOCK, &block, &heldfrom);
}

void releasesignals()
{
    pthread_sigmask(SIG_SETMASK, &heldfrom, nullptr);
}

void askstopfirst(bool ask)
{
    stopfirst.store(ask);
}

int stoprequested()
{
    return stopsignal.load();
}

int writewhole(int fd, const char* data, size_t length)
{
    sigset_t block = setof(kEnding);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &block, &before);
    int ok = 1;
    int reason = 0;
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? errno : EIO;
            ok = 0;
            break;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = reason;
    return ok;
}

void endbysignal(int sig)
{
    removeheld();
    sigset_t block = setof(kHeldBack);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    die(sig);
    // Only reached when the signal's default action is to go on.
    _exit(128 + sig);
}
