// The writer's event operations: each writes the pending delta, a status
// byte and the event's data into the open track chunk.
#include "assertion.h"
#include "fileblocks.h"
#include "midiformat.h"
#include "tavro.h"

#include <cstdio>

int16_t runningstatus = 1;

namespace {

using midiformat::kEndOfTrack;
using midiformat::kGmOn;
using midiformat::kGsExit;
using midiformat::kGsReset;
using midiformat::kXgOn;

// The byte at a file position, or -1; the file's position is left moved.
int readat(FILE* file, int64_t position)
{
    if (position < 0 || position > INT32_MAX || fseek(file, static_cast<long>(position), SEEK_SET) != 0)
        return -1;
    const int c = fgetc(file);
    return c == EOF ? -1 : c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Status byte

void MidiWriter::putstatus(int16_t status, int16_t firstdata)
{
    const int16_t code = status & 0xFF;
    TAVRO_ASSERT(code >= 0x80);
    if (!keepsrunning(code, firstdata))
        putbyte(code);
    laststatus_ = code;
}

// ---------------------------------------------------------------------------
// Channel messages

void MidiWriter::putchannel(int16_t kind, int16_t channel, uint16_t count, int16_t d0, int16_t d1)
{
    TAVRO_ASSERT(channel >= 0 && channel < 16);
    putdelta();
    putstatus(static_cast<int16_t>(kind + channel), d0);
    putbyte(d0);
    if (count > 1)
        putbyte(d1);
}

void MidiWriter::noteoff(int16_t channel, int16_t note, int16_t velocity)
{
    // Under a running note-on status, a note-on of velocity 0 needs no status.
    if (velocity == 0 && laststatus_ >= 0x90 && laststatus_ <= 0x9F)
        putchannel(0x90, channel, 2, note, 0);
    else
        putchannel(0x80, channel, 2, note, velocity);
}

void MidiWriter::noteon(int16_t channel, int16_t note, int16_t velocity)
{
    putchannel(0x90, channel, 2, note, velocity);
}

void MidiWriter::polyaftertouch(int16_t channel, int16_t note, int16_t pressure)
{
    putchannel(0xA0, channel, 2, note, pressure);
}

void MidiWriter::control(int16_t channel, int16_t controller, int16_t value)
{
    putchannel(0xB0, channel, 2, controller, value);
}

void MidiWriter::program(int16_t channel, int16_t program)
{
    putchannel(0xC0, channel, 1, program);
}

void MidiWriter::channelpressure(int16_t channel, int16_t pressure)
{
    putchannel(0xD0, channel, 1, pressure);
}

void MidiWriter::pitchbend(int16_t channel, int16_t value)
{
    putchannel(0xE0, channel, 2, value & 0x7F, (value >> 7) & 0x7F);
}

#define TAVRO_WRITE_CONTROLLER(name, number) \
    void MidiWriter::name(int16_t channel, int16_t value) { control(channel, number, value); }
TAVRO_CONTROLLERS(TAVRO_WRITE_CONTROLLER)
#undef TAVRO_WRITE_CONTROLLER

void MidiWriter::pitchbendrange(int16_t channel, int16_t semitones)
{
    // The first carries the pending delta; putdelta leaves 0 for the others.
    rpnmsb(channel, 0);
    rpnlsb(channel, 0);
    dataentry(channel, semitones);
}

// ---------------------------------------------------------------------------
// System common and real-time messages

void MidiWriter::songposition(int16_t position)
{
    putdelta();
    putstatus(0xF2, position & 0x7F);
    putbyte(position & 0x7F);
    putbyte((position >> 7) & 0x7F);
}

void MidiWriter::songselect(int16_t song)
{
    putdelta();
    putstatus(0xF3, song);
    putbyte(song);
}

void MidiWriter::tunerequest()
{
    putdelta();
    putstatus(0xF6);
}

void MidiWriter::timingclock()
{
    putdelta();
    putstatus(0xF8);
}

void MidiWriter::startsong()
{
    putdelta();
    putstatus(0xFA);
}

void MidiWriter::continuesong()
{
    putdelta();
    putstatus(0xFB);
}

void MidiWriter::stopsong()
{
    putdelta();
    putstatus(0xFC);
}

void MidiWriter::activesensing()
{
    putdelta();
    putstatus(0xFE);
}

// ---------------------------------------------------------------------------
// Meta events

void MidiWriter::meta(int16_t type, uint16_t length, const uint8_t* data)
{
    // An end of track cannot carry data, and a track has only one.
    if ((type & 0xFF) == kEndOfTrack) {
        endoftrack();
        return;
    }
    if (!data)
        length = 0;  // the length field must not claim bytes that are not written
    putdelta();
    putstatus(0xFF, type);
    putbyte(type);
    putvarlen(length);
    put(length, data);
}

void MidiWriter::text(int16_t type, uint16_t length, const uint8_t* data)
{
    meta(type, length, data);
}

void MidiWriter::largemeta(int16_t type, FILE* file, int32_t position, int32_t length)
{
    if ((type & 0xFF) == kEndOfTrack) {
        endoftrack();
        return;
    }
    // The length written counts what the source holds, not what it declared.
    const int32_t body = available(file, position, length);
    putdelta();
    putstatus(0xFF, type);
    putbyte(type);
    putvarlen(static_cast<uint32_t>(body));
    copyexactly(file, position, body);
}

void MidiWriter::sequencenumber(int16_t number)
{
    putdelta();
    putstatus(0xFF, 0x00);
    putbyte(0x00);
    putbyte(2);
    put16(static_cast<uint16_t>(number));
}

void MidiWriter::channelprefix(int16_t channel)
{
    const uint8_t data = static_cast<uint8_t>(channel);
    meta(0x20, 1, &data);
}

void MidiWriter::port(int16_t port)
{
    const uint8_t data = static_cast<uint8_t>(port);
    meta(0x21, 1, &data);
}

void MidiWriter::tempo(uint32_t usperbeat)
{
    putdelta();
    putstatus(0xFF, 0x51);
    putbyte(0x51);
    putbyte(3);
    put24(usperbeat & 0xFFFFFF);
}

void MidiWriter::smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second,
                             int16_t frame, int16_t subframe)
{
    putdelta();
    putstatus(0xFF, 0x54);
    putbyte(0x54);
    putbyte(5);
    putbyte(static_cast<int16_t>((rate & 0x07) << 5 | (hour & 0x1F)));
    putbyte(minute);
    putbyte(second);
    putbyte(frame);
    putbyte(subframe);
}

void MidiWriter::timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds)
{
    int16_t log2denom = 2;  // what a denominator that is no power of two up to 256 gets
    for (int16_t e = 0; e <= 8; ++e) {
        if (denom == (1 << e)) {
            log2denom = e;
            break;
        }
    }
    putdelta();
    putstatus(0xFF, 0x58);
    putbyte(0x58);
    putbyte(4);
    putbyte(numerator);
    putbyte(log2denom);
    putbyte(clocks);
    putbyte(notated32nds);
}

void MidiWriter::keysig(int16_t sharpsflats, int16_t minor)
{
    putdelta();
    putstatus(0xFF, 0x59);
    putbyte(0x59);
    putbyte(2);
    putbyte(sharpsflats);
    putbyte(minor);
}

// ---------------------------------------------------------------------------
// System exclusive

uint32_t MidiWriter::sysexlength(uint32_t length, const uint8_t* data)
{
    if (!data)
        return 0;
    uint32_t n = 0;
    if (length == 0) {
        while (data[n] != 0xF7)
            ++n;
        return n + 1;
    }
    while (n < length) {
        if (data[n++] == 0xF7)
            break;
    }
    return n;
}

void MidiWriter::sysex(int16_t length, const uint8_t* data, bool body)
{
    putdelta();
    uint32_t count = static_cast<uint16_t>(length);
    const bool searched = count == 0;
    if (!body && data && data[0] == 0xF0) {
        ++data;
        if (count > 0)
            --count;
    }
    putstatus(0xF0);
    // A length that shrank to 0 by the dropped F0 means an empty body, not
    // a search for the F7.
    const uint32_t size = searched ? sysexlength(0, data) : (count ? sysexlength(count, data) : 0);
    const bool append = size == 0 || data[size - 1] != 0xF7;
    putvarlen(size + (append ? 1 : 0));
    put(static_cast<uint16_t>(size), data);
    if (append)
        putbyte(0xF7);
}

uint32_t MidiWriter::filesysexlength(FILE* file, int32_t position, int32_t length)
{
    // Only the bytes that exist are measured, so that the length written
    // never claims more than is copied.
    const int32_t exists = available(file, position, length);
    if (exists <= 0 || fseek(file, position, SEEK_SET) != 0)
        return 0;
    // Up to and with the first F7, or all that exists.
    uint32_t measured = 0;
    fileblocks::read(file, exists, [&measured](const uint8_t* block, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (block[i] == 0xF7) {
                measured += static_cast<uint32_t>(i) + 1;
                return false;
            }
        }
        measured += static_cast<uint32_t>(size);
        return true;
    });
    return measured;
}

void MidiWriter::largesysex(FILE* file, int32_t position, int32_t length, bool wholebody)
{
    if (!file || position < 0)
        return;
    const long saved = ftell(file);
    const int first = readat(file, position);
    if (first >= 0) {
        putdelta();
        int64_t bodypos = position;
        int32_t bodylength = length > 0 ? length : 0;
        if (first == 0xF0 && !wholebody) {
            ++bodypos;
            if (bodylength > 0)
                --bodylength;
        }
        if (bodypos > INT32_MAX) {
            bodypos = INT32_MAX;
            bodylength = 0;
        }
        const int32_t start = static_cast<int32_t>(bodypos);
        putstatus(0xF0);
        const uint32_t body = filesysexlength(file, start, bodylength);
        const bool append = body == 0 || readat(file, bodypos + body - 1) != 0xF7;
        putvarlen(body + (append ? 1 : 0));
        copyexactly(file, start, static_cast<int32_t>(body));
        if (append)
            putbyte(0xF7);
    }
    if (saved >= 0)
        fseek(file, saved, SEEK_SET);
}

void MidiWriter::gmon() { sysex(0, kGmOn); }
void MidiWriter::xgon() { sysex(0, kXgOn); }
void MidiWriter::gsreset() { sysex(0, kGsReset); }
void MidiWriter::gsexit() { sysex(0, kGsExit); }

// ---------------------------------------------------------------------------
// Raw events

void MidiWriter::rawevent(int16_t status, uint16_t length, const uint8_t* data)
{
    // Channel messages, the bulk of every song: delta, status and data are
    // assembled straight in the window when it has room for all seven bytes
    // they can take, as put would append them.
    const int16_t code = status & 0xFF;
    if (code >= 0x80 && code < 0xF0 && data && length <= 2 && delta_ < 0x80 && buf_ &&
        pos_ == bufpos_ + buflen_ && buflen_ + 7 <= blocksize_ && pos_ <= INT32_MAX - 7) {
        uint8_t* const start = buf_ + buflen_;
        uint8_t* to = start;
        *to++ = static_cast<uint8_t>(delta_);
        delta_ = 0;
        if (!keepsrunning(code, length ? data[0] : 0))
            *to++ = static_cast<uint8_t>(code);
        laststatus_ = code;
        if (length > 0)
            *to++ = data[0];
        if (length > 1)
            *to++ = data[1];
        const uint16_t n = static_cast<uint16_t>(to - start);
        buflen_ = static_cast<uint16_t>(buflen_ + n);
        pos_ += n;
        if (pos_ > length_)
            length_ = pos_;
        return;
    }
    rawother(status, length, data);
}

// Out of line, so that the fast path above stays small.
[[gnu::noinline]] void MidiWriter::rawother(int16_t status, uint16_t length, const uint8_t* data)
{
    const int16_t code = status & 0xFF;
    if (code >= 0x80 && code < 0xF0 && data && length <= 2) {
        uint8_t bytes[7];
        int n = encodevarlen(delta_, bytes);
        delta_ = 0;
        if (!keepsrunning(code, length ? data[0] : 0))
            bytes[n++] = static_cast<uint8_t>(code);
        laststatus_ = code;
        if (length > 0)
            bytes[n++] = data[0];
        if (length > 1)
            bytes[n++] = data[1];
        put(static_cast<uint16_t>(n), bytes);
        return;
    }
    if (code == 0xF0) {
        sysex(static_cast<int16_t>(length), data);
        return;
    }
    // A raw end of track, with or without data that it cannot carry, writes
    // nothing: the track's one end of track comes from endoftrack or trackend.
    if (code == 0xFF && length >= 1 && data && data[0] == kEndOfTrack)
        return;
    if (!data)
        length = 0;
    putdelta();
    putstatus(status, length && data ? data[0] : 0);
    put(length, data);
}

void MidiWriter::rawlargeevent(int16_t status, FILE* file, int32_t position, int32_t length)
{
    const int16_t code = status & 0xFF;
    if (code == 0xF0) {
        largesysex(file, position, length);
        return;
    }
    if (code != 0xFF) {
        putdelta();
        // Only meta and sysex events outgrow the window; anything else keeps
        // its status byte, since the data behind it is not looked at.
        putstatus(status, 0x80);
        putfromfile(file, position, length);
        return;
    }
    // A meta event: the type and the declared length come with the data and
    // are written anew, so that the length agrees with the bytes that exist.
    if (!file || position < 0)
        return;
    const long saved = ftell(file);
    const int type = readat(file, position);
    uint8_t field[4];
    const size_t got = type >= 0 ? fread(field, 1, sizeof field, file) : 0;
    const midiformat::Varlen length_field = midiformat::decodevarlen(field, static_cast<uint32_t>(got));
    if (saved >= 0)
        fseek(file, saved, SEEK_SET);
    if (!length_field.whole() || type == kEndOfTrack)
        return;  // nothing to write, or an end of track, which comes from trackend
    const uint32_t declared = length_field.value;
    const int32_t head = 1 + length_field.size;
    const int64_t bodypos = static_cast<int64_t>(position) + head;
    const int64_t room = static_cast<int64_t>(length) - head;
    const int64_t want = room < static_cast<int64_t>(declared) ? room : declared;
    largemeta(static_cast<int16_t>(type), file,
              bodypos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bodypos),
              want > 0 ? static_cast<int32_t>(want) : 0);
}
