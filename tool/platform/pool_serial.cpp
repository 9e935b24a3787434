// The pool for a build without threads (WebAssembly): one job after the other.
#include "pool.h"

int processors()
{
    return 1;
}

bool poolthreads()
{
    return false;
}

int runpool(int, int count, int, const std::function<void(int)>& work,
            const std::function<void(int)>& deliver, const std::function<bool()>& stop)
{
    for (int i = 0; i < count; ++i) {
        if (stop && stop())
            return i;
        work(i);
        deliver(i);
    }
    return count;
}
