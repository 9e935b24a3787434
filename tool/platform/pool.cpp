#include "pool.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "signals.h"

namespace {

void* startworker(void* worker)
{
    (*static_cast<std::function<void()>*>(worker))();
    return nullptr;
}

// One job after the other on the calling thread.
int runalone(int count, const std::function<void(int)>& work, const std::function<void(int)>& deliver,
             const std::function<bool()>& stopped)
{
    for (int i = 0; i < count; ++i) {
        if (stopped())
            return i;
        work(i);
        deliver(i);
    }
    return count;
}

}  // namespace

int processors()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > 1024 ? 1024 : static_cast<int>(n);
}

bool poolthreads()
{
    return true;
}

int runpool(int threads, int count, int ahead, const std::function<void(int)>& work,
            const std::function<void(int)>& deliver, const std::function<bool()>& stop)
{
    auto stopped = [&stop] { return stop && stop(); };
    if (threads > count)
        threads = count;
    if (threads <= 1)
        return runalone(count, work, deliver, stopped);

    std::mutex lock;
    std::condition_variable room;      // a worker may start the next job
    std::condition_variable finished;  // the job to deliver may be done
    std::vector<char> done(static_cast<size_t>(ahead), 0);
    int next = 0;        // the next job to start
    int delivered = 0;   // jobs delivered so far
    bool ended = false;  // no job starts any more

    std::function<void()> worker = [&]() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            room.wait(held, [&] { return ended || next == count || next < delivered + ahead; });
            if (!ended && next < count && stopped())
                ended = true;
            if (ended || next == count) {
                // The delivering thread may be waiting for a job that now
                // never starts.
                finished.notify_all();
                return;
            }
            int i = next++;
            held.unlock();
            work(i);
            held.lock();
            done[static_cast<size_t>(i % ahead)] = 1;
            if (i == delivered)
                finished.notify_one();
        }
    };

    // A thread the system will not give is one worker fewer; without any,
    // the calling thread works alone.
    std::vector<pthread_t> pool(static_cast<size_t>(threads));
    int started = 0;
    holdsignals();
    for (int t = 0; t < threads; ++t)
        if (pthread_create(&pool[static_cast<size_t>(started)], nullptr, startworker, &worker) == 0)
            ++started;
    releasesignals();
    if (started == 0)
        return runalone(count, work, deliver, stopped);

    int d = 0;
    for (; d < count; ++d) {
        {
            std::unique_lock<std::mutex> held(lock);
            finished.wait(held, [&] {
                return done[static_cast<size_t>(d % ahead)] != 0 || (d >= next && (ended || stopped()));
            });
            if (done[static_cast<size_t>(d % ahead)] == 0) {
                ended = true;
                break;
            }
            done[static_cast<size_t>(d % ahead)] = 0;
        }
        deliver(d);
        {
            std::lock_guard<std::mutex> held(lock);
            delivered = d + 1;
        }
        // One more job may start; the last ones let every worker see the end.
        if (d + 1 + ahead >= count || stopped())
            room.notify_all();
        else
            room.notify_one();
    }
    room.notify_all();
    for (int t = 0; t < started; ++t)
        pthread_join(pool[static_cast<size_t>(t)], nullptr);
    return d;
}
