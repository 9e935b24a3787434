// Bodies of the reader's private inline steps, the ones every event takes:
// the delta time's look and the channel message after it. Internal to the
// library and the project's own tool (a read loop of its own instantiates
// them); not installed.
#ifndef TAVRO_READERINLINE_H
#define TAVRO_READERINLINE_H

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

// A delta time has at most four bytes, and a channel message after it at
// most three: where the data holds eight, one look takes in both. When the
// look gave the window's own bytes, the event needs no second one.
inline uint32_t MidiReader::readdelta()
{
    if (avail(readpos_) < 8)
        return getvarlen();
    const uint8_t* p = peek(8);
    if (!p)
        return getvarlen();
    const midiformat::Varlen v = midiformat::decodevarlen(p, 4);
    varlenbytes_ = v.size;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(buf_);
    if (offset == static_cast<uintptr_t>(readpos_ - bufpos_))
        lookpos_ = readpos_ + v.size;
    readpos_ += v.size;
    return v.value;
}

inline bool MidiReader::readchannelat(const uint8_t* p)
{
    const midiformat::Status s = midiformat::resolvestatus(p[0], laststatus_);
    if (s.status < 0x80 || s.status >= 0xF0)
        return false;
    const uint8_t* data = p + s.size;
    const uint16_t count = readerinline::channelkind(s.status).count;
    readpos_ += s.size + count;
    readchannel(s.status, data, count);
    return true;
}

inline void MidiReader::readchannel(int16_t status, const uint8_t* data, uint16_t count)
{
    const int16_t d0 = data[0];
    const int16_t d1 = count > 1 ? data[1] : 0;
    // Well-formed data bytes are below 0x80: one test passes them all, and
    // the rest take a way of their own, which keeps this one short.
    if ((d0 | d1) & 0x80) {
        checkchannel(status, data, count);
        return;
    }
    deliverchannel(status, data, count);
}

inline void MidiReader::deliverchannel(int16_t status, const uint8_t* data, uint16_t count)
{
    const int16_t channel = status & 0x0F;
    const int16_t kind = status & 0xF0;
    const int16_t d0 = data[0];
    const int16_t d1 = count > 1 ? data[1] : 0;
    laststatus_ = status;
    if (readmode & readerinline::channelkind(status).rawbit) {
        rawevent(status, static_cast<int16_t>(count), data);
        return;
    }
    switch (kind) {
    case 0x80:
        noteoff(channel, d0, d1);
        break;
    case 0x90:
        if (d1)
            noteon(channel, d0, d1);
        else
            noteoff(channel, d0, 0);
        break;
    case 0xA0:
        polyaftertouch(channel, d0, d1);
        break;
    case 0xB0:
        readcontrol(status, d0, d1);
        break;
    case 0xC0:
        program(channel, d0);
        break;
    case 0xD0:
        channelpressure(channel, d0);
        break;
    default:
        pitchbend(channel, static_cast<int16_t>(d0 + 128 * d1));
        break;
    }
}

#endif
