// The many-songs forms: -out DIR trims every song into DIR, -json reports
// every song as JSON Lines; songs are worked on at once, printed in order.
#ifndef HUSHCUT_BATCH_H
#define HUSHCUT_BATCH_H

#include <atomic>
#include <string>

#include "options.h"
#include "songrun.h"

// One song of a batch: its run and, with -json, its object.
struct BatchSong {
    SongRun run;
    std::string json;
};

// One song of the batch that the options ask for (-out DIR and the switches,
// -json, the cut): refused as refusal says, or analysed on scanthreads
// threads and, with -out, trimmed below DIR; the song is read from source,
// whose name is the one given. Once the batch was asked to stop (signals.h)
// or stop (when given) is set, a song whose copy is not in place is
// abandoned.
void batchsong(const Options& options, const SongSource& source, Refusal refusal, int scanthreads,
               const std::atomic<bool>* stop, BatchSong& song);

// Runs the batch over the count names and returns the exit status: 0 when
// every song succeeded, 1 when any failed (every song is attempted).
int batchrun(const Options& options, int count, char** names);

#endif
