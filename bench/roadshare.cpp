// Tells how many bytes of the trimmed copies of the songs named took the
// plain road (copied as they stood, readerinline.h), of all the copies'
// bytes: each song trimmed at both ends into memory on one thread, as
// bench/run's real batch trims it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "songrun.h"

int main(int argc, char** argv)
{
    int64_t plain = 0;
    int64_t copied = 0;
    for (int i = 1; i < argc; ++i) {
        SongRun run;
        RunRequest request;
        MidiBytesOut memory;
        CopyTarget target;
        target.memory = &memory;
        runsong(SongSource(argv[i]), request, &target, run);
        if (run.trim.written) {
            plain += run.trim.plainbytes;
            copied += static_cast<int64_t>(memory.length);
        }
        free(memory.data);
    }
    printf("%" PRId64 " of %" PRId64 " bytes (%.1f %%)\n", plain, copied,
           copied > 0 ? 100.0 * static_cast<double>(plain) / static_cast<double>(copied) : 0.0);
    return 0;
}
