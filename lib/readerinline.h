// Bodies of the reader's private inline steps, the ones every event takes:
// the delta time's look and the channel message after it. Internal to the
// library and the project's own tool (a read loop of its own instantiates
// them); not installed.
#ifndef TAVRO_READERINLINE_H
#define TAVRO_READERINLINE_H

#include <type_traits>

#include "midiformat.h"
#include "tavro.h"

namespace readerinline {

// What a channel message's kind (status bits 4..6) needs: its raw bit and its
// number of data bytes.
struct ChannelKind {
    uint16_t rawbit;
    uint16_t count;
};

inline constexpr ChannelKind kChannelKinds[8] = {
    {RM_RAWNOTES, midiformat::channeldatabytes(0x80)},
    {RM_RAWNOTES, midiformat::channeldatabytes(0x90)},
    {RM_RAWPOLYPRESSURE, midiformat::channeldatabytes(0xA0)},
    {RM_RAWCONTROL, midiformat::channeldatabytes(0xB0)},
    {RM_RAWPROGRAM, midiformat::channeldatabytes(0xC0)},
    {RM_RAWCHANNELPRESSURE, midiformat::channeldatabytes(0xD0)},
    {RM_RAWPITCHBEND, midiformat::channeldatabytes(0xE0)},
    {0, 0},  // 0xF0, never a channel message
};

inline const ChannelKind& channelkind(int16_t status)
{
    return kChannelKinds[(status >> 4) & 7];
}

// Whether a final class takes the plain road: it declares
//   bool plainevents(uint32_t& before, int16_t& written);
//   void plaincopy(const uint8_t* bytes, int32_t length, int16_t laststatus);
// Asked at the start of an event, plainevents() tells whether the events
// from here that come before tick before are copied into a writer whose last
// status is written, with no delta pending, exactly as the writer would
// write them again; the loop then hands the bytes of each run of such events
// that the writer would write exactly as they stand to plaincopy() in place
// of delivering them one by one. A run ends at any other event, where the
// road is asked again. It is taken while every channel message is read raw
// (the RM_RAW bits), as a copy into the writer then writes it as it came.
template <class R, class = void>
struct TakesPlainRoad : std::false_type {};
template <class R>
struct TakesPlainRoad<R, std::void_t<decltype(&R::plaincopy), decltype(&R::plainevents)>> : std::true_type {};

// Whether a final class takes the quiet road: it declares
//   bool quietevents() const;
//   void quiet(int16_t status, const uint8_t* data, uint32_t ticks);
// and, where quietevents() says so, the loop hands it, in place of their
// operations, the channel messages the reader would deliver without a word
// (data bytes below 0x80, no pause the clock stops at), each with its
// status, its data and the track's time after its delta, while the reader's
// state waits to be moved on after a run of them: quiet() may look at
// nothing of the reader's that the events change (ticks(), tell(), the
// clock, the running status).
template <class R, class = void>
struct TakesQuietRoad : std::false_type {};
template <class R>
struct TakesQuietRoad<R, std::void_t<decltype(&R::quiet), decltype(&R::quietevents)>> : std::true_type {};

// A run of events taken by the plain road and not yet handed on: bytes of
// the reader's window, which stays where it is while the run grows.
struct PlainRun {
    const uint8_t* from = nullptr;
    int32_t length = 0;
    // The writer's last status once the run is written.
    int16_t status = -1;
    uint32_t before = 0;
};

}  // namespace readerinline

// The event loop, written once for two roads. Instantiated for MidiReader
// itself (read(), readtrack() and readevent() run it so), every operation is
// a virtual call, as a class deriving from the reader expects. Instantiated
// for a final class R (through readerinline::readdirect), the calls name R's
// own operations, which the compiler calls directly and may inline; the
// events, their order and every argument are the same on both roads.
//
// Reader state is reached through MidiReader& m, operations through R& r.
template <class R>
struct MidiReadLoop {
    // Whether R has an operation of its own in place of the reader's: &R::op
    // names MidiReader's member unless R or a class between declares one.
#define TAVRO_OWNS(op) (!std::is_same_v<decltype(&R::op), decltype(&MidiReader::op)>)
    static constexpr bool kVirtual = std::is_same_v<R, MidiReader>;
    static constexpr bool kOwnTime = TAVRO_OWNS(time);
    static constexpr bool kOwnPeek = TAVRO_OWNS(peek);
    static constexpr bool kOwnLoop = TAVRO_OWNS(readheader) || TAVRO_OWNS(readtrack) ||
                                     TAVRO_OWNS(readevent);
#undef TAVRO_OWNS
    static constexpr bool kPlain = !kVirtual && readerinline::TakesPlainRoad<R>::value;
    static constexpr bool kQuiet = !kVirtual && readerinline::TakesQuietRoad<R>::value;
    static_assert(!(kPlain && kQuiet), "a class takes one road for its channel messages");
    static_assert(!(kQuiet && kOwnTime), "the quiet road calls no time()");

    static int16_t read(R& r)
    {
        MidiReader& m = r;
        m.failed_ = false;
        m.eventpos_ = m.readpos_;
        if (!r.readheader())
            return 0;
        m.eventpos_ = m.readpos_;
        if (!readtracks(r, 1, m.ntracks_))
            return 0;
        if (m.midilength() <= m.readpos_) {
            m.lastpercent_ = 100;
            r.percent(100);
        }
        r.endofread();
        return 1;
    }

    static int16_t readtracks(R& r, int16_t first, int16_t last)
    {
        MidiReader& m = r;
        m.failed_ = false;
        // Counted wider than curtrack_, so that 32767 tracks cannot wrap the loop.
        for (int32_t track = first; track <= last; ++track) {
            m.curtrack_ = static_cast<int16_t>(track);
            if (!(kVirtual ? r.readtrack(m.curtrack_) : readtrack(r, m.curtrack_)))
                return 0;
        }
        // Data that ended inside the last track is a failed read, not a copy.
        return m.failed_ ? 0 : 1;
    }

    static int16_t readtrack(R& r, int16_t trackno)
    {
        MidiReader& m = r;
        m.chunkstart_ = m.readpos_;
        if (m.failed_)
            return 0;
        m.trackdone_ = false;
        m.abstime_ = 0;
        m.mstime_ = 0;
        m.msrest_ = 0;
        m.laststatus_ = -1;
        m.eventpos_ = m.readpos_;
        if (m.get32() != midiformat::kMTrk) {
            r.error("missing midi track MTrk");
            return 0;
        }
        m.chunklen_ = m.get32();
        m.trackchannel_ = m.scanchannel(m.chunklen_);
        r.trackstart(trackno, static_cast<int32_t>(m.chunklen_), m.trackchannel_);
        m.chunkstart_ = m.readpos_;
        m.eventpos_ = m.readpos_;
        const int32_t end = MidiReader::position(static_cast<int64_t>(m.chunkstart_) + m.chunklen_);
        m.laststatus_ = -1;

        if (!(m.readmode & RM_SKIPEVENTS)) {
            // The positions from low on, span of them, all give the percentage
            // last computed, so the division runs only when the read position
            // leaves them. Positions are never negative: one unsigned comparison
            // tells both ends.
            const int64_t length = m.midilength();
            uint32_t low = 1;
            uint32_t span = 0;
            int16_t shown = -1;
            readerinline::PlainRun run;
            while (!m.trackdone_ && m.readpos_ < end) {
                if (static_cast<uint32_t>(m.readpos_) - low >= span || m.lastpercent_ != shown) {
                    if (length > 0) {
                        // A meta event may have sent the position past the data's
                        // end: the share read is then all of it.
                        const int64_t at = m.readpos_ < length ? m.readpos_ : length;
                        int16_t p = static_cast<int16_t>(at * 100 / length);
                        if (p != m.lastpercent_) {
                            m.lastpercent_ = p;
                            r.percent(p);
                        }
                        shown = p;
                        const int64_t from = (p * length + 99) / 100;
                        low = static_cast<uint32_t>(from);
                        span = static_cast<uint32_t>(((p + 1) * length + 99) / 100 - from);
                    } else {
                        // Nothing to measure against: no percentage at all.
                        shown = m.lastpercent_;
                        low = 0;
                        span = UINT32_MAX;
                    }
                }
                if constexpr (kPlain || kQuiet) {
                    if (channelrun(r, end, low, span, run))
                        continue;
                    if constexpr (kPlain) {
                        if (run.length)
                            handplain(r, run);
                    }
                }
                uint32_t delta = readdelta(r);
                if (delta >= midiformat::kLargeDelta) {
                    r.largepause(delta);
                    m.trackdone_ = true;
                    break;
                }
                // The reader's own time() does nothing: a final class without
                // one need not be called.
                if (kVirtual || kOwnTime) {
                    r.time(delta);
                    if (m.failed_)
                        return 0;
                }
                m.abstime_ += delta;
                m.addtime(delta, m.mstime_, m.msrest_);
                if ((kVirtual ? r.readevent(end) : readevent(r, end)) < 1) {
                    m.trackdone_ = false;
                    return 0;
                }
                if (m.failed_)
                    return 0;
            }
            if constexpr (kPlain) {
                if (run.length)
                    handplain(r, run);
            }
        }
        m.trackdone_ = false;
        m.seek(end);
        m.eventpos_ = m.readpos_;
        r.trackend(trackno);
        return 1;
    }

    static int32_t readevent(R& r, int32_t end)
    {
        MidiReader& m = r;
        if (m.failed_)
            return 0;
        const int32_t pos = m.readpos_;
        m.eventpos_ = pos;
        // Most events are channel messages of at most three bytes. When the
        // delta time's look took them in and the window still holds them, they
        // are decoded right here; everything else takes the longer way.
        if (m.lookpos_ == pos && !m.writing_ && static_cast<uint32_t>(pos - m.bufpos_) + 3 <= m.buflen_) {
            const uint8_t* p = m.buf_ + (pos - m.bufpos_);
            if (readchannelat(r, p))
                return m.readpos_ - m.eventpos_;
        }
        return m.readother(end);
    }

    // A delta time has at most four bytes, and a channel message after it at
    // most three: where the data holds eight, one look takes in both. When the
    // look gave the window's own bytes, the event needs no second one.
    static uint32_t readdelta(R& r)
    {
        MidiReader& m = r;
        if constexpr (!kVirtual && !kOwnPeek) {
            // Eight bytes in the window: what avail(), the reader's own
            // peek() and the comparison below come to there, in one test.
            const int32_t pos = m.readpos_;
            if (!m.writing_ && pos >= m.bufpos_ && static_cast<uint32_t>(pos - m.bufpos_) + 8 <= m.buflen_) {
                const midiformat::Varlen v = midiformat::decodevarlen(m.buf_ + (pos - m.bufpos_), 4);
                m.varlenbytes_ = v.size;
                m.lookpos_ = pos + v.size;
                m.readpos_ = pos + v.size;
                return v.value;
            }
        }
        if (m.avail(m.readpos_) < 8)
            return m.getvarlen();
        // The reader's own peek() is this fetch.
        const uint8_t* p = kVirtual || kOwnPeek ? r.peek(8) : m.fetch(m.readpos_, 8);
        if (!p)
            return m.getvarlen();
        const midiformat::Varlen v = midiformat::decodevarlen(p, 4);
        m.varlenbytes_ = v.size;
        const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m.buf_);
        if (offset == static_cast<uintptr_t>(m.readpos_ - m.bufpos_))
            m.lookpos_ = m.readpos_ + v.size;
        m.readpos_ += v.size;
        return v.value;
    }

    // Takes the channel messages from the read position on one of the two
    // roads, while the reader would deliver them without a word: data bytes
    // below 0x80, whole in the window and the track chunk, no pause the clock
    // would stop at. The plain road takes them into its run while the writer
    // would write them exactly as they stand: a delta time in its shortest
    // form, what the writer's pending delta would be (at most 2^24 - 1,
    // before the run's tick), a status byte exactly where the writer's
    // running status puts one. The quiet road hands each on. Either stops
    // before an event whose start leaves the positions from low on, span of
    // them, where the loop has a percentage to tell. The reader's state moves
    // on as the event loop would move it. Returns whether it took any.
    static bool channelrun(R& r, int32_t end, uint32_t low, uint32_t span, readerinline::PlainRun& run)
    {
        MidiReader& m = r;
        int32_t pos = m.readpos_;
        if (m.writing_ || pos < m.bufpos_ || static_cast<uint32_t>(pos - m.bufpos_) + 8 > m.buflen_)
            return false;
        if constexpr (kPlain) {
            const uint16_t raw = RM_RAWNOTES | RM_RAWPOLYPRESSURE | RM_RAWCONTROL | RM_RAWPROGRAM |
                                 RM_RAWCHANNELPRESSURE | RM_RAWPITCHBEND;
            if (run.length == 0 && ((m.readmode & raw) != raw || !r.plainevents(run.before, run.status)))
                return false;
        } else {
            if (!r.quietevents())
                return false;
            run.before = UINT32_MAX;
        }
        // The state the loop below moves, kept out of the reader meanwhile.
        const uint8_t* const window = m.buf_;
        const int32_t base = m.bufpos_;
        const int32_t last = m.bufpos_ + m.buflen_ - 8;
        const int32_t stop = end < last + 1 ? end : last + 1;
        uint32_t ticks = m.abstime_;
        const uint32_t fromticks = ticks;
        int16_t status = run.status;
        int16_t running = m.laststatus_;
        const bool clocked = m.msdivisor_ != 0;
        // The clock's step without a word: its tempo set up, a delta it
        // surely calls no pause.
        const bool calm = m.usperbeat_ == m.clocktempo_ && m.msdivisor_ == m.clockdivisor_;
        const uint32_t largest = kPlain ? 0xFFFFFF : midiformat::kLargeDelta - 1;
        const uint32_t most = calm ? (m.clockcalm_ < largest ? m.clockcalm_ : largest) : (clocked ? 0 : largest);
        const bool keeps = runningstatus != 0;
        const int32_t from = pos;
        int32_t at = pos;
        while (pos < stop && static_cast<uint32_t>(pos) - low < span) {
            const uint8_t* p = window + (pos - base);
            uint32_t delta = p[0];
            int32_t size = 1;
            if (delta >= 0x80) {
                if (kPlain && delta == 0x80)
                    break;
                const midiformat::Varlen v = midiformat::decodevarlen(p, 4);
                if (kPlain && !v.ended)
                    break;
                delta = v.value;
                size = v.size;
            }
            if (delta > most || static_cast<uint64_t>(ticks) + delta >= run.before ||
                ticks + delta - fromticks >= 0x80000000u)
                break;
            int16_t code = p[size];
            if (code >= 0x80) {
                if (code >= 0xF0 || (kPlain && keeps && code == status && code <= 0x9F))
                    break;
                ++size;
            } else {
                code = running;
                if (code < 0x80 || (kPlain && !(keeps && code == status && code <= 0x9F)))
                    break;
            }
            const uint16_t count = readerinline::channelkind(code).count;
            const uint8_t* data = p + size;
            if ((data[0] | (count > 1 ? data[1] : 0)) & 0x80 || pos + size + count > end)
                break;
            at = pos;
            ticks += delta;
            if constexpr (kQuiet)
                r.quiet(code, data, ticks);
            status = code;
            running = code;
            pos += size + count;
        }
        if (pos == from)
            return false;
        if constexpr (kPlain) {
            if (run.length == 0)
                run.from = window + (from - base);
            run.length += pos - from;
            run.status = status;
        }
        const midiformat::Varlen v = midiformat::decodevarlen(window + (at - base), 4);
        m.varlenbytes_ = v.size;
        m.lookpos_ = at + v.size;
        m.eventpos_ = at + v.size;
        m.abstime_ = ticks;
        // The clock's steps add up to one step over their sum: each carries
        // its remainder on, and the sum of the ticks, below 2^31, times a
        // remainder below 2^32 fits 64 bits.
        const uint32_t ticked = ticks - fromticks;
        if (ticked != 0 && clocked) {
            const uint64_t parts = static_cast<uint64_t>(m.msrest_) + static_cast<uint64_t>(ticked) * m.clockr_;
            m.mstime_ += m.clockq_ * ticked + static_cast<uint32_t>(parts / m.msdivisor_);
            m.msrest_ = static_cast<uint32_t>(parts % m.msdivisor_);
        }
        m.laststatus_ = running;
        m.readpos_ = pos;
        return true;
    }

    static void handplain(R& r, readerinline::PlainRun& run)
    {
        r.plaincopy(run.from, run.length, run.status);
        run.length = 0;
    }

    // Decodes and delivers the channel message at p, the read position, if
    // there is one there.
    static bool readchannelat(R& r, const uint8_t* p)
    {
        MidiReader& m = r;
        const midiformat::Status s = midiformat::resolvestatus(p[0], m.laststatus_);
        if (s.status < 0x80 || s.status >= 0xF0)
            return false;
        const uint8_t* data = p + s.size;
        const uint16_t count = readerinline::channelkind(s.status).count;
        m.readpos_ += s.size + count;
        readchannel(r, s.status, data, count);
        return true;
    }

    static void readchannel(R& r, int16_t status, const uint8_t* data, uint16_t count)
    {
        const int16_t d0 = data[0];
        const int16_t d1 = count > 1 ? data[1] : 0;
        // Well-formed data bytes are below 0x80: one test passes them all, and
        // the rest take a way of their own, which keeps this one short.
        if ((d0 | d1) & 0x80) {
            static_cast<MidiReader&>(r).checkchannel(status, data, count);
            return;
        }
        deliverchannel(r, status, data, count);
    }

    // Delivers a channel message through its raw or decoded operation.
    static void deliverchannel(R& r, int16_t status, const uint8_t* data, uint16_t count)
    {
        MidiReader& m = r;
        const int16_t channel = status & 0x0F;
        const int16_t kind = status & 0xF0;
        const int16_t d0 = data[0];
        const int16_t d1 = count > 1 ? data[1] : 0;
        m.laststatus_ = status;
        if (m.readmode & readerinline::channelkind(status).rawbit) {
            r.rawevent(status, static_cast<int16_t>(count), data);
            return;
        }
        switch (kind) {
        case 0x80:
            r.noteoff(channel, d0, d1);
            break;
        case 0x90:
            if (d1)
                r.noteon(channel, d0, d1);
            else
                r.noteoff(channel, d0, 0);
            break;
        case 0xA0:
            r.polyaftertouch(channel, d0, d1);
            break;
        case 0xB0:
            m.readcontrol(status, d0, d1);
            break;
        case 0xC0:
            r.program(channel, d0);
            break;
        case 0xD0:
            r.channelpressure(channel, d0);
            break;
        default:
            r.pitchbend(channel, static_cast<int16_t>(d0 + 128 * d1));
            break;
        }
    }
};

namespace readerinline {

// Reads the file exactly as reader.read() would, with the event loop compiled
// for the final class R: its operations are called directly. For a class
// that keeps the reader's own loop (it may replace read() itself with this).
template <class R>
int16_t readdirect(R& reader)
{
    static_assert(std::is_final_v<R>, "the direct road is for final classes");
    static_assert(!MidiReadLoop<R>::kOwnLoop, "the direct road runs the reader's own loop");
    return MidiReadLoop<R>::read(reader);
}

// Reads the tracks first to last as reader.readtracks() would, on the same
// direct road.
template <class R>
int16_t readtracksdirect(R& reader, int16_t first, int16_t last)
{
    static_assert(std::is_final_v<R>, "the direct road is for final classes");
    static_assert(!MidiReadLoop<R>::kOwnLoop, "the direct road runs the reader's own loop");
    return MidiReadLoop<R>::readtracks(reader, first, last);
}

}  // namespace readerinline

#endif
