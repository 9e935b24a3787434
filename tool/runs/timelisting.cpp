#include "timelisting.h"

#include "tempowalk.h"

namespace {

// Lists as the walk goes: the bar lines before each due tick hold under the
// meter in force, and the tempo map's present stretch is final once the walk
// has passed an event after it.
class Listing : public Questions {
public:
    Listing(Timekeeping& timing, uint64_t limit, size_t mostbars, TimeListing& listing)
        : timing_(timing), limit_(limit), mostbars_(mostbars), listing_(listing)
    {
    }

    bool reach(uint64_t due) override
    {
        stretch();
        lines(due, false);
        return due <= limit_;
    }
    // A time signature starts a bar where it stands; every line before it
    // has been listed.
    void met(Tick at) override { next_ = at; }
    void settle() override
    {
        stretch();
        lines(kNever, true);
    }

private:
    Timekeeping& timing_;
    uint64_t limit_;
    size_t mostbars_;
    TimeListing& listing_;
    uint64_t next_ = 0;  // no bar line before it is left to list

    // The map's present stretch, unless it only goes on with the last one
    // listed (a change to the tempo in force).
    void stretch()
    {
        PlayingTime& time = timing_.time;
        const TempoMap& m = time.mapof(1);
        TempoStretch s;
        s.tick = m.anchor;
        s.units = m.units;
        s.unitspertick = time.slope(m);
        std::vector<TempoStretch>& tempo = listing_.tempo;
        // Of two changes at one tick the later holds.
        if (!tempo.empty() && tempo.back().tick == s.tick)
            tempo.back() = s;
        else if (tempo.empty() || tempo.back().unitspertick != s.unitspertick ||
                 tempo.back().units + (s.tick - tempo.back().tick) * tempo.back().unitspertick != s.units)
            tempo.push_back(s);
    }

    // The bar lines before due (at the end: up to the limit) not yet listed.
    void lines(uint64_t due, bool atend)
    {
        if (timing_.time.timecode)
            return;
        std::vector<uint32_t>& bars = listing_.bars;
        while (next_ <= limit_) {
            const uint64_t line = timing_.bars.after(next_);
            if (line > limit_ || (!atend && line >= due))
                return;
            if (bars.size() == mostbars_) {
                listing_.barsfull = true;
                return;
            }
            bars.push_back(static_cast<uint32_t>(line));
            next_ = line + 1;
        }
    }
};

}  // namespace

int listtimeline(const SongSource& song, uint64_t limit, size_t mostbars, TimeListing& listing)
{
    listing = TimeListing();
    Timekeeping timing;
    Listing questions(timing, limit, mostbars, listing);
    // No scan has said where the changes lie: every track is merged.
    if (!walksong(song, timing, questions, true, TempoTracks()))
        return 0;
    listing.unitspersecond = timing.time.unitspersecond;
    listing.timecode = timing.time.timecode;
    return 1;
}
