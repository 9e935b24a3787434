// Decodes one event of a track and delivers it, raw or decoded as readmode says.
#include "tavro.h"

#include "midiformat.h"
#include "readerinline.h"

#include <cstdio>

namespace {

using midiformat::kGmOn;
using midiformat::kGsExit;
using midiformat::kGsReset;
using midiformat::kXgOn;

// Indexed by meta type minus 1, so the order must follow types 1 to 7: type 3 gives trackname.
const char* const kTextKinds[] = {"text", "copyright", "trackname", "instrument",
                                  "lyric", "marker", "cuepoint"};

uint16_t databytes(int16_t status)
{
    return readerinline::channelkind(status).count;
}

}  // namespace

// Tells whether a message body equals a known pattern. The pattern must end in F7, since the scan
// for its length stops at nothing else.
bool MidiReader::sysexmatch(const uint8_t* pattern, const uint8_t* data, int32_t length)
{
    // The data starts after the status byte, so a leading F0 in the pattern is passed over: F0 7E
    // 7F 09 01 F7 would be compared as five bytes.
    if (pattern[0] == 0xF0)
        ++pattern;
    int32_t patternlength = 1;
    while (pattern[patternlength - 1] != 0xF7)
        ++patternlength;
    // Equal lengths also keep the loop below from reading past the data.
    if (length != patternlength)
        return false;
    for (int32_t i = 0; i < patternlength; ++i) {
        // Any device number 0x10..0x1F matches the GS and XG bodies.
        bool device = (i == 1 && pattern[1] >= 0x10 && pattern[1] <= 0x1F);
        // Only the high half counts for a device number: against 0x10, 0x15 passes and 0x25 does
        // not.
        if (device ? (pattern[i] & 0xF0) != (data[i] & 0xF0) : pattern[i] != data[i])
            return false;
    }
    return true;
}

int32_t MidiReader::readevent(int32_t end)
{
    return MidiReadLoop<MidiReader>::readevent(*this, end);
}

// Returns the bytes used since eventpos_, which must be set before the call, or 0 when the event
// is cut off or illegal.
int32_t MidiReader::readother(int32_t end)
{
    // A look at three bytes, where the data holds them, for a channel message.
    if (avail(readpos_) >= 3) {
        // When readchannelat declines, the read position must be unmoved, as the code below starts
        // again on the same byte.
        const uint8_t* p = peek(3);
        if (p && MidiReadLoop<MidiReader>::readchannelat(*this, p))
            return readpos_ - eventpos_;
    }

    int16_t status;
    const uint8_t* next = peek(1);
    // Size 0 means running status: after 0x90, a 0x3C resolves to status 0x90 and stays unread as
    // the first data byte. With no byte to look at, size 1 leads to getbyte, which meets the end.
    const midiformat::Status s = next ? midiformat::resolvestatus(*next, laststatus_) : midiformat::Status{-1, 1};
    if (s.size == 0) {
        status = s.status;
    } else {
        status = getbyte();
        if (status < 0)
            return 0;
    }

    char message[64];
    if (status < 0x80) {
        snprintf(message, sizeof message, "illegal midi command %02X", status);
        error(message);
        return 0;
    }

    if (status < 0xF0) {
        const uint16_t count = databytes(status);
        const uint8_t* data = getbytes(count);
        if (!data)
            return 0;
        MidiReadLoop<MidiReader>::readchannel(*this, status, data, count);
        return readpos_ - eventpos_;
    }

    switch (status) {
    case 0xF0:
    case 0xF7:
        if (!readsysex(end))
            return 0;
        break;
    case 0xF2:
    case 0xF3: {
        const uint16_t count = midiformat::systemdatabytes(status);
        const uint8_t* data = getbytes(count);
        if (!data)
            return 0;
        // Song position arrives as two 7-bit halves, low one first: 0x10 0x02 gives 16 + 256 =
        // 272.
        if (readmode & RM_RAWSYSTEM)
            rawevent(status, static_cast<int16_t>(count), data);
        else if (status == 0xF2)
            songposition(static_cast<int16_t>(data[0] + 128 * data[1]));
        else
            songselect(data[0]);
        break;
    }
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
        // These messages are a status byte alone, so a raw handler gets length 0 and a null
        // pointer it must not read.
        if (readmode & RM_RAWSYSTEM) {
            rawevent(status, 0, nullptr);
            break;
        }
        switch (status) {
        case 0xF6: tunerequest(); break;
        case 0xF8: timingclock(); break;
        case 0xFA: startsong(); break;
        case 0xFB: continuesong(); break;
        case 0xFC: stopsong(); break;
        default: activesensing(); break;
        }
        break;
    case 0xFF:
        if (!readmeta(end))
            return 0;
        break;
    default:
        snprintf(message, sizeof message, "unexpected command byte %02X", status);
        error(message);
        return 0;
    }
    return readpos_ - eventpos_;
}

// Out of line, so that the usual channel path stays short.
[[gnu::noinline]] void MidiReader::checkchannel(int16_t status, const uint8_t* data, uint16_t count)
{
    // Bad values are warned about, but the event still goes out unchanged at the end. A message
    // with one data byte gets d1 = 0, so the tests on d1 stay quiet.
    const int16_t d0 = data[0];
    const int16_t d1 = count > 1 ? data[1] : 0;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        if (d0 >= 0x80)
            warning("invalid note value used");
        if (d1 >= 0x80)
            warning("invalid note velocity used");
        break;
    case 0xB0:
        if (d1 >= 0x80)
            warning("invalid control value used");
        break;
    case 0xC0:
        if (d0 >= 0x80)
            warning("invalid program used");
        break;
    default:
        break;
    }
    MidiReadLoop<MidiReader>::deliverchannel(*this, status, data, count);
}

void MidiReader::readcontrol(int16_t status, int16_t controller, int16_t value)
{
    const int16_t channel = status & 0x0F;
    if (readmode & RM_CONTROLGENERIC) {
        control(channel, controller, value);
        return;
    }
    if (controller == midiformat::rpnmsb) {
        // RPN 0 (pitch bend range) written out in full: 101 0, 100 0, 6 v,
        // the two following events with their own status and zero deltas.
        const uint8_t* p = value == 0 ? peek(8) : nullptr;
        // B0 65 00 followed by 00 B0 64 00 00 B0 06 02 becomes pitchbendrange(0, 2). Since peek
        // consumes nothing, a mismatch leaves the eight bytes to be read as events of their own.
        if (p && p[0] == 0 && p[1] == status && p[2] == midiformat::rpnlsb && p[3] == 0 &&
            p[4] == 0 && p[5] == status && p[6] == midiformat::dataentry) {
            const int16_t semitones = p[7];
            // Consumes both events so that they are not delivered again. They repeat the same
            // status, so running status still holds after them.
            getbytes(8);
            pitchbendrange(channel, semitones);
        } else {
            rpnmsb(channel, value);
        }
        return;
    }
    switch (controller) {
#define TAVRO_CONTROLLER_CASE(name, number) \
    case number:                            \
        name(channel, value);               \
        break;
        // An entry added to TAVRO_CONTROLLERS becomes a case here and needs a handler of that
        // name.
        TAVRO_CONTROLLERS(TAVRO_CONTROLLER_CASE)
#undef TAVRO_CONTROLLER_CASE
    default:
        control(channel, controller, value);
        break;
    }
}

// Reads the body after the status byte and returns 1, or 0 when no end is found within the track
// or the data cannot be had.
int32_t MidiReader::readsysex(int32_t end)
{
    const int32_t left = end > readpos_ ? end - readpos_ : 0;
    const int32_t length = sysexextent(left);
    if (length == 0) {
        error("end of sysex not found");
        return 0;
    }
    const int32_t bodypos = readpos_;
    if (length < avail(bodypos)) {
        const uint8_t* data = getbytes(static_cast<uint16_t>(length));
        if (!data)
            return 0;
        const int16_t n = static_cast<int16_t>(length);
        if (readmode & RM_SYSEXPLAIN) {
            if (readmode & RM_RAWSYSTEM)
                rawevent(0xF0, n, data);
            else
                sysex(n, data);
        } else if (sysexmatch(kGmOn, data, length)) {
            gmon();
        } else if (sysexmatch(kGsReset, data, length)) {
            gsreset();
        } else if (sysexmatch(kGsExit, data, length)) {
            gsexit();
        } else if (sysexmatch(kXgOn, data, length)) {
            xgon();
        } else {
            sysex(n, data);
        }
    } else {
        // The read position goes past the body before the handler runs, so bodypos has to be kept
        // for the handler.
        skip(length);
        if (readmode & RM_RAWSYSTEM)
            rawlargeevent(0xF0, file(), bodypos, length);
        else
            largesysex(file(), bodypos, length);
        // The handler may have moved the file's position.
        filemoved();
    }
    return 1;
}

// Reads type, length and data, and returns 1 once the event is delivered, or 0 when type, length
// or tempo bytes are missing.
int32_t MidiReader::readmeta(int32_t end)
{
    const int16_t type = getbyte();
    if (type < 0)
        return 0;
    uint32_t length = getvarlen();
    if (failed_)
        return 0;  // the length field was cut off: nothing to deliver
    int32_t datapos = readpos_;

    if (readmode & RM_RAWSYSTEM) {
        // Raw delivery starts at the type byte. For 51 03 07 A1 20 head is 2, so length grows from
        // 3 to 5 and datapos goes back by 2; their sum, used by the last seek, is unchanged.
        const int32_t head = 1 + varlenbytes_;
        length += head;
        datapos -= head;
        seek(datapos);
        if (length <= avail(datapos)) {
            const uint8_t* data = getbytes(static_cast<uint16_t>(length));
            rawevent(0xFF, static_cast<int16_t>(length), data);
        } else {
            rawlargeevent(0xFF, file(), datapos, static_cast<int32_t>(length));
            filemoved();
        }
    } else if ((readmode & RM_METAGENERIC) && type != midiformat::kEndOfTrack) {
        // End of track is kept out of this branch so that it can still reach endoftrack().
        if (length < avail(datapos)) {
            const uint8_t* data = getbytes(static_cast<uint16_t>(length));
            meta(type, static_cast<int16_t>(length), data);
        } else {
            largemeta(type, file(), datapos, static_cast<int32_t>(length));
            filemoved();
        }
    } else if (type == midiformat::kTempo && static_cast<int64_t>(datapos) + 3 > midilength()) {
        get24();  // reports the cut: a tempo without its three bytes is no tempo
        return 0;
    } else if (length > avail(datapos)) {
        largemeta(type, file(), datapos, static_cast<int32_t>(length));
        filemoved();
    } else {
        const int16_t n = static_cast<int16_t>(length);
        // Sequence number, channel prefix, port, SMPTE offset and the two signatures are decoded
        // only at their fixed length; at another length meta() gets the bytes as they are.
        switch (type) {
        case 0x00:
            if (n == 2)
                sequencenumber(static_cast<int16_t>(get16()));
            else
                meta(type, n, getbytes(n));
            break;
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
            text(type, n, kTextKinds[type - 1], getbytes(n));
            break;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
            text(type, n, nullptr, getbytes(n));
            break;
        case 0x20:
            if (n == 1)
                channelprefix(getbyte());
            else
                meta(type, n, getbytes(n));
            break;
        case 0x21:
            if (n == 1)
                port(getbyte());
            else
                meta(type, n, getbytes(n));
            break;
        case midiformat::kEndOfTrack:
            if (readpos_ < end) {
                char message[80];
                snprintf(message, sizeof message, "%ld bytes garbage at end of track %d",
                         static_cast<long>(end - readpos_), curtrack_);
                warning(message);
            }
            endoftrack();
            break;
        case midiformat::kTempo: {
            // Set before the handler runs, so that tempo() already sees it; addtimeslow notices
            // the change and calls setclock.
            usperbeat_ = get24();
            tempo(usperbeat_);
            break;
        }
        case 0x54:
            if (n == 5) {
                const uint8_t* d = getbytes(5);
                // The first byte holds both rate and hour: 0x61 gives rate 3 and hour 1.
                smpteoffset(d[0] >> 5, d[0] & 0x1F, d[1], d[2], d[3], d[4]);
            } else {
                meta(type, n, getbytes(n));
            }
            break;
        case 0x58:
            if (n == 4) {
                // Read in separate statements because C++ does not fix the order in which
                // arguments are evaluated.
                const int16_t nn = getbyte();
                const int16_t dd = getbyte();
                const int16_t cc = getbyte();
                const int16_t bb = getbyte();
                // 2 to a power above 14 does not fit the denominator.
                const int16_t denom = (dd >= 0 && dd <= 14) ? static_cast<int16_t>(1 << dd) : 0;
                // 06 03 18 08 arrives as timesig(6, 8, 24, 8).
                timesig(nn, denom, cc, bb);
            } else {
                meta(type, n, getbytes(n));
            }
            break;
        case 0x59:
            if (n == 2) {
                uint8_t bytes[2];
                bytes[0] = static_cast<uint8_t>(getbyte());
                bytes[1] = static_cast<uint8_t>(getbyte());
                // The bytes are signed: 0xFD means -3, three flats.
                const int16_t sf = static_cast<int8_t>(bytes[0]);
                const int16_t mi = static_cast<int8_t>(bytes[1]);
                if (sf >= -7 && sf <= 7 && mi >= 0 && mi <= 1)
                    keysig(sf, mi);
                else
                    meta(type, 2, bytes);
            } else {
                meta(type, n, getbytes(n));
            }
            break;
        default:
            meta(type, n, getbytes(n));
            break;
        }
    }
    // The event is delivered as declared, but data that ends inside it is a
    // cut song, not a complete one. An end of track carries nothing anyone
    // reads, so the song before it is whole.
    if (type != midiformat::kEndOfTrack && static_cast<int64_t>(datapos) + length > midilength()) {
        error("unexpected end of file");
        trackdone_ = true;
        failed_ = true;
    }
    // Moves to the declared end, however much the branches above have read. The sum is taken in 64
    // bits so that a large length cannot wrap it.
    seek(position(static_cast<int64_t>(datapos) + length));
    return 1;
}
