// The song run for JavaScript: plain C functions over the module's linear
// memory, built as a WebAssembly reactor (instantiated once, called many
// times). The JavaScript side (index.js) copies a song into memory it got
// from malloc, calls one of the runs, reads the result's parts through
// hushcut_result() and frees the song; each run replaces the last one's
// result.
//
// A report and a trim run the song as the one-song command line does, with
// a live reporter whose lines go to two strings, the standard output and the
// standard error, and whose error and warning texts the JSON object needs.
// The timeline lists the piano roll's notes, the tempo map and the bar lines
// as lines of text:
//
//   H format tracks division     the header
//   E tick                       the end of a track
//   C count                      the notes found
//   R key first last channel     columns first to last of a key sound on a channel
//   U units                      the units of playing time a second lasts
//   M tick units unitspertick    the tempo map from tick on
//   B tick                       a bar line, up to the song's end
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "songjson.h"
#include "songrun.h"
#include "tavro.h"
#include "timelisting.h"

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// The parts of the last run's result, handed out as pointers and lengths.
struct Result {
    std::string json;
    std::string text;
    std::string messages;
    MidiBytesOut copy{};
    bool hascopy = false;
    std::string timeline;
    Failure failure = Failure::none;
    uint32_t words[10] = {};

    void clear()
    {
        json.clear();
        text.clear();
        messages.clear();
        timeline.clear();
        free(copy.data);
        copy = MidiBytesOut{};
        hascopy = false;
        failure = Failure::none;
    }
};

Result result;

// What a terminal would show of a one-song run, less the progress.
class Streams : public ReportSink {
public:
    void line(Stream stream, const std::string& text) override
    {
        (stream == Stream::out ? result.text : result.messages) += text;
    }
    void percent(int16_t) override {}
};

Reporter livereporter(Streams& streams)
{
    ReporterMode mode;
    mode.progress = false;
    mode.texts = true;
    mode.failuretexts = true;
    return Reporter(streams, mode);
}

SongSource source(const char* name, const uint8_t* bytes, size_t length)
{
    return SongSource(name, MidiBytes{bytes, length});
}

const uint32_t kMostColumns = 8192;
// Bar lines listed at most: more than a picture can draw apart.
const size_t kMostBars = 200000;

// Per key and column: 0 silent, else 1 + the channel.
uint8_t grid[128][kMostColumns];

void addline(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void addline(std::string& out, const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// The notes laid on a grid of columns over ticks 0 to scale and 128 keys,
// each cell taking the channel of the last note that sounds in it, so that
// the listing stays in proportion to the picture, not to the song.
class NoteLister : public MidiReader {
public:
    // The latest end of a track, or -1 before any.
    int64_t end = -1;

    NoteLister(MidiBytes bytes, uint32_t scale, uint32_t columns, std::string& out)
        : MidiReader(bytes, SM_READ), scale_(scale), columns_(columns), listing_(out)
    {
        // Every channel message but the notes stays raw and is passed over.
        readmode = RM_CONTROLGENERIC | RM_SYSEXPLAIN | RM_RAWPOLYPRESSURE | RM_RAWCONTROL |
                   RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE | RM_RAWPITCHBEND;
        for (auto& key : grid)
            memset(key, 0, columns_);
    }

    // The report and the trim tell what is wrong with a song; this pass
    // keeps quiet and, like the tool, stops at damage.
    void error(const char*) override {}
    void warning(const char*) override {}

    void header(int16_t format, int16_t ntracks, int16_t division) override
    {
        addline(listing_, "H %d %d %d\n", format, ntracks, division);
    }

    void trackstart(int16_t, int32_t, int16_t) override
    {
        memset(sounding_, 0, sizeof sounding_);
        intrack_ = true;
    }

    void trackend(int16_t) override { closetrack(); }

    // A track cut short by damage ends where the reading stopped.
    void closetrack()
    {
        if (!intrack_)
            return;
        intrack_ = false;
        // A note still sounding at the end of its track lasts until then.
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 128; ++k)
                if (sounding_[c][k])
                    lay(c, k, from_[c][k], ticks());
        addline(listing_, "E %lu\n", static_cast<unsigned long>(ticks()));
        if (ticks() > end)
            end = ticks();
    }

    void noteon(int16_t channel, int16_t note, int16_t velocity) override
    {
        if (velocity == 0) {
            noteoff(channel, note, 0);
            return;
        }
        // A repeated note-on of a sounding key goes on with the same bar.
        if (!valid(channel, note) || sounding_[channel][note])
            return;
        sounding_[channel][note] = 1;
        from_[channel][note] = ticks();
    }

    void noteoff(int16_t channel, int16_t note, int16_t) override
    {
        if (!valid(channel, note) || !sounding_[channel][note])
            return;
        lay(channel, note, from_[channel][note], ticks());
    }

    void print() const
    {
        addline(listing_, "C %llu\n", static_cast<unsigned long long>(count_));
        for (int k = 0; k < 128; ++k) {
            uint32_t c = 0;
            while (c < columns_) {
                uint8_t cell = grid[k][c];
                uint32_t last = c;
                while (last + 1 < columns_ && grid[k][last + 1] == cell)
                    ++last;
                if (cell)
                    addline(listing_, "R %d %lu %lu %d\n", k, static_cast<unsigned long>(c),
                            static_cast<unsigned long>(last), cell - 1);
                c = last + 1;
            }
        }
    }

private:
    uint32_t scale_;
    uint32_t columns_;
    std::string& listing_;
    bool intrack_ = false;
    uint64_t count_ = 0;
    uint8_t sounding_[16][128] = {};
    uint32_t from_[16][128] = {};

    static bool valid(int16_t channel, int16_t note)
    {
        return channel >= 0 && channel <= 15 && note >= 0 && note <= 127;
    }

    uint32_t column(uint32_t tick) const
    {
        uint64_t c = static_cast<uint64_t>(tick) * columns_ / (static_cast<uint64_t>(scale_) + 1);
        return c < columns_ ? static_cast<uint32_t>(c) : columns_ - 1;
    }

    void lay(int channel, int key, uint32_t from, uint32_t to)
    {
        sounding_[channel][key] = 0;
        ++count_;
        const uint32_t last = column(to);
        for (uint32_t c = column(from); c <= last; ++c)
            grid[key][c] = static_cast<uint8_t>(channel + 1);
    }
};

void part(int at, const void* data, size_t length)
{
    result.words[2 * at] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    result.words[2 * at + 1] = static_cast<uint32_t>(length);
}

// The result's words: the JSON object, the standard output, the standard
// error, the copy (address 0 for none) and the timeline, each its address
// and length.
const uint32_t* finish()
{
    part(0, result.json.data(), result.json.size());
    part(1, result.text.data(), result.text.size());
    part(2, result.messages.data(), result.messages.size());
    part(3, result.hascopy ? result.copy.data : nullptr, result.hascopy ? result.copy.length : 0);
    part(4, result.timeline.data(), result.timeline.size());
    return result.words;
}

}  // namespace

EXPORT(hushcut_max_margin) int hushcut_max_margin()
{
    return static_cast<int>(kMaxMargin);
}

// The kind of failure of the last report or trim (the order of Failure):
// 0 for none.
EXPORT(hushcut_failure) int hushcut_failure()
{
    return static_cast<int>(result.failure);
}

EXPORT(hushcut_max_threads) int hushcut_max_threads()
{
    return kMaxThreads;
}

// The report of both ends, as `hushcut NAME` prints it, and its -json object.
// margin: -1 for none.
EXPORT(hushcut_report)
const uint32_t* hushcut_report(const uint8_t* bytes, size_t length, const char* name, int margin, int grid)
{
    result.clear();
    Streams streams;
    SongRun run(livereporter(streams));
    runsong(source(name, bytes, length), bindingrequest(true, true, margin, grid != 0), nullptr, run);
    result.json = songjson(run);
    result.failure = run.failure;
    return finish();
}

// The trim into memory, as `hushcut -both NAME OUTPUT` prints it (or -start,
// -end), and its -json -out object with no output named.
EXPORT(hushcut_trim)
const uint32_t* hushcut_trim(const uint8_t* bytes, size_t length, const char* name, const char* output,
                             int start, int end, int margin, int grid)
{
    result.clear();
    Streams streams;
    SongRun run(livereporter(streams));
    CopyTarget target;
    target.output = output;
    target.memory = &result.copy;
    runsong(source(name, bytes, length), bindingrequest(start != 0, end != 0, margin, grid != 0), &target, run);
    // The name was the messages' only: the object names no output file.
    run.output.clear();
    result.json = songjson(run);
    result.failure = run.failure;
    result.hascopy = run.trim.written && result.copy.data;
    // A copy into memory says nothing of where it went; the command line's
    // copy into a file says so once it is complete.
    if (run.trim.written && run.status == 0)
        result.text += std::string("output written to ") + output + "\n";
    return finish();
}

// The piano roll's listing over ticks 0 to scale in columns columns (1 to
// 8192), the tempo map and the bar lines up to the song's end.
EXPORT(hushcut_timeline)
const uint32_t* hushcut_timeline(const uint8_t* bytes, size_t length, uint32_t scale, uint32_t columns)
{
    result.clear();
    if (columns < 1 || columns > kMostColumns)
        columns = kMostColumns;
    const MidiBytes block{bytes, length};
    NoteLister lister(block, scale, columns, result.timeline);
    if (lister.file()) {
        lister.read();
        lister.closetrack();
        lister.print();
        TimeListing listing;
        if (lister.end >= 0 &&
            listtimeline(source("", bytes, length), static_cast<uint64_t>(lister.end), kMostBars, listing)) {
            std::string& out = result.timeline;
            addline(out, "U %llu\n", static_cast<unsigned long long>(listing.unitspersecond));
            for (const TempoStretch& s : listing.tempo)
                addline(out, "M %lu %llu %llu\n", static_cast<unsigned long>(s.tick),
                        static_cast<unsigned long long>(s.units),
                        static_cast<unsigned long long>(s.unitspertick));
            for (uint32_t tick : listing.bars)
                addline(out, "B %lu\n", static_cast<unsigned long>(tick));
        }
    }
    return finish();
}
