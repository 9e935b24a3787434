// Work on many independent jobs at once, results taken in order.
#ifndef HUSHCUT_POOL_H
#define HUSHCUT_POOL_H

#include <functional>

// Calls work(i) for every i from 0 to count - 1 on up to threads threads, and
// deliver(i) on the calling thread in the order of i, each once work(i) has
// finished. No job starts more than ahead places after the one waiting to be
// delivered, so that a caller keeping ahead result slots (indexed i % ahead)
// never sees one overwritten before it was delivered. ahead is at least
// threads. The build without threads runs each job and delivers it in turn.
//
// Once stop (when given) returns true, no further job starts: the jobs
// already started are finished and delivered, and runpool returns the number
// of jobs delivered, count when none was left out. The workers never take
// the handled signals (signals.h): the calling thread does.
int runpool(int threads, int count, int ahead, const std::function<void(int)>& work,
            const std::function<void(int)>& deliver,
            const std::function<bool()>& stop = nullptr);

// The number of online processors, at least 1.
int processors();

// Whether jobs can run at once: false in the build without threads.
bool poolthreads();

#endif
