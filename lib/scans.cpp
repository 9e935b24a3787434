// Look-aheads at a track that deliver nothing: the extent of a system
// exclusive body, and the one channel a track's channel messages use.
#include "tavro.h"

#include "assertion.h"
#include "midiformat.h"

int32_t MidiReader::sysexextent(int32_t count)
{
    if (count < 0)
        count = 0;
    const int32_t start = readpos_;
    uint16_t n = avail(start);
    if (count < n)
        n = static_cast<uint16_t>(count);
    const uint8_t* p = peek(n);
    if (!p)
        return 0;

    // The length field, from the bytes at hand only. A body is trusted when
    // it really ends with F7 where the field says; otherwise it is searched.
    const midiformat::Varlen field = midiformat::decodevarlen(p, n);
    const uint32_t length = field.ended ? field.value : 0;
    const int32_t fieldsize = field.ended ? field.size : 0;
    // A field of one or two bytes whose body ends with F7 in the bytes at
    // hand needs no second look.
    if (fieldsize > 0 && fieldsize <= 2 && n >= length + fieldsize && p[length + fieldsize - 1] == 0xF7) {
        getbytes(static_cast<uint16_t>(fieldsize));
        return static_cast<int32_t>(length);
    }

    if (fieldsize > 0 && length <= static_cast<uint32_t>(count)) {
        const int32_t bodystart = start + fieldsize;
        seek(position(static_cast<int64_t>(bodystart) + length - 1));
        const uint8_t* last = peek(1);
        if (last && *last == 0xF7) {
            seek(bodystart);
            return static_cast<int32_t>(length);
        }
    }

    seek(start);
    for (int32_t taken = 0; taken < count;) {
        const uint8_t* b = getbytes(1);
        if (!b)
            break;
        ++taken;
        if (*b == 0xF7) {
            seek(start);
            return taken;
        }
    }
    seek(start);
    return 0;
}

int16_t MidiReader::scanchannel(uint32_t length)
{
    if (readmode & RM_SKIPEVENTS)
        return -1;
    uint32_t n = avail(readpos_);
    if (length < n)
        n = length;
    if (!peek(static_cast<uint16_t>(n)))
        return -1;

    const int32_t start = readpos_;
    const int32_t scanend = start + static_cast<int32_t>(n);
    int16_t result = -1;
    int16_t last = -1;
    quiet_ = true;
    while (readpos_ < scanend) {
        int16_t channel = -1;
        getvarlen();
        int16_t status;
        const uint8_t* next = peek(1);
        const midiformat::Status s = next ? midiformat::resolvestatus(*next, last) : midiformat::Status{-1, 1};
        if (s.size == 0)
            status = s.status;
        else
            status = getbyte();

        if (status >= 0x80 && status < 0xF0) {
            channel = status & 0x0F;
            getbytes(midiformat::channeldatabytes(status));
        } else if (status == 0xF0) {
            const int32_t body = sysexextent(scanend > readpos_ ? scanend - readpos_ : 0);
            if (body == 0 || !skip(body))
                break;
        } else if (status == 0xF2 || status == 0xF3) {
            getbytes(midiformat::systemdatabytes(status));
        } else if (status == 0xF6 || status == 0xF8 || status == 0xFA || status == 0xFB ||
                   status == 0xFC || status == 0xFE) {
        } else if (status == 0xFF) {
            getbyte();
            skip(static_cast<int32_t>(getvarlen()));
        } else {
            break;  // F7, an undefined status, a stray data byte or the end of the data
        }
        if (status < 0xF0)
            last = status;
        if (channel >= 0) {
            if (result == -1) {
                result = channel;
            } else if (channel != result) {
                result = -2;
                break;
            }
        }
    }
    quiet_ = false;
    seek(start);
    return result;
}

void MidiReader::settrackchannel(int16_t channel)
{
    TAVRO_ASSERT(channel >= -1 && channel <= 15);
    trackchannel_ = channel;
}
