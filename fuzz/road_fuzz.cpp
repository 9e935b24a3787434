// The whole road of the tool: the input bytes, trimmed exactly as
// `hushcut [-start|-end] in out` trims them (the analysis run, then the
// trimming run), once for each of -start, -end and both, from memory into
// memory (through files only where the safe output is what is checked). On
// every input:
//
// 1. the copy reads back with our own reader without an error, whenever the
//    input's header could be read (without one nothing is copied at all);
// 2. for an input that read without an error (and no note at 2^31 ticks or
//    later, which the analysis does not count where the copy puts it),
//    trimming the copy again gives the same bytes, and when both ends were
//    trimmed and the song has notes the second report says it is already
//    trimmed;
// 3. every event the trimming pass delivered is in the copy, in the same
//    order per track, at its time clamped into the window less its start
//    (from where a track's time passes 2^32 ticks, at the window's end),
//    except the settings that the window's start leaves overridden (worked
//    out below from the delivered events); for an input that does not read
//    without an error, any of the settings before the start may be left
//    out, since the copy may stop before tracks that decide them; a track
//    of the copy may end early only where the writer joined the deltas
//    around an end of track it does not write into an unrealistic pause;
// 4. an input with a meta event (other than an end of track) whose data runs
//    past the end of the file does not read without an error.
//
// The margin and the grid are run too: their window is worked out here from
// the definitions (a search over the playing time of every tick, bar lines
// counted meter by meter), not by the tool's own passes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eventlog.h"
#include "fuzzsupport.h"
#include "runs.h"
#include "scanner.h"
#include "songrun.h"
#include "tavro.h"
#include "window.h"

namespace {

const uint16_t kTrimmerMode = 0x3F9;

struct Run {
    int status;
    std::string report;
    // Whether the copy was put in place (through files, whether it exists).
    bool written;
};

// The one-song form's standard output: the run's lines on it, in order.
class StandardOutput final : public ReportSink {
public:
    std::string text;
    void line(Stream stream, const std::string& line) override
    {
        if (stream == Stream::out)
            text += line;
    }
    void percent(int16_t) override {}
};

// The song's run as `hushcut [-start|-end] in out` makes it (onesongrun's
// request), into the target.
Run runas(const SongSource& song, const CopyTarget& target, int16_t trimstart, int16_t trimend,
          const CutOptions& cut)
{
    StandardOutput printed;
    SongRun run{Reporter(printed)};
    RunRequest request;
    request.trimstart = trimstart != 0;
    request.trimend = trimend != 0;
    request.cut = cut;
    runsong(song, request, &target, run);
    return {run.status, printed.text, run.trim.written};
}

// From the song's bytes into memory.
Run hushcut(MidiBytes in, MidiBytesOut& out, int16_t trimstart, int16_t trimend,
            const CutOptions& cut = CutOptions())
{
    free(out.data);
    out = MidiBytesOut();
    CopyTarget target;
    target.output = "out.mid";
    target.memory = &out;
    return runas(SongSource("in.mid", in), target, trimstart, trimend, cut);
}

// The same through files, for what only the file road shows: the safe
// output, which puts no copy in place for a song that fails.
Run hushcutfiles(const std::string& in, const std::string& out, int16_t trimstart,
                 int16_t trimend, const CutOptions& cut)
{
    CopyTarget target;
    target.output = out.c_str();
    return runas(in.c_str(), target, trimstart, trimend, cut);
}

// The events of a file as the trimming pass delivers them: for the input, in
// the form the writer gives them; for a copy, as they stand in it. A copy
// that was not put in place reads as a file that is not there.
fuzz::EventLog<MidiReader>* logof(MidiBytes song, bool copy, bool there = true)
{
    auto* log = there ? new fuzz::EventLog<MidiReader>(song) : new fuzz::EventLog<MidiReader>();
    log->readmode = kTrimmerMode;
    log->asread = copy;
    log->read();
    return log;
}

// The delivered events, with the settings among them marked: the kind of
// each (per channel for channel messages) and its value, and the port meta
// events that make a track's channels its own.
class Delivered : public fuzz::EventLog<MidiReader> {
public:
    struct Setting {
        std::string kind;  // "port" for a port meta event
        std::string value;
        bool songwide;
    };
    int16_t format = -1;
    // By (track index, event index).
    std::map<std::pair<size_t, size_t>, Setting> settings;

    using fuzz::EventLog<MidiReader>::EventLog;

    void header(int16_t f, int16_t n, int16_t d) override
    {
        format = f;
        EventLog::header(f, n, d);
    }
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override
    {
        size_t before = count();
        EventLog::rawevent(status, length, data);
        char kind[32];
        char value[32];
        int ch = status & 15;
        switch (status & 0xF0) {
        case 0xB0:
            // The parameter sequences keep their place.
            if (data[0] >= 128 || data[0] == 6 || data[0] == 38 || (data[0] >= 96 && data[0] <= 101))
                return;
            snprintf(kind, sizeof kind, "ctl %d %d", ch, data[0]);
            snprintf(value, sizeof value, "%d", data[1]);
            break;
        case 0xC0:
        case 0xD0:
            snprintf(kind, sizeof kind, "%02X %d", status & 0xF0, ch);
            snprintf(value, sizeof value, "%d", data[0]);
            break;
        case 0xE0:
            snprintf(kind, sizeof kind, "pb %d", ch);
            snprintf(value, sizeof value, "%d %d", data[0], data[1]);
            break;
        default:
            return;
        }
        mark(before, kind, value, false);
    }
    void port(int16_t p) override
    {
        size_t before = count();
        EventLog::port(p);
        mark(before, "port", std::to_string(p & 0xFF), false);
    }
    void tempo(uint32_t us) override
    {
        size_t before = count();
        EventLog::tempo(us);
        mark(before, "tempo", std::to_string(us), true);
    }
    void timesig(int16_t n, int16_t denom, int16_t clocks, int16_t n32) override
    {
        size_t before = count();
        EventLog::timesig(n, denom, clocks, n32);
        char value[64];
        snprintf(value, sizeof value, "%d %d %d %d", n, denom, clocks, n32);
        mark(before, "timesig", value, true);
    }

private:
    size_t count() const { return tracks.empty() ? 0 : tracks.back().events.size(); }
    void mark(size_t before, const std::string& kind, const std::string& value, bool songwide)
    {
        if (count() > before)
            settings[{tracks.size() - 1, count() - 1}] = {kind, value, songwide};
    }
};

// What a player takes at the copy's tick 0 against what the original has in
// force at the window's start s. Each track is read until its time passes s.
// Per kind (channel kinds per port; tracks without a port share one), the
// setting in force is the last at or before s, ties going to the later
// track; the one taken last on tick 0 is the last of them in track order.
// Where their values differ, the settings of that kind from before s in the
// tracks after the in-force one's must go. Also gives every setting before s
// as candidates.
std::set<std::pair<size_t, size_t>> leftout(const Delivered& d, uint32_t s,
                                            std::set<std::pair<size_t, size_t>>& candidates)
{
    std::set<std::pair<size_t, size_t>> out;
    candidates.clear();
    if (s == 0 || d.format == 2)
        return out;
    struct Held {
        uint32_t time = 0;
        size_t track = 0;
        bool seen = false;
        std::string value, last;
    };
    std::map<std::string, Held> held;
    // (track, event, key) of each setting before s.
    std::vector<std::pair<std::pair<size_t, size_t>, std::string>> before;
    for (size_t t = 0; t < d.tracks.size(); ++t) {
        std::string port = "none";
        const std::vector<fuzz::Event>& events = d.tracks[t].events;
        for (size_t i = 0; i < events.size() && events[i].time <= s; ++i) {
            auto m = d.settings.find({t, i});
            if (m == d.settings.end())
                continue;
            const Delivered::Setting& x = m->second;
            if (x.kind == "port") {
                port = x.value;
                continue;
            }
            std::string key = x.songwide ? x.kind : port + " " + x.kind;
            Held& h = held[key];
            if (!h.seen || events[i].time >= h.time) {
                h.time = events[i].time;
                h.track = t;
                h.value = x.value;
                h.seen = true;
            }
            h.last = x.value;
            if (events[i].time < s)
                before.push_back({{t, i}, key});
        }
    }
    for (const auto& b : before) {
        candidates.insert(b.first);
        const Held& h = held[b.second];
        if (h.last != h.value && b.first.first > h.track)
            out.insert(b.first);
    }
    return out;
}

bool wrapped(const fuzz::EventLog<MidiReader>& log)
{
    for (const fuzz::Track& t : log.tracks)
        if (t.wrapped)
            return true;
    return false;
}

// Whether every track ends with its end of track: events behind one are
// copied behind the copy's one end of track, which is then the earlier one,
// so that the copy's song ends sooner than the song it was made of.
bool endsclean(const fuzz::EventLog<MidiReader>& log)
{
    for (const fuzz::Track& t : log.tracks)
        for (size_t i = 0; i + 1 < t.events.size(); ++i)
            if (t.events[i].what == "eot")
                return false;
    return true;
}

// Whether a time passes 2^31 ticks, where the song's times count as 0 or
// less: its window may then end at its start, where every later time
// signature lands in the copy and starts a bar of its own.
bool pastsigned(const fuzz::EventLog<MidiReader>& log)
{
    for (const fuzz::Track& t : log.tracks)
        for (const fuzz::Event& e : t.events)
            if (t.wrapped || e.time >= 0x80000000u)
                return true;
    return false;
}

// Whether a note lies at 2^31 ticks or later: the analysis does not count
// it where the copy puts it. Past 2^31 its time counts as none; past where a
// track's time passed 2^32 it counts from 0 again and may be the song's
// first or last note. The copy keeps such a note at the window's end, where
// the copy's own analysis finds it, so trimming the copy again moves it.
bool notepastsigned(const fuzz::EventLog<MidiReader>& log)
{
    for (const fuzz::Track& t : log.tracks) {
        bool beyond = false;
        for (size_t i = 0; i < t.events.size(); ++i) {
            if (i > 0 && t.events[i].time < t.events[i - 1].time)
                beyond = true;
            if ((beyond || t.events[i].time >= 0x80000000u) &&
                t.events[i].what.compare(0, 3, "on ") == 0)
                return true;
        }
    }
    return false;
}

bool hasnotes(const fuzz::EventLog<MidiReader>& log)
{
    for (const fuzz::Track& t : log.tracks)
        for (const fuzz::Event& e : t.events)
            if (e.what.compare(0, 3, "on ") == 0)
                return true;
    return false;
}

uint32_t clamp(uint32_t t, uint32_t s, uint32_t e)
{
    return t < s ? s : t > e ? e : t;
}

// The tempo changes and time signatures of a song, track by track as the
// plain reader finds them.
struct Change {
    uint32_t tick;
    int16_t track;
    uint32_t tempo;      // tempo changes
    uint64_t bar, parts;  // time signatures: a bar lasts bar / parts ticks
};

class Changes : public MidiReader {
public:
    std::vector<Change> tempos, meters;
    bool paused = false;
    // A time signature the reader takes for damaged (a numerator or
    // denominator of 0) is passed over in the bars, but the writer copies it
    // as a sound one, which then counts in the copy's bars.
    bool damagedmeter = false;
    int16_t format = 0, division = 0;
    explicit Changes(MidiBytes song) : MidiReader(song) {}
    void header(int16_t f, int16_t, int16_t d) override { format = f; division = d; }
    void tempo(uint32_t us) override { tempos.push_back({abstime_, curtrack_, us, 0, 0}); }
    void timesig(int16_t n, int16_t d, int16_t, int16_t) override
    {
        if (n > 0 && d > 0)
            meters.push_back({abstime_, curtrack_, 0, uint64_t(n) * 4 * uint64_t(division > 0 ? division : 0), uint64_t(d)});
        else
            damagedmeter = true;
    }
    void largepause(uint32_t) override { paused = true; }
    void error(const char*) override { failed_ = true; }
    void warning(const char*) override {}
    void percent(int16_t) override {}
};

bool bytick(const Change& a, const Change& b) { return a.tick < b.tick; }

// Playing time of tick t in units of 1/(division * 1000) ms (time code:
// of 1/(ticks per second) ms); in format 2 in the given track's map.
uint64_t unitsat(const Changes& c, int16_t track, uint32_t t)
{
    if (c.division < 0) {
        // No ticks per frame: no time passes.
        const int fps = -int(int8_t(uint8_t(uint16_t(c.division) >> 8)));
        return (uint16_t(c.division) & 0xFF) ? uint64_t(t) * (fps == 29 ? 1001 : 1000) : 0;
    }
    if (c.division == 0)
        return 0;
    uint64_t units = 0;
    uint32_t at = 0, tempo = 500000;
    for (const Change& x : c.tempos) {
        if (x.tick > t)
            break;
        if (c.format == 2 && x.track != track)
            continue;
        units += uint64_t(x.tick - at) * tempo;
        at = x.tick;
        tempo = x.tempo;
    }
    return units + uint64_t(t - at) * tempo;
}

uint64_t unitsperms(const Changes& c)
{
    if (c.division < 0) {
        const int fps = -int(int8_t(uint8_t(uint16_t(c.division) >> 8)));
        const uint64_t perframe = uint16_t(c.division) & 0xFF;
        if (!perframe)
            return 1;
        return fps == 29 ? 30 * perframe : uint64_t(fps) * perframe;
    }
    return c.division == 0 ? 1 : uint64_t(c.division) * 1000;
}

// The meter in force at tick t: the last time signature at or before it.
Change meterat(const Changes& c, uint32_t t)
{
    Change m{0, 0, 0, uint64_t(16) * uint64_t(c.division > 0 ? c.division : 0), 4};
    for (const Change& x : c.meters)
        if (x.tick <= t)
            m = x;
    return m;
}

uint64_t line(const Change& m, uint64_t k) { return m.tick + k * m.bar / m.parts; }

uint32_t barbefore(const Changes& c, uint32_t t)
{
    Change m = meterat(c, t);
    if (m.bar <= m.parts)
        return t;
    uint64_t k = uint64_t(t - m.tick) * m.parts / m.bar;
    while (line(m, k + 1) <= t)
        ++k;
    while (line(m, k) > t)
        --k;
    return uint32_t(line(m, k));
}

uint64_t barafter(const Changes& c, uint32_t t)
{
    Change m = meterat(c, t);
    uint64_t next = t;
    if (m.bar > m.parts) {
        uint64_t k = uint64_t(t - m.tick) * m.parts / m.bar;
        while (line(m, k) < t)
            ++k;
        next = line(m, k);
    }
    for (const Change& x : c.meters)
        if (x.tick > t && x.tick < next)
            return x.tick;
    return next;
}

// The window the trimming run clips to: from what the tool's scanner found
// reading the input again (once for every mode), the times adjusted as the
// analysis run adjusts them; the margin and the grid then move its ends
// outward.
void window(const PauseScanner& scanner, const Changes& c, int16_t trimstart, int16_t trimend,
            const CutOptions& cut, uint32_t& s, uint32_t& e)
{
    int32_t firstnote = scanner.firstnote < 0 ? 0 : scanner.firstnote;
    int32_t lastnote = scanner.lastnote < 0 ? 0 : scanner.lastnote;
    int32_t lastevent = scanner.lastevent < 0 ? 0 : scanner.lastevent;
    s = static_cast<uint32_t>(trimstart ? firstnote : 0);
    e = static_cast<uint32_t>(trimend ? lastnote : lastevent);
    if (int32_t(s) > int32_t(e))
        e = s;
    if (plaincut(cut))
        return;
    const uint32_t songend = scanner.endtime > int32_t(e) ? uint32_t(scanner.endtime) : e;
    if (s == 0 && e == songend)
        return;
    if (cut.margin) {
        const uint64_t margin = uint64_t(cut.marginms) * unitsperms(c);
        const int16_t ft = scanner.firstnotetrack, lt = scanner.lastnotetrack;
        if (trimstart && s > 0) {
            // The last tick at most the margin before the note: playing
            // time never falls, so a search over [0, s] finds it.
            const uint64_t note = unitsat(c, ft, s);
            uint32_t low = 0, high = s;
            while (note >= margin && low < high) {
                uint32_t mid = low + (high - low + 1) / 2;
                if (unitsat(c, ft, mid) + margin <= note)
                    low = mid;
                else
                    high = mid - 1;
            }
            s = note >= margin ? low : 0;
        }
        if (trimend) {
            const uint64_t target = unitsat(c, lt, e) + margin;
            uint32_t low = e, high = songend;
            while (low < high) {
                uint32_t mid = low + (high - low) / 2;
                if (unitsat(c, lt, mid) >= target)
                    high = mid;
                else
                    low = mid + 1;
            }
            e = low;
        }
    }
    if (cut.grid) {
        s = barbefore(c, s);
        uint64_t after = barafter(c, e);
        e = after < songend ? uint32_t(after) : songend;
    }
}

// Whether trimming a copy with margin or grid again must leave it as it is:
// its tempo map and meter carry over only when one track holds every tempo
// change and time signature, and bar lines only when bars are whole ticks.
bool settled(const Changes& c)
{
    int16_t track = 0;
    for (const std::vector<Change>* list : {&c.tempos, &c.meters})
        for (const Change& x : *list) {
            if (track && x.track != track)
                return false;
            track = x.track;
            if (x.parts && x.bar % x.parts)
                return false;
        }
    return !c.paused && !c.damagedmeter;
}

// The copy holds the delivered events less those left out; with mayleave
// set, less any of the candidates instead. Returns whether a track of the
// copy ends early where the writer joined the deltas around an event it
// does not write (such a copy may change when trimmed again).
bool checkcopy(const fuzz::EventLog<MidiReader>& input, const fuzz::EventLog<MidiReader>& copy,
               bool timed, uint32_t s, uint32_t e, const char* mode,
               const std::set<std::pair<size_t, size_t>>& left,
               const std::set<std::pair<size_t, size_t>>& candidates, bool mayleave)
{
    FUZZ_CHECK(input.tracks.size() == copy.tracks.size(), "%s: %zu tracks delivered, %zu in the copy",
               mode, input.tracks.size(), copy.tracks.size());
    bool cutatjoin = false;
    for (size_t t = 0; t < input.tracks.size(); ++t) {
        // What the writer makes of the delivered events: one end of track,
        // the first delivered, or one added at the track's end.
        std::vector<fuzz::Event> want;
        std::vector<uint32_t> wantat;
        // Whether an event not written lies strictly between the one before
        // and this one in the copy: the writer adds its delta to this one's.
        std::vector<bool> joined;
        bool skipped = false;
        uint32_t skippedat = 0;
        bool eot = false;
        // A track whose time went past 2^32 ticks counts on beyond any window.
        bool beyond = false;
        const std::vector<fuzz::Event>& got = copy.tracks[t].events;
        for (size_t i = 0; i < input.tracks[t].events.size(); ++i) {
            const fuzz::Event& ev = input.tracks[t].events[i];
            if (i > 0 && ev.time < input.tracks[t].events[i - 1].time)
                beyond = true;
            // The window's start never lies after its end.
            const uint32_t at = beyond ? e - s : clamp(ev.time, s, e) - s;
            bool write = true;
            if (ev.what == "eot") {
                if (eot)
                    write = false;
                eot = true;
            }
            if (write && !mayleave && left.count({t, i}))
                write = false;
            // A candidate the copy does not hold where it would stand.
            if (write && mayleave && candidates.count({t, i}) &&
                (want.size() >= got.size() || got[want.size()].what != ev.what))
                write = false;
            if (!write) {
                if (!skipped && at > (wantat.empty() ? 0 : wantat.back())) {
                    skipped = true;
                    skippedat = at;
                }
                continue;
            }
            want.push_back(ev);
            wantat.push_back(at);
            joined.push_back(skipped && at > skippedat);
            skipped = false;
        }
        bool added = !eot;
        if (getenv("HUSHCUT_FUZZ_VERBOSE"))
            fprintf(stderr, "%s: track %zu delivered:\n%s  copied:\n%s", mode, t + 1,
                    fuzz::describe(input.tracks[t], 0, 50).c_str(),
                    fuzz::describe(copy.tracks[t], 0, 50).c_str());
        size_t expect = want.size() + (added ? 1 : 0);
        for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
            FUZZ_CHECK(want[i].what == got[i].what,
                       "%s: track %zu event %zu delivered as %s, copied as %s", mode, t + 1, i,
                       want[i].what.c_str(), got[i].what.c_str());
            if (timed) {
                const uint32_t at = wantat[i];
                FUZZ_CHECK(got[i].time == at,
                           "%s: track %zu event %zu (%s) at %u lies at %u in the copy, not %u",
                           mode, t + 1, i, want[i].what.c_str(), want[i].time, got[i].time, at);
            }
        }
        // An unrealistic pause that ends the track in the input is as long
        // in the copy, where it hides the end of track added behind it.
        if (added && copy.tracks[t].paused && got.size() + 1 == expect)
            continue;
        // The writer writes one end of track per track and adds the delta of
        // a later one to the next event's: in what follows a track's end,
        // two deltas joined may make a pause the reader takes for an
        // unrealistic one, which ends the copy's track there.
        if (copy.tracks[t].paused && got.size() < want.size() && joined[got.size()]) {
            cutatjoin = true;
            continue;
        }
        FUZZ_CHECK(got.size() == expect, "%s: track %zu: %zu events delivered, %zu in the copy", mode,
                   t + 1, expect, got.size());
        if (added)
            FUZZ_CHECK(got.back().what == "eot", "%s: track %zu does not end with its end of track",
                       mode, t + 1);
    }
    return cutatjoin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    static const std::string in = fuzz::scratchpath("in.mid");
    static const std::string out = fuzz::scratchpath("out.mid");
    const MidiBytes song{data, size};
    // The copies, into memory; the first is trimmed again into the second.
    static MidiBytesOut copied, again;

    Delivered* delivered = new Delivered(song);
    delivered->readmode = kTrimmerMode;
    delivered->read();
    const bool clean = delivered->errors.empty();
    // A cut meta event makes the song a cut one; a copy of it is not the
    // song, so trimming it again need not leave it as it is.
    FUZZ_CHECK(!delivered->cutmeta || !clean,
               "a meta event runs past the end of the file, yet the input read without an error");

    static const struct {
        int16_t trimstart, trimend;
        const char* name;
        CutOptions cut;
    } modes[] = {{1, 0, "-start", {}},
                 {0, 1, "-end", {}},
                 {1, 1, "both", {}},
                 {1, 1, "-margin 37", {true, 37, false}},
                 {1, 0, "-start -margin 1000 -grid", {true, 1000, true}},
                 {0, 1, "-end -grid", {false, 0, true}},
                 {1, 1, "-margin 0 -grid", {true, 0, true}}};

    Changes changes(song);
    {
        fuzz::Silence quiet;
        changes.read();
    }
    PauseScanner scanner(SongSource("in.mid", song));
    {
        fuzz::Silence quiet;
        scanner.read();
    }
    std::stable_sort(changes.tempos.begin(), changes.tempos.end(), bytick);
    std::stable_sort(changes.meters.begin(), changes.meters.end(), bytick);

    for (const auto& m : modes) {
        Run first = hushcut(song, copied, m.trimstart, m.trimend, m.cut);
        const MidiBytes copy{copied.data, copied.length};
        FUZZ_CHECK(first.status == 0 || first.status == 1, "%s: exit status %d", m.name, first.status);
        bool readclean = first.report.find("Error: ") == std::string::npos;

        if (m.cut.grid && changes.division < 0) {
            // A time-code division has no bars: the song fails, and through
            // files nothing is written.
            FUZZ_CHECK(first.status == 1, "%s: a grid in a time-code division did not fail", m.name);
            writefile(in, data, size);
            remove(out.c_str());
            const Run onfiles = hushcutfiles(in, out, m.trimstart, m.trimend, m.cut);
            FUZZ_CHECK(onfiles.status == 1, "%s: a grid in a time-code division did not fail on files",
                       m.name);
            FILE* left = fopen(out.c_str(), "rb");
            FUZZ_CHECK(!left, "%s: a refused song left a copy", m.name);
            continue;
        }
        fuzz::EventLog<MidiReader>* copylog = logof(copy, true, first.written);
        bool cutatjoin = false;
        if (delivered->sawheader) {
            FUZZ_CHECK(copylog->errors.empty(), "%s: the copy reads back with error: %s", m.name,
                       copylog->errors.empty() ? "" : copylog->errors[0].c_str());
            uint32_t s, e;
            window(scanner, changes, m.trimstart, m.trimend, m.cut, s, e);
            // The tool's merged pass and the plain reader here see the same
            // tempo changes and time signatures only in a song read whole.
            const bool sametimeline = clean && !changes.paused && !wrapped(*delivered);
            const bool timed = plaincut(m.cut) || sametimeline;
            // Where the window here may differ from the tool's, any setting
            // before the start may have been left out.
            std::set<std::pair<size_t, size_t>> candidates;
            std::set<std::pair<size_t, size_t>> left =
                leftout(*delivered, timed ? s : UINT32_MAX, candidates);
            cutatjoin = checkcopy(*delivered, *copylog, timed, s, e, m.name, left, candidates,
                                  !clean || !timed);
        }

        // With a margin or a grid the copy's meter and end must carry over
        // as well (see settled, pastsigned and endsclean).
        const bool carries = settled(changes) && !pastsigned(*delivered) &&
                             endsclean(*delivered);
        if (clean && readclean && first.status == 0 && !cutatjoin && !notepastsigned(*delivered) &&
            (plaincut(m.cut) || carries)) {
            Run second = hushcut(copy, again, m.trimstart, m.trimend, m.cut);
            std::vector<uint8_t> a(copy.data, copy.data + copy.length);
            std::vector<uint8_t> b(again.data, again.data + again.length);
            FUZZ_CHECK(a == b, "%s: trimming the copy again changes it (%zu bytes, then %zu)", m.name,
                       a.size(), b.size());
            if (m.trimstart && m.trimend && hasnotes(*delivered))
                FUZZ_CHECK(second.report.find("is already trimmed.") != std::string::npos,
                           "%s: the trimmed copy is not reported as already trimmed:\n%s", m.name,
                           second.report.c_str());
        }
        delete copylog;
    }
    delete delivered;
    // Every run frees what it took: one that holds memory past its end is
    // run again by libFuzzer, on every new input, to look for a leak.
    for (MidiBytesOut* held : {&copied, &again}) {
        free(held->data);
        *held = MidiBytesOut();
    }
    return 0;
}
