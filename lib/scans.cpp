// Look-aheads at a track that deliver nothing: the extent of a system
// exclusive body, and the one channel a track's channel messages use.
#include "tavro.h"

#include "assertion.h"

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
    uint32_t length = 0;
    int32_t fieldsize = 0;
    if (n >= 1 && p[0] < 0x80) {
        length = p[0];
        if (n >= length + 1 && p[length] == 0xF7) {
            getbytes(1);
            return static_cast<int32_t>(length);
        }
        fieldsize = 1;
    } else if (n >= 2 && p[0] >= 0x80 && p[1] < 0x80) {
        length = uint32_t(p[0] & 0x7F) << 7 | p[1];
        if (n >= length + 2 && p[length + 1] == 0xF7) {
            getbytes(2);
            return static_cast<int32_t>(length);
        }
        fieldsize = 2;
    } else if (n >= 3 && p[0] >= 0x80 && p[1] >= 0x80 && p[2] < 0x80) {
        length = uint32_t(p[0] & 0x7F) << 14 | uint32_t(p[1] & 0x7F) << 7 | p[2];
        fieldsize = 3;
    } else if (n >= 4 && p[0] >= 0x80 && p[1] >= 0x80 && p[2] >= 0x80 && p[3] < 0x80) {
        length = uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 |
                 uint32_t(p[2] & 0x7F) << 7 | p[3];
        fieldsize = 4;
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
        if (next && *next < 0x80 && last >= 0)
            status = last;
        else
            status = getbyte();

        if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) {
            channel = status & 0x0F;
            getbytes(2);
        } else if (status >= 0xC0 && status <= 0xDF) {
            channel = status & 0x0F;
            getbyte();
        } else if (status == 0xF0) {
            const int32_t body = sysexextent(scanend > readpos_ ? scanend - readpos_ : 0);
            if (body == 0 || !skip(body))
                break;
        } else if (status == 0xF2) {
            getbytes(2);
        } else if (status == 0xF3) {
            getbyte();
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
