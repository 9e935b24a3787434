#include "timeline.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "readmodes.h"
#include "tavro.h"

namespace {

const uint64_t kNever = UINT64_MAX;

// The head of a song, read without a word: the analysis run has already
// reported whatever is wrong with it.
class QuietReader : public MidiReader {
public:
    QuietReader(const char* name, FILE* fp) : MidiReader(name, fp, SM_READ) {}
    // The header's format and track count.
    int16_t format = 0;
    int16_t tracks = 0;
    void header(int16_t fileformat, int16_t ntracks, int16_t) override
    {
        format = fileformat;
        tracks = ntracks;
    }
    void error(const char*) override { failed_ = true; }
    void warning(const char*) override {}
};

// Playing time is counted exactly in units: a tick at tempo T (microseconds
// per beat) lasts T units, and a second is division * 10^6 of them; with a
// time-code division every tick lasts the same. The sum over a song stays
// below 2^56 (2^32 ticks of at most 2^24 units), so 64 bits hold it.
struct TempoMap {
    uint32_t anchor = 0;    // tick of the last tempo change
    uint32_t tempo = 500000;
    uint64_t units = 0;     // playing time at the anchor
};

class Clocks {
public:
    uint64_t unitspersecond = 1;
    uint64_t unitsperms = 1;
    bool timecode = false;
    bool frozen = false;  // no time passes: a division of 0 or 0 ticks per frame
    bool separate = false;  // format 2: a map per track

    Clocks() = default;
    ~Clocks() { delete[] maps_; }
    Clocks(const Clocks&) = delete;
    Clocks& operator=(const Clocks&) = delete;

    bool setup(int16_t format, int16_t ntracks, int16_t division)
    {
        division_ = division;
        if (division < 0) {
            timecode = true;
            const int fps = -static_cast<int>(static_cast<int8_t>((division >> 8) & 0xFF));
            const uint64_t perframe = static_cast<uint64_t>(division & 0xFF);
            if (fps == 29) {
                fixed_ = 1001;
                unitspersecond = 30000 * perframe;
            } else {
                fixed_ = 1000;
                unitspersecond = 1000 * static_cast<uint64_t>(fps) * perframe;
            }
        } else {
            unitspersecond = static_cast<uint64_t>(division) * 1000000;
        }
        frozen = unitspersecond == 0;
        if (frozen)
            unitspersecond = 1;
        unitsperms = frozen ? 1 : unitspersecond / 1000;
        ntracks_ = ntracks > 0 ? ntracks : 0;
        separate = format == 2 && ntracks_ > 0;
        if (separate) {
            maps_ = new (std::nothrow) TempoMap[static_cast<size_t>(ntracks_)];
            if (!maps_)
                return false;
        }
        // 4/4 until a time signature says otherwise.
        meter(0, 4, 4);
        return true;
    }

    // The map a time of this track is taken in.
    TempoMap& mapof(int16_t track)
    {
        if (!separate)
            return one_;
        if (track >= 1 && track <= ntracks_)
            return maps_[track - 1];
        return none_;
    }

    // Units per tick of the map's present segment.
    uint64_t slope(const TempoMap& m) const
    {
        if (frozen)
            return 0;
        return timecode ? fixed_ : m.tempo;
    }

    // Playing time of tick t, at or after the map's anchor, with no tempo
    // change between them.
    uint64_t unitsat(const TempoMap& m, uint64_t t) const { return m.units + (t - m.anchor) * slope(m); }

    void tempochange(int16_t track, uint32_t at, uint32_t tempo)
    {
        if (timecode)
            return;
        TempoMap& m = mapof(track);
        if (&m == &none_)
            return;
        m.units = unitsat(m, at);
        m.anchor = at;
        m.tempo = tempo;
    }

    // A bar of numerator/denominator lasts numerator * 4 * division /
    // denominator ticks, kept as that fraction so that bars that are not a
    // whole number of ticks long do not drift.
    void meter(uint32_t at, int16_t numerator, int16_t denominator)
    {
        origin_ = at;
        barticks_ = static_cast<uint64_t>(numerator) * 4 * (division_ > 0 ? division_ : 0);
        barparts_ = static_cast<uint64_t>(denominator);
    }

    // Bar line k lies at origin + floor(k * barticks / barparts). A bar of
    // at most one tick puts a line on every tick.
    uint64_t barbefore(uint64_t t) const
    {
        if (barticks_ <= barparts_ || t < origin_)
            return t;
        const uint64_t n = t - origin_;
        const uint64_t k = ((n + 1) * barparts_ + barticks_ - 1) / barticks_ - 1;
        return origin_ + k * barticks_ / barparts_;
    }

    uint64_t barafter(uint64_t t) const
    {
        if (barticks_ <= barparts_ || t < origin_)
            return t;
        const uint64_t n = t - origin_;
        const uint64_t k = (n * barparts_ + barticks_ - 1) / barticks_;
        return origin_ + k * barticks_ / barparts_;
    }

    double seconds(uint64_t units) const
    {
        return static_cast<double>(units / unitspersecond) +
               static_cast<double>(units % unitspersecond) / static_cast<double>(unitspersecond);
    }

private:
    int16_t division_ = 0;
    int16_t ntracks_ = 0;
    uint64_t fixed_ = 0;  // units per tick of a time-code division
    TempoMap one_;
    TempoMap none_;  // a track the song does not have: no tempo events
    TempoMap* maps_ = nullptr;
    uint32_t origin_ = 0;
    uint64_t barticks_ = 0;
    uint64_t barparts_ = 1;
};

// What a pass asks. reach() comes before the events at tick due are applied
// (the map and meter then hold for every tick from the last event up to and
// including due); it returns false once nothing is left to learn. settle()
// answers what is still open from the state after the last event.
class Questions {
public:
    virtual ~Questions() = default;
    virtual bool reach(uint64_t due) = 0;
    virtual void met(uint32_t) {}
    virtual void settle() = 0;
};

// A reader that feeds the song's tempo changes and time signatures to the
// clocks and drives the questions, in time order; the merged reader for a
// song whose changes lie in several tracks, the plain one for a track alone.
template <class Reader>
class TimelineReader : public Reader {
public:
    // The reader made on the song, with what else its constructor takes.
    template <class... More>
    TimelineReader(const char* name, FILE* fp, Clocks& clocks, Questions& questions, More... more)
        : Reader(name, fp, SM_READ, more...), clocks_(clocks), questions_(questions)
    {
        // Tempo and time signatures through their own operations, every
        // event in the form the trimmer meets it.
        this->readmode = kTrimmerMode;
    }

    void time(uint32_t delta) override
    {
        // The events due now are still delivered; the read ends after them.
        if (!questions_.reach(static_cast<uint64_t>(this->ticks()) + delta))
            this->leavetrack();
    }
    void tempo(uint32_t usperbeat) override
    {
        clocks_.tempochange(this->track(), this->ticks(), usperbeat);
    }
    void timesig(int16_t numerator, int16_t denom, int16_t, int16_t) override
    {
        if (numerator <= 0 || denom <= 0)
            return;
        clocks_.meter(this->ticks(), numerator, denom);
        questions_.met(this->ticks());
    }
    void error(const char*) override { this->failed_ = true; }
    void warning(const char*) override {}
    void largepause(uint32_t) override {}
    void percent(int16_t) override {}

private:
    Clocks& clocks_;
    Questions& questions_;
};

// Sized by the header it reads, so that the messages of the header, as of
// the whole walk, go to the timeline's own error() and warning().
class MergedTimeline : public TimelineReader<MidiMergeReader> {
public:
    MergedTimeline(const char* name, FILE* song, Clocks& clocks, Questions& questions)
        : TimelineReader(name, song, clocks, questions, MidiSizeAtRead{})
    {
    }
    // 0 when the tracks cannot be merged at all; a read that fails later
    // has still walked the song up to the damage.
    int walk()
    {
        read();
        return begun_;
    }
    int16_t mergebegin() override
    {
        begun_ = TimelineReader::mergebegin() != 0;
        return begun_;
    }
    // The library's clock is not needed, and would end a read at a pause it
    // finds unrealistic.
    void header(int16_t, int16_t, int16_t) override { stopclock(); }

private:
    bool begun_ = false;
};

class TrackTimeline : public TimelineReader<MidiReader> {
public:
    using TimelineReader::TimelineReader;
    void walk(int16_t track)
    {
        if (gototrack(track) < 0)
            return;
        // As for the merged walk: the library's clock is not needed.
        stopclock();
        readtrack(track);
    }
};

// Which tracks hold tempo changes and time signatures: read straight
// through, which costs little. The merged reader jumps between the tracks at
// almost every event, each jump a new look into the file; where one track
// holds every change (a conductor track, as usual), that track alone, read
// in its own order, is the song's timeline.
class ChangeFinder : public MidiReader {
public:
    // Changes after limit answer no question: each track is read up to it.
    ChangeFinder(const char* name, FILE* fp, uint64_t limit) : MidiReader(name, fp, SM_READ), limit_(limit)
    {
        // As the timeline's walk reads.
        readmode = kTrimmerMode;
    }
    int16_t owner = 0;      // the track holding them all, 0 for none
    bool several = false;   // more than one track holds them
    bool unusual = false;   // damage or an unrealistic pause: the tracks would
                            // not be read as the merged reader reads them
    void tempo(uint32_t) override { found(); }
    void timesig(int16_t, int16_t, int16_t, int16_t) override { found(); }
    void error(const char*) override
    {
        unusual = true;
        failed_ = true;
    }
    void warning(const char*) override {}
    void largepause(uint32_t) override { unusual = true; }
    void percent(int16_t) override {}
    void time(uint32_t delta) override
    {
        if (static_cast<uint64_t>(ticks()) + delta > limit_)
            leavetrack();
    }

private:
    uint64_t limit_;

    void found()
    {
        if (ticks() > limit_)
            return;
        if (owner && owner != track()) {
            several = true;
            failed_ = true;  // nothing more to learn
        }
        owner = track();
    }
};

// Walks the song's tempo changes and time signatures in time order for the
// questions. 0 when the tracks cannot be merged at all (a damaged chunk).
int walkchanges(const char* input, FILE* song, uint64_t limit, Clocks& clocks, Questions& questions)
{
    ChangeFinder finder(input, song, limit);
    finder.read();
    if (!finder.several && !finder.unusual) {
        if (finder.owner) {
            TrackTimeline reader(input, song, clocks, questions);
            reader.walk(finder.owner);
        }
        return 1;
    }
    MergedTimeline reader(input, song, clocks, questions);
    return reader.walk();
}

// Opens the song, learns its head and, where its tempo events matter, walks
// them for the questions (none of which looks past the tick limit); then
// settles what is open. 0: unreadable. A song
// whose tracks cannot be merged at all is settled as far as its head tells;
// *started says whether the walk got going.
int walksong(const char* input, Clocks& clocks, Questions& questions, bool needswalk, uint64_t limit,
             bool* started = nullptr)
{
    FILE* song = fopen(input, "rb");
    if (!song)
        return 0;
    int16_t format, ntracks, division;
    {
        QuietReader head(input, song);
        if (!head.file() || !head.readheader()) {
            fclose(song);
            return 0;
        }
        format = head.format;
        ntracks = head.tracks;
        division = head.division();
    }
    if (!clocks.setup(format, ntracks, division)) {
        fclose(song);
        return 0;
    }
    bool walked = true;
    // A time-code division has no tempo and no bars worth walking for.
    if (needswalk && ntracks > 0 && !clocks.timecode)
        walked = walkchanges(input, song, limit, clocks, questions);
    fclose(song);
    if (started)
        *started = walked;
    questions.settle();
    return 1;
}

// The seconds of given ticks: answered in tick order, each as soon as the
// walk reaches it.
class SecondsQuestions : public Questions {
public:
    SecondsQuestions(Clocks& clocks, int count, const uint32_t* ticks, const int16_t* tracks,
                     const int* order, double* seconds)
        : clocks_(clocks), count_(count), ticks_(ticks), tracks_(tracks), order_(order), seconds_(seconds)
    {
    }
    bool reach(uint64_t due) override
    {
        while (next_ < count_ && ticks_[order_[next_]] <= due)
            answer(order_[next_++]);
        return next_ < count_;
    }
    void settle() override
    {
        while (next_ < count_)
            answer(order_[next_++]);
    }

private:
    Clocks& clocks_;
    int count_;
    const uint32_t* ticks_;
    const int16_t* tracks_;
    const int* order_;
    double* seconds_;
    int next_ = 0;

    void answer(int i)
    {
        const TempoMap& m = clocks_.mapof(tracks_ ? tracks_[i] : 1);
        seconds_[i] = clocks_.seconds(clocks_.unitsat(m, ticks_[i]));
    }
};

// The last tick whose playing time is at most target, once the walk has
// passed it; kNever when time stands still after the last tempo change.
bool lastatmost(const Clocks& clocks, const TempoMap& m, uint64_t due, bool atend, uint64_t target,
                uint64_t& tick)
{
    const uint64_t slope = clocks.slope(m);
    if (atend ? slope == 0 : clocks.unitsat(m, due) <= target) {
        if (!atend)
            return false;
        tick = kNever;
        return true;
    }
    tick = m.anchor + (target - m.units) / slope;
    return true;
}

// The first tick whose playing time is at least target; kNever for none.
bool firstatleast(const Clocks& clocks, const TempoMap& m, uint64_t due, bool atend, uint64_t target,
                  uint64_t& tick)
{
    if (m.units >= target) {
        tick = m.anchor;
        return true;
    }
    const uint64_t slope = clocks.slope(m);
    if (!atend && clocks.unitsat(m, due) < target)
        return false;
    if (slope == 0) {
        tick = kNever;
        return true;
    }
    tick = m.anchor + (target - m.units + slope - 1) / slope;
    return true;
}

// The playing time of one tick.
class TimeQuestion : public Questions {
public:
    TimeQuestion(Clocks& clocks, int16_t track, uint32_t tick) : clocks_(clocks), track_(track), tick_(tick) {}
    uint64_t units = 0;
    bool reach(uint64_t due) override
    {
        if (due < tick_)
            return true;
        settle();
        return false;
    }
    void settle() override
    {
        if (!known_)
            units = clocks_.unitsat(clocks_.mapof(track_), tick_);
        known_ = true;
    }

private:
    Clocks& clocks_;
    int16_t track_;
    uint32_t tick_;
    bool known_ = false;
};

// The margin's ticks and the bar lines next to them, in one pass. Each end
// is a small chain: (timing the end's note, finding the tick the margin
// reaches,) then finding the bar line, each step as soon as the walk has
// passed what it needs.
class CutQuestions : public Questions {
public:
    CutQuestions(Clocks& clocks, const CutRequest& request, bool startknown, uint64_t starttarget)
        : clocks_(clocks), request_(request), starttarget_(starttarget)
    {
        // The start: either its tick is known (no margin, or one longer
        // than the pause), or the margin's target time is.
        start_ = request.start;
        startstep_ = startknown ? (request.grid ? kBar : kDone) : kMargin;
        end_ = request.end;
        endstep_ = request.endmargin ? kTime : request.grid ? kBar : kDone;
        barcandidate_ = kNever;
    }

    uint64_t start() const { return start_; }
    uint64_t end() const { return end_; }

    bool reach(uint64_t due) override
    {
        advance(due, false);
        return startstep_ != kDone || endstep_ != kDone;
    }
    void met(uint32_t at) override
    {
        // A time signature between the end and the bar line found for it
        // starts a bar of its own there.
        if (endstep_ == kBarPending && at >= end_ && at < barcandidate_) {
            end_ = at;
            endstep_ = kDone;
        }
    }
    void settle() override { advance(kNever, true); }

private:
    enum Step { kTime, kMargin, kBar, kBarPending, kDone };
    Clocks& clocks_;
    const CutRequest& request_;
    uint64_t starttarget_;
    uint64_t endtarget_ = 0;
    uint64_t start_;
    uint64_t end_;
    Step startstep_;
    Step endstep_;
    uint64_t barcandidate_;

    void advance(uint64_t due, bool atend)
    {
        if (startstep_ == kMargin) {
            uint64_t tick;
            if (lastatmost(clocks_, clocks_.mapof(request_.starttrack), due, atend, starttarget_, tick)) {
                start_ = std::min<uint64_t>(tick, request_.start);
                startstep_ = request_.grid ? kBar : kDone;
            }
        }
        // The meter holds up to due; a time signature at the start itself
        // comes with the events at due, so the bar waits for a later step.
        if (startstep_ == kBar && (atend || due > start_)) {
            start_ = clocks_.barbefore(start_);
            startstep_ = kDone;
        }

        if (endstep_ == kTime && (atend || due >= request_.end)) {
            const TempoMap& m = clocks_.mapof(request_.endtrack);
            endtarget_ = clocks_.unitsat(m, request_.end) +
                         static_cast<uint64_t>(request_.marginms) * clocks_.unitsperms;
            endstep_ = kMargin;
        }
        if (endstep_ == kMargin) {
            uint64_t tick;
            if (firstatleast(clocks_, clocks_.mapof(request_.endtrack), due, atend, endtarget_, tick)) {
                end_ = std::max<uint64_t>(tick, request_.end);
                if (end_ > request_.songend)
                    end_ = std::max(request_.songend, request_.end);
                endstep_ = request_.grid ? kBar : kDone;
            }
        }
        // The meter in force at the end is known once the walk reaches it;
        // one that starts at the end itself comes through met().
        if (endstep_ == kBar && (atend || due >= end_)) {
            barcandidate_ = clocks_.barafter(end_);
            endstep_ = kBarPending;
        }
        if (endstep_ == kBarPending && (atend || due >= barcandidate_ || due > request_.songend)) {
            end_ = barcandidate_;
            endstep_ = kDone;
        }
    }
};

}  // namespace

int secondsat(const char* input, int count, const uint32_t* ticks, const int16_t* tracks, double* seconds)
{
    const int n = count > 0 ? count : 0;
    int* order = new (std::nothrow) int[n > 0 ? n : 1];
    double* found = new (std::nothrow) double[n > 0 ? n : 1];
    if (!order || !found) {
        delete[] order;
        delete[] found;
        return 0;
    }
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order, order + n, [ticks](int a, int b) { return ticks[a] < ticks[b]; });
    Clocks clocks;
    SecondsQuestions questions(clocks, n, ticks, tracks, order, found);
    bool started = true;
    const uint64_t limit = n > 0 ? ticks[order[n - 1]] : 0;
    const int ok = walksong(input, clocks, questions, n > 0, limit, &started) && started;
    if (ok)
        for (int i = 0; i < n; ++i)
            seconds[i] = found[i];
    delete[] order;
    delete[] found;
    return ok;
}

CutResult cutpoints(const char* input, const CutRequest& request, uint32_t& start, uint32_t& end)
{
    // The start's target time is the first note's less the margin: that
    // needs the note timed first, in a pass over the lead-in only.
    bool startknown = !request.startmargin || request.start == 0;
    uint64_t starttarget = 0;
    uint64_t unitsperms = 1;
    if (!startknown) {
        Clocks clocks;
        TimeQuestion note(clocks, request.starttrack, request.start);
        if (!walksong(input, clocks, note, true, request.start))
            return CUT_UNREADABLE;
        unitsperms = clocks.unitsperms;
        const uint64_t margin = static_cast<uint64_t>(request.marginms) * unitsperms;
        if (note.units < margin)
            startknown = true;  // the pause is shorter: the copy starts at 0
        else
            starttarget = note.units - margin;
    }
    CutRequest asked = request;
    if (startknown && request.startmargin && request.start != 0)
        asked.start = 0;

    Clocks clocks;
    CutQuestions questions(clocks, asked, startknown, starttarget);
    const bool needswalk = !startknown || asked.endmargin || asked.grid;
    // Without a question at the end the walk need not pass the start.
    const uint64_t limit = asked.endmargin || asked.grid ? kNever : asked.start;
    if (!walksong(input, clocks, questions, needswalk, limit))
        return CUT_UNREADABLE;
    if (request.grid && clocks.timecode)
        return CUT_NOBARS;
    // Both ends only ever move outward.
    start = static_cast<uint32_t>(std::min<uint64_t>(questions.start(), request.start));
    uint64_t e = std::max<uint64_t>(questions.end(), request.end);
    if (e > request.songend)
        e = std::max(request.songend, request.end);
    end = static_cast<uint32_t>(e);
    return CUT_DONE;
}
