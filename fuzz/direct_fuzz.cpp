// The two roads of the reader's event loop: the virtual one every class
// derived from MidiReader takes (read()), and the direct one a final class
// takes (readerinline::readdirect), where the loop is compiled for the class
// and its operations are called without the virtual table. On every input,
// in several read modes:
//
// 1. a reader that writes down each operation it is given, with every
//    argument, the bytes it is handed, and the reader's positions and
//    clocks at that moment, writes down the same on both roads, whether or
//    not it has a time() of its own (without one, the direct road leaves out
//    the call to the reader's empty time()); the virtual road, the same loop
//    for both, is read once (see compareroads);
// 2. the tool's scanner finds the same times and tracks of tempo changes
//    and prints the same lines on
//    both roads, and the tool's trimmer writes the same bytes and prints the
//    same lines on both;
// 3. the scan split into parts on threads (splitscan, taken on any song it
//    accepts, whatever its size) finds the same header, times and tracks
//    and the same tracks of tempo changes, says the same lines and shows the
//    same percentages in the same order as the scan in one piece; where it
//    declines, it has said nothing;
// 4. the runs' copy made in parts on threads (tried on every song, whatever
//    its size and whatever the scan did, with a window the input picks)
//    writes the same bytes, says the same lines and shows the same
//    percentages in the same order as the copy in one piece;
// 5. on a song the scan read whole, the timeline's walk led by where the
//    scan met the tempo changes and time signatures (one track alone, or
//    none) gives the same seconds and the same margin and grid window as the
//    walk that merges every track.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "fuzzsupport.h"
#include "midiformat.h"
#include "readerinline.h"
#include "readerops.h"
#include "runlines.h"
#include "runs.h"
#include "songrun.h"
#include "analysis.h"
#include "scanner.h"
#include "splitscan.h"
#include "tavro.h"
#include "timeline.h"
#include "trimmer.h"
#include "window.h"

namespace {

// Everything but time(), so that a class built on it keeps the reader's own.
//
// The log has two forms. As text (astext), for the eye: a line per
// operation. As bytes, the form that is compared, since it costs a fraction
// of the text: the operation's name and a 0, each number as 8 bytes, the
// bytes handed (a byte 1 and the bytes, or a byte 0 where the text shows
// none), a kind's text and a 0, a file as one byte, the positions and clocks
// as 8 bytes each; an error or a warning E or W, its text and a 0. Each
// operation has arguments of fixed kinds, so both forms tell the same
// operations apart.
class Recorder : public MidiReader {
public:
    using MidiReader::MidiReader;
    std::string log;
    bool astext = false;
    // When set, also the log less the lines of time().
    std::string* untimed = nullptr;

    // Writes down an operation: its name, each argument (a number in
    // decimal; the bytes a pointer is handed, as many as the number before
    // it; a kind's text; whether a file is the reader's own), and the
    // reader's positions and clocks at that moment:
    //   Note{*this, "noteon"}(channel, note, velocity)
    class Note {
    public:
        Note(Recorder& recorder, const char* name) : recorder_(recorder)
        {
            recorder_.put(name);
            if (!recorder_.astext)
                recorder_.putbyte(0);
        }
        template <class... Arguments>
        void operator()(Arguments... arguments)
        {
            (put(arguments), ...);
            recorder_.where();
        }

    private:
        Recorder& recorder_;
        long count_ = 0;

        template <class T>
        void put(T argument)
        {
            const bool astext = recorder_.astext;
            if constexpr (std::is_integral_v<T>) {
                recorder_.number(" ", argument);
                count_ = static_cast<long>(argument);
            } else if constexpr (std::is_same_v<T, const uint8_t*>) {
                const bool some = argument && count_ > 0;
                if (astext) {
                    recorder_.put(" [");
                    if (some)
                        recorder_.puthex(argument, static_cast<size_t>(count_));
                    recorder_.put("]");
                } else {
                    recorder_.putbyte(some);
                    if (some)
                        recorder_.putbytes(argument, static_cast<size_t>(count_));
                }
            } else if constexpr (std::is_same_v<T, const char*>) {
                if (astext)
                    recorder_.put(" ");
                recorder_.put(argument ? argument : "none");
                if (!astext)
                    recorder_.putbyte(0);
            } else {
                static_assert(std::is_same_v<T, FILE*>, "an argument of another type");
                const int which = argument == recorder_.file() ? 0 : argument ? 1 : 2;
                if (astext)
                    recorder_.put(which == 0 ? " own" : which == 1 ? " other" : " none");
                else
                    recorder_.putbyte(which);
            }
        }
    };

    // The reader's positions and clocks, ending a line:
    // " @abstime ev<eventpos> rd<readpos> ms<mstime>.<msrest> pc<percent> st<status>".
    // A line per operation is most of the target's work: it is put together
    // in a buffer of its own and added to the log at once.
    void where()
    {
        number(" @", static_cast<long>(abstime()));
        number(" ev", static_cast<long>(eventpos()));
        number(" rd", static_cast<long>(readpos_));
        number(" ms", static_cast<unsigned long>(mstime_));
        number(".", static_cast<unsigned long>(msrest_));
        number(" pc", lastpercent_);
        number(" st", laststatus_);
        if (astext)
            put("\n");
        flush();
    }

    // A tag and a number: as text in decimal, as printf's %ld or %lu writes
    // it; as bytes, its 8 bytes.
    template <class T>
    void number(const char* tag, T value)
    {
        if (!astext) {
            const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(value));
            room(8);
            memcpy(line_ + used_, &bits, 8);
            used_ += 8;
            return;
        }
        using Unsigned = std::make_unsigned_t<T>;
        char digits[24];
        char* const end = digits + sizeof digits;
        char* at = end;
        bool negative = false;
        Unsigned rest = static_cast<Unsigned>(value);
        if constexpr (std::is_signed_v<T>) {
            negative = value < 0;
            if (negative)
                rest = static_cast<Unsigned>(Unsigned(0) - rest);
        }
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest = static_cast<Unsigned>(rest / 10);
        } while (rest);
        if (negative)
            *--at = '-';
        put(tag);
        putbytes(reinterpret_cast<const uint8_t*>(at), static_cast<size_t>(end - at));
    }

    void put(const char* text) { putbytes(reinterpret_cast<const uint8_t*>(text), strlen(text)); }

    void putbyte(int value)
    {
        room(1);
        line_[used_++] = static_cast<char>(value);
    }

    void putbytes(const uint8_t* data, size_t size)
    {
        room(size);
        if (size > sizeof line_) {
            emit(reinterpret_cast<const char*>(data), size);
            return;
        }
        memcpy(line_ + used_, data, size);
        used_ += size;
    }

    // Bytes in hex pairs, unspaced, as fuzz::hex writes them.
    void puthex(const uint8_t* data, size_t size)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < size; ++i) {
            room(2);
            line_[used_] = kDigits[data[i] >> 4];
            line_[used_ + 1] = kDigits[data[i] & 15];
            used_ += 2;
        }
    }

protected:
    // Writing down a call of time().
    bool timing_ = false;

private:
    char line_[512];
    size_t used_ = 0;

    void emit(const char* data, size_t size)
    {
        log.append(data, size);
        if (untimed && !timing_)
            untimed->append(data, size);
    }
    void flush()
    {
        emit(line_, used_);
        used_ = 0;
    }
    void room(size_t count)
    {
        if (used_ + count > sizeof line_)
            flush();
    }

public:
    void error(const char* text) override
    {
        put(astext ? "error " : "E");
        put(text);
        astext ? put("\n") : putbyte(0);
        flush();
        failed_ = true;
    }
    void warning(const char* text) override
    {
        put(astext ? "warning " : "W");
        put(text);
        astext ? put("\n") : putbyte(0);
        flush();
    }

#define NOTE(name, parameters, arguments) \
    void name parameters override { Note{*this, #name} arguments; }
#define NOTE_CONTROLLER(name, number) NOTE(name, (int16_t channel, int16_t value), (channel, value))
    READER_FRAME(NOTE)
    READER_EVENTS(NOTE)
    TAVRO_CONTROLLERS(NOTE_CONTROLLER)
    NOTE(pitchbendrange, (int16_t channel, int16_t semitones), (channel, semitones))
    NOTE(percent, (int16_t percent), (percent))
#undef NOTE_CONTROLLER
#undef NOTE
    void largepause(uint32_t delta) override
    {
        Note{*this, "largepause"}(delta);
        MidiReader::largepause(delta);
    }
};

// The reader's own time(), written down first.
class TimedRecorder : public Recorder {
public:
    using Recorder::Recorder;
    void time(uint32_t delta) override
    {
        timing_ = true;
        Note{*this, "time"}(delta);
        timing_ = false;
        MidiReader::time(delta);
    }
};

}  // namespace

// Outside the anonymous namespace, whose code goes without coverage feedback
// (fuzz/nocoverage.txt): the direct road that its read() runs keeps its own,
// wherever the compiler inlines it.
namespace roads {

template <class Base>
class Direct final : public Base {
public:
    using Base::Base;
    int16_t read() override { return readerinline::readdirect(*this); }
};

}  // namespace roads

namespace {

using roads::Direct;

// A live reporter's lines and progress, in their order.
class Recording final : public ReportSink {
public:
    std::string said;
    void line(Stream stream, const std::string& text) override
    {
        said += (stream == Stream::out ? "out: " : "err: ") + text;
    }
    void percent(int16_t percent) override { said += std::to_string(percent) + "% "; }
};

// Both roads as text, for a reader with (TimedRecorder) or without
// (Recorder) a time() of its own: what a difference the logs as bytes found
// looks like.
template <class Virtual>
void compare(MidiBytes in, uint16_t mode, const char* name)
{
    Virtual v(in);
    Direct<Virtual> d(in);
    v.readmode = mode;
    d.readmode = mode;
    v.astext = true;
    d.astext = true;
    const int16_t vr = v.read();
    const int16_t dr = d.read();
    FUZZ_CHECK(vr == dr && v.log == d.log, "%s, readmode %03X: read %d virtually, %d directly;\n"
               "virtual road:\n%s\ndirect road:\n%s", name, mode, vr, dr, v.log.c_str(),
               d.log.c_str());
}

// The logs' memory, kept from read to read: a log grows to many times the
// song's size, and memory that large costs the sanitizer's allocator a
// fresh mapping each time.
std::string logs[4];

// The direct road against the virtual one, with and without time(), the
// logs as bytes. On the virtual road both readers take the same loop, in
// which only the call of time() differs, and TimedRecorder's does what the
// reader's does after writing it down: the virtual read of a reader without
// time() is that of TimedRecorder less its lines of time(), written down as
// it reads. Where a log differs, each reader is read again as text.
void compareroads(MidiBytes in, uint16_t mode)
{
    TimedRecorder v(in);
    Direct<TimedRecorder> timed(in);
    Direct<Recorder> untimed(in);
    std::string* held[] = {&v.log, &timed.log, &untimed.log, nullptr};
    std::string withouttime;
    held[3] = &withouttime;
    for (int i = 0; i < 4; ++i) {
        held[i]->swap(logs[i]);
        held[i]->clear();
    }
    v.untimed = &withouttime;
    v.readmode = timed.readmode = untimed.readmode = mode;
    const int16_t vr = v.read();
    const int16_t tr = timed.read();
    const int16_t ur = untimed.read();
    const bool withsame = vr == tr && v.log == timed.log;
    const bool withoutsame = vr == ur && withouttime == untimed.log;
    for (int i = 0; i < 4; ++i)
        held[i]->swap(logs[i]);
    if (withsame && withoutsame)
        return;
    compare<TimedRecorder>(in, mode, "with time()");
    compare<Recorder>(in, mode, "without time()");
    FUZZ_CHECK(false, "readmode %03X: the logs as bytes differ %s time(), the logs as text do not",
               mode, withsame ? "without" : "with");
}

// What the tool's scanner finds and says on one road.
std::string scan(const SongSource& in, bool direct)
{
    PauseScanner scanner(in);
    Recording said;
    Reporter live(said);
    scanner.reporter = &live;
    const int16_t result = direct ? scanner.read() : scanner.MidiReader::read();
    const TempoTracks tempo = scanner.tempotracks(result != 0);
    char times[192];
    snprintf(times, sizeof times, "%d: %ld %ld %ld %ld %ld; tempo %d %d %d %d %ld\n", result,
             static_cast<long>(scanner.firstevent), static_cast<long>(scanner.lastevent),
             static_cast<long>(scanner.firstnote), static_cast<long>(scanner.lastnote),
             static_cast<long>(scanner.endtime), tempo.owner, tempo.several, tempo.paused,
             tempo.lasttrack, static_cast<long>(tempo.lastend));
    return times + said.said;
}

// What the tool's trimmer writes (into memory) and says on one road.
std::string trim(const SongSource& in, bool direct, uint32_t start, uint32_t end)
{
    PauseTrimmer trimmer(in);
    Recording said;
    Reporter live(said);
    trimmer.reporter = &live;
    trimmer.keptstart = start;
    trimmer.keptend = end;
    MidiBytesOut out;
    int16_t result;
    {
        // The writer's own messages go to standard error.
        fuzz::Silence quiet;
        MidiWriter writer(out);
        trimmer.attach(&writer);
        result = direct ? trimmer.read() : trimmer.MidiReader::read();
        writer.finish();
        trimmer.detach();
    }
    char head[64];
    snprintf(head, sizeof head, "%d at %ld: ", result, static_cast<long>(trimmer.eventpos()));
    const std::string written = fuzz::hex(out.data, out.length);
    free(out.data);
    return head + written + "\n" + said.said;
}

// Inputs on which the split scan was taken, of all: it must be taken often
// enough for the comparison to mean something.
long splitruns = 0;
long allruns = 0;

void tellsplitruns()
{
    fprintf(stderr, "direct_fuzz: the split scan was taken on %ld of %ld inputs\n", splitruns,
            allruns);
}

// What the analysis scan finds, says and shows, in one piece (threads 1) or
// split where the song allows; split tells which it was, whole whether the
// song was read whole. An unsplit scan is read as the runs read it, after a
// declined split. The scanner is the caller's, reporting to kept.
std::string scanwith(PauseScanner& scanner, Reporter& kept, int threads, bool& split, bool& read)
{
    std::vector<int16_t> percents;
    scanner.reporter = &kept;
    scanner.keptpercents = &percents;
    split = threads > 1 && splitscan(scanner, threads, 0);
    std::string said;
    for (const ReportLine& line : kept.lines())
        said += line.text;
    FUZZ_CHECK(split || said.empty(), "a declined split scan said:\n%s", said.c_str());
    const bool whole = split || scanner.read();
    read = whole;
    scanner.keptpercents = nullptr;
    const TempoTracks tempo = scanner.tempotracks(whole);
    char found[320];
    snprintf(found, sizeof found,
             "header %d %d %d %d; %ld/%d %ld/%d %ld/%d %ld/%d %ld/%d; %d more; "
             "tempo %d %d %d, damaged %d %d %ld\n",
             scanner.hasheader, scanner.format, scanner.tracks, scanner.division,
             static_cast<long>(scanner.firstevent), scanner.firsteventtrack,
             static_cast<long>(scanner.lastevent), scanner.lasteventtrack,
             static_cast<long>(scanner.firstnote), scanner.firstnotetrack,
             static_cast<long>(scanner.lastnote), scanner.lastnotetrack,
             static_cast<long>(scanner.endtime), scanner.endtimetrack, kept.more(), tempo.owner,
             tempo.several, tempo.paused, tempo.damaged, tempo.lasttrack,
             static_cast<long>(tempo.lastend));
    std::string result = found;
    for (const ReportLine& line : kept.lines())
        result += line.text;
    for (int16_t p : percents)
        result += std::to_string(p) + "% ";
    return result;
}

std::string scanwhole(const SongSource& in, int threads, bool& split)
{
    PauseScanner scanner(in);
    Reporter kept;
    bool read = false;
    return scanwith(scanner, kept, threads, split, read);
}

// Inputs on which the copy was made in parts, and on which it took the
// plain road for some of its bytes, of all that were copied.
long splitcopies = 0;
long plaincopies = 0;
long copies = 0;

void tellsplitcopies()
{
    fprintf(stderr, "direct_fuzz: the copy was made in parts on %ld of %ld copies, took the plain road on %ld\n",
            splitcopies, copies, plaincopies);
}

// What the runs print and write for the song's copy with threads, the copy in
// parts tried whatever the size and the scan: analysis, window, copy. split
// tells whether the copy was made in parts.
std::string copyrun(const SongSource& in, bool start, bool end, const CutOptions& cut, int threads,
                    bool& split, bool fastroads = true, bool* plain = nullptr)
{
    static const std::string out = fuzz::scratchpath("copy.mid");
    unlink(out.c_str());
    Recording sink;
    std::string result;
    SongRun run{Reporter(sink)};
    RunRequest request;
    request.trimstart = start;
    request.trimend = end;
    request.cut = cut;
    request.threads = threads;
    request.forcesplit = true;
    request.fastroads = fastroads;
    CopyTarget target;
    target.output = out.c_str();
    runsong(in, request, &target, run);
    split = run.trim.split;
    if (plain)
        *plain = run.trim.plainbytes > 0;
    if (run.copying && run.report.windowed)
        result = "status " + std::to_string(run.trim.status) + ", written " +
                 std::to_string(run.trim.written) + ", dropped " +
                 std::to_string(run.trim.settingsdropped) + "\n";
    return result + sink.said + "\n" + fuzz::hex(readbytes(out));
}

// The copy in parts on two and three threads, and the copy with the fast
// roads off, against the copy in one piece, with switches, margin and grid
// picked by the input.
void comparecopies(const SongSource& in, const uint8_t* data, size_t size)
{
    uint32_t h = static_cast<uint32_t>(size);
    for (size_t i = 0; i < size; ++i)
        h = h * 131 + data[i];
    const bool start = h % 4 != 2;
    const bool end = h % 4 != 1;
    CutOptions cut;
    if ((h >> 2) % 3 != 0)
        cut.keep((h >> 4) % 1000);
    cut.grid = ((h >> 14) & 1) != 0;
    bool split = false;
    bool plain = false;
    const std::string whole = copyrun(in, start, end, cut, 1, split, true, &plain);
    // The same run with every event decoded and written anew.
    const std::string decoded = copyrun(in, start, end, cut, 1, split, false);
    FUZZ_CHECK(decoded == whole, "the copy on the fast roads differs; decoded:\n%s\nfast:\n%s",
               decoded.c_str(), whole.c_str());
    if (plain)
        ++plaincopies;
    for (int threads : {2, 3}) {
        const std::string parts = copyrun(in, start, end, cut, threads, split);
        FUZZ_CHECK(parts == whole, "the copy in parts on %d threads differs; in one piece:\n%s\n"
                   "in parts:\n%s", threads, whole.c_str(), parts.c_str());
        if (threads == 2) {
            ++copies;
            if (split)
                ++splitcopies;
        }
    }
}

// The timeline's answers for the scan's times on the road tempo leads to:
// their seconds, and the window of a margin (and a grid) at both ends.
std::string timeline(const SongSource& in, const PauseScanner& scan, const TempoTracks& tempo,
                     int32_t margin, bool grid)
{
    const int32_t found[] = {scan.firstevent, scan.lastevent, scan.firstnote, scan.lastnote, scan.endtime};
    const int16_t where[] = {scan.firsteventtrack, scan.lasteventtrack, scan.firstnotetrack,
                             scan.lastnotetrack, scan.endtimetrack};
    uint32_t ticks[5];
    for (int i = 0; i < 5; ++i)
        ticks[i] = found[i] < 0 ? 0 : static_cast<uint32_t>(found[i]);
    double seconds[5] = {};
    const int timed = secondsat(in, 5, ticks, where, seconds, tempo);
    SongTimes times;
    times.firstevent = ticks[0];
    times.lastevent = ticks[1];
    times.firstnote = ticks[2];
    times.lastnote = ticks[3];
    times.hasend = scan.endtimetrack != 0;
    times.endtime = static_cast<Tick>(found[4]);
    times.firstnotetrack = scan.firstnotetrack;
    times.lastnotetrack = scan.lastnotetrack;
    times.division = scan.hasheader ? scan.division : 0;
    times.tempo = tempo;
    CutOptions options;
    options.keep(margin);
    options.grid = grid;
    Window window;
    const WindowResult decided = cutwindow(in, times, true, true, options, window);
    char text[320];
    snprintf(text, sizeof text, "%d: %.9f %.9f %.9f %.9f %.9f; window %d %ld %ld\n", timed, seconds[0],
             seconds[1], seconds[2], seconds[3], seconds[4], decided, static_cast<long>(window.start),
             static_cast<long>(window.end));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::start();
    // The runs install no signal handlers (the command line does), so the
    // fuzzer's own stay and a failed property is reported as a finding.
    atexit(tellsplitruns);
    atexit(tellsplitcopies);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    // The song in memory, as the runs read bytes they are handed.
    const MidiBytes bytes{data, size};
    const SongSource in("in.mid", bytes);

    // Everything decoded, the scanner's and the trimmer's modes, all raw,
    // and one word the input picks, so that every bit meets every event.
    uint16_t picked = 0;
    for (size_t i = 0; i < size; ++i)
        picked = static_cast<uint16_t>(picked * 31 + data[i]);
    const uint16_t modes[] = {0x000, 0x3E9, 0x3F9, 0x7FD, static_cast<uint16_t>(picked & 0x7FF)};
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        // A word picked as one of the others reads as it did.
        if (i + 1 == sizeof modes / sizeof modes[0] &&
            std::find(modes, modes + i, modes[i]) != modes + i)
            break;
        compareroads(bytes, modes[i]);
    }

    const std::string virtualscan = scan(in, false);
    const std::string directscan = scan(in, true);
    FUZZ_CHECK(virtualscan == directscan, "the scanner differs; virtual road:\n%s\ndirect road:\n%s",
               virtualscan.c_str(), directscan.c_str());

    // Two threads put several tracks into a part; three, more parts. The scan
    // in one piece is also the one the timeline's walks below start from.
    bool split = false;
    PauseScanner scanner(in);
    Reporter said;
    bool scanned = false;
    const std::string whole = scanwith(scanner, said, 1, split, scanned);
    ++allruns;
    for (int threads : {2, 3}) {
        const std::string parts = scanwhole(in, threads, split);
        FUZZ_CHECK(parts == whole, "the split scan on %d threads differs; in one piece:\n%s\n"
                   "split:\n%s", threads, whole.c_str(), parts.c_str());
        if (split && threads == 2)
            ++splitruns;
    }

    if (scanned) {
        const int32_t margin = size > 3 ? data[size - 3] * 20 : 250;
        const bool grid = size > 4 && (data[size - 4] & 1);
        // Over the changes the scan kept, on the song where it led
        // the walk, and merging every track.
        const TempoTracks tempo = scanner.tempotracks(true);
        TempoTracks onfile = tempo;
        onfile.changes.reset();
        const std::string kept = timeline(in, scanner, tempo, margin, grid);
        const std::string led = timeline(in, scanner, onfile, margin, grid);
        const std::string merged = timeline(in, scanner, TempoTracks(), margin, grid);
        FUZZ_CHECK(led == merged, "the timeline's walk led by the scan differs; led:\n%s\nmerged:\n%s",
                   led.c_str(), merged.c_str());
        FUZZ_CHECK(kept == merged, "the timeline's walk over the kept changes differs; kept:\n%s\n"
                   "merged:\n%s", kept.c_str(), merged.c_str());
    }

    const uint32_t start = size > 1 ? data[size - 1] * 8u : 0;
    const uint32_t end = size > 2 ? start + data[size - 2] * 64u : 0xFFFFFFFFu;
    const std::string virtualtrim = trim(in, false, start, end);
    const std::string directtrim = trim(in, true, start, end);
    FUZZ_CHECK(virtualtrim == directtrim, "the trimmer differs; virtual road:\n%s\ndirect road:\n%s",
               virtualtrim.c_str(), directtrim.c_str());

    comparecopies(in, data, size);
    return 0;
}
