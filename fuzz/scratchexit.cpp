// The ends of a run that leave past every atexit handler and signal, where
// the scratch folder is removed first.
//
// libFuzzer ends a run it gives up on (a time-out, a memory or malloc limit,
// a leak, an interrupt, a crash it has recorded) with _Exit. This
// definition, which the linker prefers to the C library's, removes the
// folder; it then ends the process as the C library's would.
//
// A sanitizer report ends the process from inside the sanitizer, by a
// system call of its own, once libFuzzer has saved the input (or by abort()
// with abort_on_error=1, which the handler of SIGABRT sees). The hooks the
// sanitizers call as a report begins remove the folder first: every report
// ends the process here, since the fuzz build recovers from none
// (-fno-sanitize-recover=all).
#include <sys/syscall.h>
#include <unistd.h>

#include "fuzzsupport.h"

extern "C" void _Exit(int status) noexcept
{
    fuzz::scratch::removeown();
    for (;;)
        syscall(SYS_exit_group, status);
}

extern "C" void __asan_on_error()
{
    fuzz::scratch::removeown();
}

extern "C" void __ubsan_on_report()
{
    fuzz::scratch::removeown();
}
