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
