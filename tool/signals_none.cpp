// Signals for a platform without them (the WebAssembly build): nothing can
// interrupt a run, so there is nothing to remove, and no temporary file is
// made; every output is then written in place.
#include "signals.h"

#include <cerrno>

void guardsignals() {}

int createheld(char*, int*)
{
    errno = ENOSYS;
    return -1;
}

void releaseheld(int) {}
