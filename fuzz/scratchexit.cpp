// libFuzzer ends a run it gives up on (a time-out, a memory or malloc limit,
// a leak, an interrupt, a crash it has recorded) with _Exit, which skips
// every atexit handler. This definition, which the linker prefers to the C
// library's, removes the scratch folder first; it then ends the process as
// the C library's would.
#include <sys/syscall.h>
#include <unistd.h>

#include "fuzzsupport.h"

extern "C" void _Exit(int status) noexcept
{
    fuzz::scratch::removeown();
    for (;;)
        syscall(SYS_exit_group, status);
}
