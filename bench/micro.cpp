// Microbenchmarks of the three loops the tool spends its time in: the
// reader's decode loop, the writer's encode loop and the copier that joins
// them, each in events per second; one step of the playing-time clock,
// whose cost must not grow with the delta it adds; and the timeline's passes
// over the tempo events that the margin, the grid and the seconds need.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "scanner.h"
#include "song.h"
#include "tavro.h"
#include "timeline.h"

namespace {

const uint64_t kSongBytes = 4000000;

std::string scratch(const char* name)
{
    static std::string dir = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/hushcut-micro-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("mkdtemp");
            exit(1);
        }
        return pattern;
    }();
    return dir + "/" + name;
}

struct Song {
    std::string path;
    SongStats stats;
};

const Song& song()
{
    static Song s = [] {
        Song made;
        made.path = scratch("song.mid");
        if (!writesong(made.path.c_str(), kSongBytes, 1, made.stats)) {
            perror(made.path.c_str());
            exit(1);
        }
        return made;
    }();
    return s;
}

// Counts events through the one callback every event passes: its delta time.
class Counter : public MidiReader {
public:
    using MidiReader::MidiReader;
    uint64_t events = 0;
    void time(uint32_t) override { ++events; }
    void error(const char*) override { failed_ = true; }
};

void readerdecode(benchmark::State& state)
{
    const Song& s = song();
    uint64_t events = 0;
    for (auto _ : state) {
        Counter reader(s.path.c_str());
        reader.readmode = static_cast<uint16_t>(state.range(0));
        if (!reader.read())
            state.SkipWithError("the song did not read");
        events = reader.events;
        benchmark::DoNotOptimize(events);
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.stats.bytes));
}
// Everything decoded (the copier's word), the scanner's and the trimmer's.
BENCHMARK(readerdecode)->ArgName("readmode")->Arg(0x000)->Arg(0x3E9)->Arg(0x3F9)->Unit(benchmark::kMillisecond);

void writerencode(benchmark::State& state)
{
    const std::string out = scratch("encoded.mid");
    const int kChords = 250000;
    uint64_t events = 0;
    for (auto _ : state) {
        MidiWriter w(out.c_str());
        w.header(1, 0, 480);
        w.trackstart();
        w.tempo(500000);
        events = 1;
        for (int i = 0; i < kChords; ++i) {
            int16_t ch = static_cast<int16_t>(i & 3);
            w.noteon(ch, static_cast<int16_t>(60 + (i & 15)), 100);
            w.noteon(ch, static_cast<int16_t>(64 + (i & 15)), 90);
            w.time(60);
            w.noteoff(ch, static_cast<int16_t>(60 + (i & 15)), 0);
            w.noteoff(ch, static_cast<int16_t>(64 + (i & 15)), 0);
            w.time(20);
            events += 4;
            if ((i & 7) == 0) {
                w.control(ch, 1, static_cast<int16_t>(i & 127));
                w.pitchbend(ch, static_cast<int16_t>(8192 + (i & 1023)));
                events += 2;
            }
        }
        w.trackend();
        ++events;
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(writerencode)->Unit(benchmark::kMillisecond);

void copier(benchmark::State& state)
{
    const Song& s = song();
    const std::string out = scratch("copy.mid");
    for (auto _ : state) {
        MidiWriter* w = new MidiWriter(out.c_str());
        MidiCopier c(s.path.c_str());
        c.readmode = static_cast<uint16_t>(state.range(0));
        c.attach(w);
        if (!c.read())
            state.SkipWithError("the song did not copy");
        delete w;
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(s.stats.events),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.stats.bytes));
}
// Decoded and re-encoded (0), and raw as the trimmer copies (0x3F9).
BENCHMARK(copier)->ArgName("readmode")->Arg(0x000)->Arg(0x3F9)->Unit(benchmark::kMillisecond);

// A reader with no file whose clock runs at a tempo and division given
// directly, stepped as the event loop steps it.
class Clock : public MidiReader {
public:
    Clock(uint32_t usperbeat, int16_t division)
    {
        usperbeat_ = usperbeat;
        unitsperbeat_ = division;
        msdivisor_ = static_cast<uint32_t>(division) * 1000;
    }
    uint64_t pauses = 0;
    void error(const char*) override {}
    void largepause(uint32_t) override { ++pauses; }
    void step(uint32_t delta)
    {
        uint32_t ms, rest;
        addtime(delta, ms, rest);
        mstime_ = ms;
        msrest_ = rest;
    }
    uint32_t ms() const { return mstime_; }
};

// The slowest clock there is (tempo 0xFFFFFF, division 0x7FFF): less than a
// millisecond per tick, so no delta below 2^24 counts as a pause, and the
// largest of them takes the 64-bit path. One call per iteration.
void clockstep(benchmark::State& state)
{
    const uint32_t delta = static_cast<uint32_t>(state.range(0));
    Clock clock(0xFFFFFF, 0x7FFF);
    for (auto _ : state) {
        clock.step(delta);
        benchmark::DoNotOptimize(clock);
    }
    if (clock.pauses)
        state.SkipWithError("a delta was taken for a pause");
    benchmark::DoNotOptimize(clock.ms());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(clockstep)->ArgName("delta")->Arg(1)->Arg(0xFFFFFF)->Unit(benchmark::kNanosecond);

// Where the analysis scan finds the song's tempo changes: its conductor track.
TempoTracks scannedtempo(const Song& s)
{
    PauseScanner scanner(s.path.c_str());
    return scanner.tempotracks(scanner.read() != 0);
}

// The seconds of the song's end: one merged pass over the whole song, or
// (scanned) one over the conductor track that the scan found.
void timelineseconds(benchmark::State& state)
{
    const Song& s = song();
    const TempoTracks tempo = state.range(0) ? scannedtempo(s) : TempoTracks();
    for (auto _ : state) {
        const uint32_t tick = 0xFFFFFFFFu;
        double seconds = 0;
        if (!secondsat(s.path.c_str(), 1, &tick, nullptr, &seconds, tempo))
            state.SkipWithError("the song did not read");
        benchmark::DoNotOptimize(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.stats.bytes));
}
BENCHMARK(timelineseconds)->ArgName("scanned")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The margin and the grid at both ends of the song's music (one bar of
// pause before the first note and after the last, as the generator makes
// it): a pass over the lead-in, then one to the bar line after the end.
void timelinecut(benchmark::State& state)
{
    const Song& s = song();
    // The analysis run's times, from the scan the tool makes anyway.
    struct Times : public MidiReader {
        using MidiReader::MidiReader;
        uint32_t first = 0xFFFFFFFFu, last = 0, end = 0;
        void noteon(int16_t, int16_t, int16_t) override
        {
            first = abstime_ < first ? abstime_ : first;
            last = abstime_ > last ? abstime_ : last;
        }
        void noteoff(int16_t, int16_t, int16_t) override { last = abstime_ > last ? abstime_ : last; }
        void endoftrack() override { end = abstime_ > end ? abstime_ : end; }
    } times(s.path.c_str());
    times.readmode = 0x3E9;
    times.read();
    CutRequest request;
    request.start = times.first;
    request.end = times.last;
    request.songend = times.end;
    request.startmargin = request.endmargin = true;
    request.marginms = static_cast<uint32_t>(state.range(0));
    request.grid = true;
    request.tempo = scannedtempo(s);
    for (auto _ : state) {
        uint32_t start = 0, end = 0;
        if (cutpoints(s.path.c_str(), request, start, end) != CUT_DONE)
            state.SkipWithError("the song did not read");
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.stats.bytes));
}
BENCHMARK(timelinecut)->ArgName("margin")->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cmd = "rm -rf '" + scratch("") + "'";
    if (system(cmd.c_str()) != 0)
        return 1;
    return 0;
}
