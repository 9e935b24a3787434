#include "scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assertion.h"
#include "partread.h"
#include "readerinline.h"

namespace {

// Notes arrive decoded; every other channel message arrives raw and counts
// as a plain event; sysex is not matched against the fixed patterns.
const uint16_t kScanMode = RM_CONTROLGENERIC | RM_SYSEXPLAIN | RM_RAWPOLYPRESSURE |
                           RM_RAWCONTROL | RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE |
                           RM_RAWPITCHBEND;
static_assert(kScanMode == 0x3E9, "scanner read mode");

// A stored time is unset by its sign alone; times compare unsigned. The
// track that set a time goes with it.
void moveearlier(int32_t& stored, int16_t& where, uint32_t t, int16_t track)
{
    if (stored < 0 || t < static_cast<uint32_t>(stored)) {
        stored = static_cast<int32_t>(t);
        where = track;
    }
}

void movelater(int32_t& stored, int16_t& where, uint32_t t, int16_t track)
{
    if (stored < 0 || t > static_cast<uint32_t>(stored)) {
        stored = static_cast<int32_t>(t);
        where = track;
    }
}

bool innoterange(int16_t note) { return note >= 0 && note < 128; }

}  // namespace

PauseScanner::PauseScanner(const SongSource& song)
    : firstevent(-1), lastevent(-1), firstnote(-1), lastnote(-1), endtime(-1),
      firsteventtrack(0), lasteventtrack(0), firstnotetrack(0), lastnotetrack(0), endtimetrack(0),
      hasheader(false), format(0), tracks(0), division(0),
      source_(song), sounding()
{
    song.open(*this);
    readmode = kScanMode;
}

PauseScanner::~PauseScanner() {}

int16_t PauseScanner::read()
{
    return readerinline::readdirect(*this);
}

void PauseScanner::header(int16_t fileformat, int16_t ntracks, int16_t unitsperbeat)
{
    hasheader = true;
    format = fileformat;
    tracks = ntracks;
    division = unitsperbeat;
}

void PauseScanner::trackstart(int16_t track, int32_t, int16_t)
{
    memset(sounding, 0, sizeof sounding);
    enteredtrack_ = track;
}

void PauseScanner::updateat(uint32_t t, bool isnote)
{
    const int16_t in = track();
    seentimes_ |= t;
    moveearlier(firstevent, firsteventtrack, t, in);
    movelater(lastevent, lasteventtrack, t, in);
    if (isnote) {
        moveearlier(firstnote, firstnotetrack, t, in);
        movelater(lastnote, lastnotetrack, t, in);
    }
    movelater(endtime, endtimetrack, t, in);
}

void PauseScanner::rawevent(int16_t, int16_t, const uint8_t*) { update(false); }

void PauseScanner::rawlargeevent(int16_t, FILE*, int32_t, int32_t) { update(false); }

void PauseScanner::meta(int16_t, int16_t, const uint8_t*) { update(false); }

void PauseScanner::largemeta(int16_t type, FILE*, int32_t, int32_t)
{
    // An end of track whose length field claims data is still the track's
    // end, as the writer copies it; counted as an event it would move the
    // trim window of the song and of its copy apart.
    if ((type & 0xFF) == 0x2F)
        endoftrack();
    else
        update(false);
}

void PauseScanner::endoftrack()
{
    seentimes_ |= ticks();
    movelater(endtime, endtimetrack, ticks(), track());
}

void PauseScanner::noteon(int16_t channel, int16_t note, int16_t)
{
    HUSHCUT_ASSERT(channel >= 0 && channel <= 15);
    update(true);
    // A note number above 127 keeps no flag, so its note-off never counts
    // as a note.
    if (innoterange(note))
        sounding[channel][note] = 1;
}

void PauseScanner::noteoff(int16_t channel, int16_t note, int16_t)
{
    HUSHCUT_ASSERT(channel >= 0 && channel <= 15);
    bool wassounding = innoterange(note) && sounding[channel][note];
    update(wassounding);
    if (innoterange(note))
        sounding[channel][note] = 0;
}

// Tempo changes and time signatures are not events of the song's times.
void PauseScanner::tempo(uint32_t usperbeat)
{
    metchange();
    keep(TempoChange{ticks(), usperbeat, track(), 0, 0, false});
}

void PauseScanner::timesig(int16_t numerator, int16_t denom, int16_t, int16_t)
{
    metchange();
    keep(TempoChange{ticks(), 0, track(), numerator, denom, true});
}

void PauseScanner::keep(const TempoChange& change)
{
    if (!keptall_)
        return;
    // Times that wrapped around within a track would sort apart from where
    // a walk in time order meets them.
    const bool wrapped = !kept_.empty() && kept_.back().track == change.track && change.tick < kept_.back().tick;
    if (wrapped || kept_.size() >= kKeptChanges) {
        keptall_ = false;
        std::vector<TempoChange>().swap(kept_);
        return;
    }
    kept_.push_back(change);
}

void PauseScanner::metchange()
{
    const int16_t in = track();
    takeowner(in);
    lastchangetrack_ = in;
    lastchangeat_ = eventpos();
}

void PauseScanner::takeowner(int16_t track)
{
    if (!changes_.owner)
        changes_.owner = track;
    else if (changes_.owner != track)
        changes_.several = true;
}

void PauseScanner::largepause(uint32_t delta)
{
    changes_.paused = true;
    MidiReader::largepause(delta);
}

TempoTracks PauseScanner::tempotracks(bool whole) const
{
    TempoTracks t = changes_;
    t.scanned = true;
    // A track a pause ended was not read to its end: its later changes are
    // the walk's to find. A header not read whole the walk finds unreadable
    // too.
    if (keptall_ && headerwhole(whole) && !t.paused) {
        auto inorder = std::make_shared<std::vector<TempoChange>>(kept_);
        std::stable_sort(inorder->begin(), inorder->end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        t.changes = inorder;
        t.format = format;
        t.tracks = tracks;
        t.division = division;
    }
    if (!whole) {
        t.damaged = true;
        t.lasttrack = enteredtrack_;
        t.lastend = lastchangetrack_ && lastchangetrack_ == enteredtrack_ ? lastchangeat_ + 1 : 0;
    }
    return t;
}

int16_t PauseScanner::readpart(int16_t first, int16_t last, int32_t pos)
{
    return readpartdirect(*this, first, last, pos);
}

void PauseScanner::join(const PauseScanner& later)
{
    // A time's track is 0 while it is unset.
    if (later.firsteventtrack)
        moveearlier(firstevent, firsteventtrack, static_cast<uint32_t>(later.firstevent),
                    later.firsteventtrack);
    if (later.lasteventtrack)
        movelater(lastevent, lasteventtrack, static_cast<uint32_t>(later.lastevent),
                  later.lasteventtrack);
    if (later.firstnotetrack)
        moveearlier(firstnote, firstnotetrack, static_cast<uint32_t>(later.firstnote),
                    later.firstnotetrack);
    if (later.lastnotetrack)
        movelater(lastnote, lastnotetrack, static_cast<uint32_t>(later.lastnote),
                  later.lastnotetrack);
    if (later.endtimetrack)
        movelater(endtime, endtimetrack, static_cast<uint32_t>(later.endtime), later.endtimetrack);
    seentimes_ |= later.seentimes_;
    if (later.changes_.owner) {
        takeowner(later.changes_.owner);
        lastchangetrack_ = later.lastchangetrack_;
        lastchangeat_ = later.lastchangeat_;
    }
    changes_.several = changes_.several || later.changes_.several;
    if (!later.keptall_ || kept_.size() + later.kept_.size() > kKeptChanges) {
        keptall_ = false;
        std::vector<TempoChange>().swap(kept_);
    } else if (keptall_) {
        kept_.insert(kept_.end(), later.kept_.begin(), later.kept_.end());
    }
    changes_.paused = changes_.paused || later.changes_.paused;
    if (later.enteredtrack_)
        enteredtrack_ = later.enteredtrack_;
}
