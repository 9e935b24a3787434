// The writer's frame: header and track chunks, the pending delta, and the
// byte-level writers the event encoder is built on.
#include "assertion.h"
#include "fileblocks.h"
#include "midiformat.h"
#include "tavro.h"

#include <cstring>

namespace {

using midiformat::kEndOfTrack;
using midiformat::kMThd;
using midiformat::kMTrk;

}  // namespace

// Writes the chunk structure of a MIDI file through put() at the position pos_. header() or
// startpart() comes first, then each trackstart() opens a chunk with a zero length that trackend()
// goes back to fill in. trackpos_ carries the state: -1 before either of the first two, 0 between
// tracks, otherwise the offset of the open track's chunk. Time waits in delta_ until putdelta()
// writes it out. finish() corrects the track count, ends an open track and closes the stream, once
// only.
MidiWriter::MidiWriter(const char* name, FILE* fp)
    : MidiStream(name, fp, SM_WRITE), trackpos_(-1), pos_(0), ntracks_(0), laststatus_(-1),
      eotwritten_(1), delta_(0), division_(0), scratch_()
{
}

MidiWriter::~MidiWriter()
{
    finish();
}

int MidiWriter::finish()
{
    if (!finished_) {
        finished_ = true;
        // The count sits at offset 10, behind the 8-byte chunk head and the 16-bit format. A part
        // has no header of its own to correct. The moved position does no harm, since trackend()
        // seeks to the end first.
        if (ntracks_ > 0 && !part_) {
            seek(10);
            put16(static_cast<uint16_t>(ntracks_));
        }
        if (trackpos_ > 0)
            trackend();
        close();
    }
    return ioerror() ? 0 : 1;
}

const char* MidiWriter::version()
{
    return MidiStream::version();
}

void MidiWriter::largepause(uint32_t delta)
{
    (void)delta;
    warning("generating unrealistic large pause");
}

void MidiWriter::header(int16_t format, int16_t ntracks, int16_t division)
{
    seek(0);
    put32(kMThd);
    put32(6);
    put16(static_cast<uint16_t>(format));
    put16(static_cast<uint16_t>(ntracks));
    division_ = division;
    put16(static_cast<uint16_t>(division));
    trackpos_ = 0;
}

void MidiWriter::startpart(int32_t start)
{
    TAVRO_ASSERT(start > 0 && trackpos_ < 0 && midilength() == 0);
    part_ = true;
    // As after a header of start bytes: the next trackstart() begins there.
    bufpos_ = start;
    // The length must cover the skipped bytes too, as seek() refuses a position beyond
    // midilength().
    length_ = start;
    pos_ = start;
    trackpos_ = 0;
}

void MidiWriter::addpart(int16_t tracks, int32_t length)
{
    // The limit is tested by subtraction, so that the check itself cannot overflow.
    TAVRO_ASSERT(tracks >= 0 && length >= 0 && trackpos_ == 0 && length <= INT32_MAX - midilength());
    flush();
    // The handle was written behind the stream's back.
    filemoved();
    // Compared before adding: with 32760 tracks and 10 more, 10 exceeds the 7 left and the count
    // stays at 32767.
    ntracks_ = static_cast<int16_t>(tracks > INT16_MAX - ntracks_ ? INT16_MAX : ntracks_ + tracks);
    length_ += length;
    pos_ = length_;
}

void MidiWriter::trackstart()
{
    if (trackpos_ > 0)
        trackend();
    eotwritten_ = 0;
    // A track starts without a running status, so none carries over from the track before.
    laststatus_ = -1;
    delta_ = 0;
    trackpos_ = midilength();
    seek(trackpos_);
    put32(kMTrk);
    // Holds the place of the length until trackend() knows it.
    put32(0);
    // The header field is 16 bits: past 32767 tracks it keeps the largest
    // count it can hold rather than turning negative.
    if (ntracks_ < INT16_MAX)
        ++ntracks_;
}

void MidiWriter::trackend()
{
    seek(midilength());
    if (!eotwritten_)
        endoftrack();
    if (trackpos_ <= 0)
        return;
    seek(trackpos_ + 4);
    // The length leaves out the chunk's own 8-byte head: a track at 14 in a file of 40 bytes gets
    // 18, written at offset 18.
    put32(static_cast<uint32_t>(midilength() - trackpos_ - 8));
    trackpos_ = 0;
}

void MidiWriter::endoftrack()
{
    if (eotwritten_)
        return;
    eotwritten_ = 1;
    // The pending time goes before the end event, so a pause at the end of the track is kept.
    putdelta();
    putstatus(0xFF, kEndOfTrack);
    putbyte(kEndOfTrack);
    putbyte(0);
}

void MidiWriter::putdelta()
{
    putvarlen(delta_);
    delta_ = 0;
}

void MidiWriter::canceldelta()
{
    delta_ = 0;
}

void MidiWriter::putbyte(int16_t byte)
{
    const uint8_t b = static_cast<uint8_t>(byte);
    put(1, &b);
}

void MidiWriter::put16(uint16_t value)
{
    scratch_[0] = static_cast<uint8_t>(value >> 8);
    scratch_[1] = static_cast<uint8_t>(value);
    put(2, scratch_);
}

void MidiWriter::put24(uint32_t value)
{
    scratch_[0] = static_cast<uint8_t>(value >> 16);
    scratch_[1] = static_cast<uint8_t>(value >> 8);
    scratch_[2] = static_cast<uint8_t>(value);
    put(3, scratch_);
}

void MidiWriter::put32(uint32_t value)
{
    scratch_[0] = static_cast<uint8_t>(value >> 24);
    scratch_[1] = static_cast<uint8_t>(value >> 16);
    scratch_[2] = static_cast<uint8_t>(value >> 8);
    scratch_[3] = static_cast<uint8_t>(value);
    put(4, scratch_);
}

// Writes one to four bytes to out, high group first, with the top bit set on each but the last.
// 200 splits into 0x48 and 1 and comes out as 0x81 0x48; 0 still gives one byte.
int MidiWriter::encodevarlen(uint32_t value, uint8_t* out)
{
    // Groups taken from the low end, at most four: a value of 2^28 or more
    // keeps its low 28 bits.
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

void MidiWriter::putvarlen(uint32_t value)
{
    put(static_cast<uint16_t>(encodevarlen(value, scratch_)), scratch_);
}

void MidiWriter::putslow(uint16_t count, const uint8_t* data)
{
    if (count == 0 || !data)
        return;
    uint16_t piece = avail(pos_);
    while (count != 0 && piece != 0) {
        if (count < piece)
            piece = count;
        uint8_t* p = fetch(pos_, piece);
        if (!p)
            return;
        memcpy(p, data, piece);
        data += piece;
        // pos_ moves only once a piece is copied, so if fetch() gives null it stands behind the
        // last byte stored.
        pos_ += piece;
        count = static_cast<uint16_t>(count - piece);
    }
}

// Takes events already encoded with their delta times, so no delta may be pending. laststatus is
// the running status they leave behind, for the event that follows them.
void MidiWriter::putevents(const uint8_t* data, int32_t length, int16_t laststatus)
{
    TAVRO_ASSERT(length >= 0 && delta_ == 0 && trackpos_ > 0);
    while (length > 0) {
        // put() counts in 16 bits: 70000 bytes go as 65535 and 4465.
        const uint16_t piece = static_cast<uint16_t>(length < 0xFFFF ? length : 0xFFFF);
        put(piece, data);
        data += piece;
        length -= piece;
    }
    laststatus_ = laststatus;
}

void MidiWriter::putfromfile(FILE* file, int32_t position, int32_t length)
{
    copyfromfile(file, position, length);
}

// Returns the number of bytes read, which may be less than length, and puts the file's position
// back if ftell() could tell it.
int32_t MidiWriter::copyfromfile(FILE* file, int32_t position, int32_t length)
{
    if (!file || length <= 0 || position < 0)
        return 0;
    const long saved = ftell(file);
    int32_t copied = 0;
    if (fseek(file, position, SEEK_SET) == 0) {
        copied = fileblocks::read(file, length, [this](const uint8_t* block, size_t size) {
            put(static_cast<uint16_t>(size), block);
            return true;
        });
    }
    if (saved >= 0)
        fseek(file, saved, SEEK_SET);
    return copied;
}

void MidiWriter::copyexactly(FILE* file, int32_t position, int32_t length)
{
    int32_t copied = copyfromfile(file, position, length);
    // A source that yields less than it was measured to hold (a read error,
    // a file shrinking meanwhile) is made up with zeros, so that the length
    // already written stays true and the chunk stays readable.
    static const uint8_t zeros[256] = {};
    // With 1000 of 1600 bytes copied, the zeros go out as 256, 256 and 88.
    while (copied < length) {
        const int32_t left = length - copied;
        const uint16_t n = static_cast<uint16_t>(left < 256 ? left : 256);
        put(n, zeros);
        copied += n;
    }
}

int32_t MidiWriter::available(FILE* file, int32_t position, int32_t length)
{
    if (!file || position < 0 || length <= 0)
        return 0;
    const long saved = ftell(file);
    long end = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        end = ftell(file);
    if (saved >= 0)
        fseek(file, saved, SEEK_SET);
    // Also catches a failed seek or ftell(), which leaves end at -1, below any position accepted
    // here.
    if (end <= position)
        return 0;
    const long left = end - position;
    return left < length ? static_cast<int32_t>(left) : length;
}

void MidiWriter::seek(int32_t pos)
{
    // The end itself is allowed, as that is where appending starts.
    TAVRO_ASSERT(pos >= 0 && pos <= midilength());
    pos_ = pos;
}
