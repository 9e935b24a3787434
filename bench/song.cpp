#include "song.h"

#include <cstdio>

#include "tavro.h"

namespace {

const int16_t kDivision = 480;
const uint32_t kPause = 4 * kDivision;  // one bar of 4/4 before and after the music
const int kTracks = 16;
const uint32_t kFirstTempo = 500000;  // the conductor's at tick 0: 120 beats per minute

// A small, fast generator; the numbers only need to look busy.
class Random {
public:
    explicit Random(uint32_t seed) : s_(seed * 2654435761u + 1) {}
    uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t s_;
};

class SongWriter : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    bool failed = false;
    void error(const char* text) override
    {
        fprintf(stderr, "makesong: %s\n", text);
        failed = true;
    }
};

// One instrument track: chords and runs of notes on one channel, filling
// about budget bytes, with the first tempo again at its start when tempo is
// set. Returns its length in ticks.
uint32_t instrument(SongWriter& w, int16_t channel, uint64_t budget, Random& rnd,
                    SongStats& stats, bool tempo)
{
    int32_t start = w.midilength();
    uint64_t events = 0;
    w.trackstart();
    if (tempo) {
        // Left out of the budget, so that the notes come out as without it.
        int32_t before = w.midilength();
        w.tempo(kFirstTempo);
        start += w.midilength() - before;
        ++events;
    }
    w.program(channel, static_cast<int16_t>(rnd.below(128)));
    w.volume(channel, 100);
    w.pan(channel, static_cast<int16_t>(rnd.below(128)));
    events += 3;
    w.time(kPause);

    uint32_t ticks = kPause;
    int16_t base = static_cast<int16_t>(channel == 9 ? 36 : 40 + rnd.below(24));
    int16_t held[4];
    while (static_cast<uint64_t>(w.midilength() - start) < budget) {
        // A chord of one to four notes, struck together and released
        // together: note-on and velocity-0 note-off share one status byte.
        int count = 1 + static_cast<int>(rnd.below(4));
        for (int i = 0; i < count; ++i) {
            held[i] = static_cast<int16_t>(base + rnd.below(24));
            w.noteon(channel, held[i], static_cast<int16_t>(40 + rnd.below(80)));
        }
        uint32_t length = 30 + rnd.below(90);
        w.time(length);
        for (int i = 0; i < count; ++i)
            w.noteoff(channel, held[i], 0);
        stats.notes += static_cast<uint64_t>(count);
        events += 2 * static_cast<uint64_t>(count);
        ticks += length;

        uint32_t r = rnd.below(16);
        if (r == 0) {
            w.modulation(channel, static_cast<int16_t>(rnd.below(128)));
            ++events;
        } else if (r == 1) {
            w.expression(channel, static_cast<int16_t>(64 + rnd.below(64)));
            ++events;
        } else if (r == 2) {
            for (int i = 0; i < 4; ++i) {
                w.pitchbend(channel, static_cast<int16_t>(8192 + 512 * i));
                w.time(5);
                ticks += 5;
            }
            w.pitchbend(channel, 8192);
            events += 5;
        }
        uint32_t gap = rnd.below(3) == 0 ? 0 : rnd.below(60);
        w.time(gap);
        ticks += gap;
        if (rnd.below(64) == 0)
            base = static_cast<int16_t>(channel == 9 ? 36 : 40 + rnd.below(24));
    }
    w.time(kPause);
    ticks += kPause;
    w.endoftrack();
    w.trackend();
    stats.events += events + 1;
    return ticks;
}

}  // namespace

bool writesong(const char* path, uint64_t targetbytes, uint32_t seed, SongStats& stats,
               const SongShape& shape)
{
    stats = SongStats();
    Random rnd(seed);
    SongWriter w(path);
    if (!w.file())
        return false;
    w.header(1, kTracks, kDivision);

    // The conductor: tempo changes every few bars over the expected length
    // of the music, a time and key signature, and a few system exclusive
    // messages. An instrument track takes about 7.5 bytes per note.
    uint64_t pertrack = targetbytes / (kTracks - 1);  // the conductor is small
    uint64_t expectedticks = pertrack / 15 * 90 + 2 * kPause;
    w.trackstart();
    w.text(3, 9, reinterpret_cast<const uint8_t*>("bench song"));
    w.timesig(4, 4, 24, 8);
    w.keysig(0, 0);
    w.tempo(kFirstTempo);
    w.gmon();
    w.gsreset();
    const uint8_t reverb[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7};
    w.sysex(sizeof reverb, reverb);
    stats.events += 7;
    uint32_t step = 16 * 4 * kDivision;
    for (uint64_t t = step; t < expectedticks; t += step) {
        w.time(step);
        w.tempo(400000 + rnd.below(200000));
        ++stats.events;
    }
    w.time(step);
    w.endoftrack();
    w.trackend();
    ++stats.events;

    for (int16_t channel = 0; channel < kTracks - 1 && !w.failed; ++channel)
        instrument(w, channel, pertrack, rnd, stats, shape.twin && channel == 0);

    if (!w.finish() || w.failed)
        return false;
    stats.bytes = static_cast<uint64_t>(w.midilength());
    return true;
}
