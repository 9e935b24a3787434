#include "tempowalk.h"

#include <cstdio>

#include "readmodes.h"
#include "tavro.h"

namespace {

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

// A reader that feeds the song's tempo changes and time signatures to the
// timekeeping and drives the questions, in time order; the merged reader for a
// song whose changes lie in several tracks, the plain one for a track alone.
template <class Reader>
class TimelineReader : public Reader {
public:
    // The reader made on the song, with what else its constructor takes.
    template <class... More>
    TimelineReader(const char* name, FILE* fp, Timekeeping& timing, Questions& questions, More... more)
        : Reader(name, fp, SM_READ, more...), timing_(timing), questions_(questions)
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
        timing_.time.tempochange(this->track(), this->ticks(), usperbeat);
    }
    void timesig(int16_t numerator, int16_t denom, int16_t, int16_t) override
    {
        if (numerator <= 0 || denom <= 0)
            return;
        timing_.bars.meter(this->ticks(), numerator, denom);
        questions_.met(this->ticks());
    }
    void error(const char*) override { this->failed_ = true; }
    void warning(const char*) override {}
    void largepause(uint32_t) override {}
    void percent(int16_t) override {}

private:
    Timekeeping& timing_;
    Questions& questions_;
};

// Sized by the header it reads, so that the messages of the header, as of
// the whole walk, go to the timeline's own error() and warning().
class MergedTimeline : public TimelineReader<MidiMergeReader> {
public:
    MergedTimeline(const char* name, FILE* song, Timekeeping& timing, Questions& questions)
        : TimelineReader(name, song, timing, questions, MidiSizeAtRead{})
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

// Walks the song's tempo changes and time signatures in time order for the
// questions, where the scan met them. The merged reader jumps between the
// tracks at almost every event, each jump a new look into the file; where one
// track holds every change (a conductor track, as usual), that track alone,
// read in its own order, is the song's timeline. A damaged song is walked as
// far as the scan read it: the damaged track's later chunks are not there to
// be found, and its own events after the damage cannot be read. 0 when the
// tracks cannot be merged at all (a damaged chunk in a song not scanned).
int walkchanges(const char* input, FILE* song, const TempoTracks& tempo, Timekeeping& timing,
                Questions& questions)
{
    if (tempo.scanned && tempo.damaged && tempo.lasttrack == 0)
        return 1;  // the scan found no chunk
    if (tempo.scanned && !tempo.several && !tempo.paused) {
        // Damage in the owner stops its read where it stopped the scan's.
        if (tempo.owner) {
            TrackTimeline reader(input, song, timing, questions);
            reader.walk(tempo.owner);
        }
        return 1;
    }
    MergedTimeline reader(input, song, timing, questions);
    if (tempo.scanned && tempo.damaged)
        reader.mergeupto(tempo.lasttrack, tempo.lastend);
    return reader.walk();
}

// The walk over the changes the scan kept, as the reads above would meet
// them: each question reached before the changes at a tick apply.
void walkkept(const std::vector<TempoChange>& changes, Timekeeping& timing, Questions& questions)
{
    for (const TempoChange& change : changes) {
        if (!questions.reach(change.tick))
            return;
        if (!change.meter) {
            timing.time.tempochange(change.track, change.tick, change.tempo);
        } else if (change.numerator > 0 && change.denominator > 0) {
            timing.bars.meter(change.tick, change.numerator, change.denominator);
            questions.met(change.tick);
        }
    }
}

}  // namespace

int walksong(const SongSource& source, Timekeeping& timing, Questions& questions, bool needswalk,
             const TempoTracks& tempo, bool* started)
{
    if (tempo.changes) {
        if (!timing.time.setup(tempo.format, tempo.tracks, tempo.division))
            return 0;
        timing.bars.setup(tempo.division);
        if (needswalk && tempo.tracks > 0 && !timing.time.timecode)
            walkkept(*tempo.changes, timing, questions);
        if (started)
            *started = true;
        questions.settle();
        return 1;
    }
    const char* input = source.name;
    FILE* song = source.openfile();
    if (!song)
        return 0;
    int16_t format, ntracks, division;
    {
        QuietReader head(input, song);
        if (!head.file() || !head.readheader()) {
            source.closefile(song);
            return 0;
        }
        format = head.format;
        ntracks = head.tracks;
        division = head.division();
    }
    if (!timing.time.setup(format, ntracks, division)) {
        source.closefile(song);
        return 0;
    }
    timing.bars.setup(division);
    bool walked = true;
    // A time-code division has no tempo and no bars worth walking for.
    if (needswalk && ntracks > 0 && !timing.time.timecode)
        walked = walkchanges(input, song, tempo, timing, questions);
    source.closefile(song);
    if (started)
        *started = walked;
    questions.settle();
    return 1;
}
