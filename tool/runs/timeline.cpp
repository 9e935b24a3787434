#include "timeline.h"

#include <algorithm>
#include <new>

#include "tempowalk.h"

namespace {

// The seconds of given ticks: answered in tick order, each as soon as the
// walk reaches it.
class SecondsQuestions : public Questions {
public:
    SecondsQuestions(PlayingTime& time, int count, const Tick* ticks, const int16_t* tracks,
                     const int* order, double* seconds)
        : time_(time), count_(count), ticks_(ticks), tracks_(tracks), order_(order), seconds_(seconds)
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
    PlayingTime& time_;
    int count_;
    const Tick* ticks_;
    const int16_t* tracks_;
    const int* order_;
    double* seconds_;
    int next_ = 0;

    void answer(int i)
    {
        const TempoMap& m = time_.mapof(tracks_ ? tracks_[i] : 1);
        seconds_[i] = time_.seconds(time_.unitsat(m, ticks_[i]));
    }
};

// The playing time of one tick.
class TimeQuestion : public Questions {
public:
    TimeQuestion(PlayingTime& time, int16_t track, Tick tick) : time_(time), track_(track), tick_(tick) {}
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
            units = time_.unitsat(time_.mapof(track_), tick_);
        known_ = true;
    }

private:
    PlayingTime& time_;
    int16_t track_;
    Tick tick_;
    bool known_ = false;
};

// The margin's ticks and the bar lines next to them, in one pass. Each end
// is a small chain: (timing the end's note, finding the tick the margin
// reaches,) then finding the bar line, each step as soon as the walk has
// passed what it needs.
class CutQuestions : public Questions {
public:
    CutQuestions(Timekeeping& timing, const CutRequest& request, bool startknown, uint64_t starttarget)
        : time_(timing.time), bars_(timing.bars), request_(request), starttarget_(starttarget)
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
    void met(Tick at) override
    {
        // A time signature between the end and the bar line found for it
        // starts a bar of its own there.
        if (endstep_ == kBarPending && at >= end_ && at < barcandidate_) {
            moveend(at);
            endstep_ = kDone;
        }
    }
    void settle() override { advance(kNever, true); }

private:
    enum Step { kTime, kMargin, kBar, kBarPending, kDone };
    PlayingTime& time_;
    const BarLines& bars_;
    const CutRequest& request_;
    uint64_t starttarget_;
    uint64_t endtarget_ = 0;
    uint64_t start_;
    uint64_t end_;
    Step startstep_;
    Step endstep_;
    uint64_t barcandidate_;

    // Where the end moves to: never inward, and no further than the song's
    // end (a song whose end lies before the window's keeps the window's).
    void moveend(uint64_t e)
    {
        e = std::max<uint64_t>(e, request_.end);
        end_ = e > request_.songend ? std::max<uint64_t>(request_.songend, request_.end) : e;
    }

    void advance(uint64_t due, bool atend)
    {
        if (startstep_ == kMargin) {
            uint64_t tick;
            if (time_.lastatmost(time_.mapof(request_.starttrack), due, atend, starttarget_, tick)) {
                start_ = std::min<uint64_t>(tick, request_.start);
                startstep_ = request_.grid ? kBar : kDone;
            }
        }
        // The meter holds up to due; a time signature at the start itself
        // comes with the events at due, so the bar waits for a later step.
        if (startstep_ == kBar && (atend || due > start_)) {
            start_ = bars_.before(start_);
            startstep_ = kDone;
        }

        if (endstep_ == kTime && (atend || due >= request_.end)) {
            const TempoMap& m = time_.mapof(request_.endtrack);
            endtarget_ = time_.unitsat(m, request_.end) +
                         static_cast<uint64_t>(request_.marginms) * time_.unitsperms;
            endstep_ = kMargin;
        }
        if (endstep_ == kMargin) {
            uint64_t tick;
            if (time_.firstatleast(time_.mapof(request_.endtrack), due, atend, endtarget_, tick)) {
                moveend(tick);
                endstep_ = request_.grid ? kBar : kDone;
            }
        }
        // The meter in force at the end is known once the walk reaches it;
        // one that starts at the end itself comes through met().
        if (endstep_ == kBar && (atend || due >= end_)) {
            barcandidate_ = bars_.after(end_);
            endstep_ = kBarPending;
        }
        if (endstep_ == kBarPending && (atend || due >= barcandidate_ || due > request_.songend)) {
            moveend(barcandidate_);
            endstep_ = kDone;
        }
    }
};

}  // namespace

int secondsat(const SongSource& song, int count, const Tick* ticks, const int16_t* tracks, double* seconds,
              const TempoTracks& tempo)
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
    Timekeeping timing;
    SecondsQuestions questions(timing.time, n, ticks, tracks, order, found);
    bool started = true;
    const int ok = walksong(song, timing, questions, n > 0, tempo, &started) && started;
    if (ok)
        for (int i = 0; i < n; ++i)
            seconds[i] = found[i];
    delete[] order;
    delete[] found;
    return ok;
}

CutResult cutpoints(const SongSource& song, const CutRequest& request, Tick& start, Tick& end)
{
    // The start's target time is the first note's less the margin: that
    // needs the note timed first, in a pass over the lead-in only.
    bool startknown = !request.startmargin || request.start == 0;
    uint64_t starttarget = 0;
    uint64_t unitsperms = 1;
    if (!startknown) {
        Timekeeping timing;
        TimeQuestion note(timing.time, request.starttrack, request.start);
        if (!walksong(song, timing, note, true, request.tempo))
            return CUT_UNREADABLE;
        unitsperms = timing.time.unitsperms;
        const uint64_t margin = static_cast<uint64_t>(request.marginms) * unitsperms;
        if (note.units < margin)
            startknown = true;  // the pause is shorter: the copy starts at 0
        else
            starttarget = note.units - margin;
    }
    CutRequest asked = request;
    if (startknown && request.startmargin && request.start != 0)
        asked.start = 0;

    Timekeeping timing;
    CutQuestions questions(timing, asked, startknown, starttarget);
    const bool needswalk = !startknown || asked.endmargin || asked.grid;
    if (!walksong(song, timing, questions, needswalk, request.tempo))
        return CUT_UNREADABLE;
    if (request.grid && timing.time.timecode)
        return CUT_NOBARS;
    // Both ends only ever move outward; the questions keep the end within
    // the song.
    start = static_cast<Tick>(std::min<uint64_t>(questions.start(), request.start));
    end = static_cast<Tick>(questions.end());
    return CUT_DONE;
}
