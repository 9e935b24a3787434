// The reader's frame: header and track chunks, the event loop, the primitives.
#include "tavro.h"

#include "midiformat.h"
#include "readerinline.h"

using midiformat::kMThd;
using midiformat::kMTrk;

// Reads a MIDI file's header and tracks and supplies the number primitives the event loop builds
// on. Opening clears the parse state before the stream is set up; readheader() then decodes the
// header and leaves the position behind it, where MidiReadLoop takes up the tracks in sequence.
// All of them share readpos_, and fixed-size numbers come through getbytes(), which moves it only
// on success. Data that ends early sets failed_, which makes the loop give up.
MidiReader::MidiReader(const char* name, FILE* fp, uint8_t mode) : MidiStream()
{
    readmode = 0;
    init(name, fp, mode);
}

MidiReader::MidiReader(MidiBytes block, uint8_t mode) : MidiStream()
{
    // Set here and not in reset(), so a later init() keeps the read mode.
    readmode = 0;
    init(block, mode);
}

MidiReader::~MidiReader() = default;

int MidiReader::init(const char* name, FILE* fp, uint8_t mode)
{
    reset();
    return MidiStream::init(name, fp, mode);
}

int MidiReader::init(MidiBytes block, uint8_t mode)
{
    reset();
    return MidiStream::init(block, mode);
}

void MidiReader::reset()
{
    format_ = 0;
    ntracks_ = 0;
    unitsperbeat_ = 0;
    curtrack_ = 0;
    trackchannel_ = -1;
    abstime_ = 0;
    mstime_ = 0;
    msrest_ = 0;
    msdivisor_ = 0;
    usperbeat_ = 0;
    chunklen_ = 0;
    trackdone_ = false;
    failed_ = false;
    chunkstart_ = 0;
    eventpos_ = 0;
    readpos_ = 0;
}

const char* MidiReader::version()
{
    return MidiStream::version();
}

// Narrows a 64-bit sum to a position by clamping. A chunk length of 0xFFFFFFFF thus leads to
// INT32_MAX, past the data, where a wrapped negative value would be ignored by seek().
int32_t MidiReader::position(int64_t pos)
{
    if (pos < 0)
        return 0;
    return pos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos);
}

int16_t MidiReader::read()
{
    return MidiReadLoop<MidiReader>::read(*this);
}

int16_t MidiReader::readheader()
{
    failed_ = false;
    if (!file())
        return 0;
    if (findheader() < 0 || get32() != kMThd) {
        error("missing midi header MThd");
        return 0;
    }
    chunklen_ = get32();
    chunkstart_ = readpos_ - 8;
    if (chunklen_ < 6) {
        error("illegal midi header");
        return 0;
    }
    // Values from 0x8000 up turn negative in the cast, hence the test on both sides.
    format_ = static_cast<int16_t>(get16());
    if (format_ < 0 || format_ > 2) {
        error("invalid midi version");
        return 0;
    }
    ntracks_ = static_cast<int16_t>(get16());
    unitsperbeat_ = static_cast<int16_t>(get16());
    msdivisor_ = static_cast<uint32_t>(static_cast<int32_t>(unitsperbeat_) * 1000);
    usperbeat_ = 500000;
    if (format_ == 0 && ntracks_ > 1)
        warning("wrong midi type");
    header(format_, ntracks_, unitsperbeat_);
    // Skips header bytes beyond the three fields: a header at 0 with length 10 puts the first
    // track at 0 + 10 + 8 = 18.
    seek(position(static_cast<int64_t>(chunkstart_) + chunklen_ + 8));
    if (failed_)
        return 0;
    chunkstart_ = 0;
    return 1;
}

int32_t MidiReader::findheader()
{
    int32_t i = 0;
    while (i < 1024 && i < midilength()) {
        seek(i);
        uint16_t n = avail(i);
        const uint8_t* p = peek(n);
        if (!p)
            break;
        // Each look tests all but its last three positions, and the next look starts at those, so
        // a tag across the border is found. After 1024 bytes i has grown by 1021.
        for (int32_t k = 0; k + 4 <= n; ++k, ++i) {
            if (p[k] == 'M' && p[k + 1] == 'T' && p[k + 2] == 'h' && p[k + 3] == 'd') {
                seek(i);
                return i;
            }
        }
        // With fewer than four bytes the loop above does not advance i, and the search would never
        // end.
        if (n < 4 || midilength() - i < 4)
            break;
    }
    seek(0);
    return -1;
}

// The track read is the one at the current position; trackno is only handed on to trackstart() and
// trackend().
int16_t MidiReader::readtrack(int16_t trackno)
{
    return MidiReadLoop<MidiReader>::readtrack(*this, trackno);
}

int16_t MidiReader::readtracks(int16_t first, int16_t last)
{
    return MidiReadLoop<MidiReader>::readtracks(*this, first, last);
}

// Counts tracks from 1 and leaves the position on the tag of track n, ready for readtrack(), which
// checks that tag itself. The header is decoded again without calling header().
int32_t MidiReader::gototrack(int16_t n)
{
    if (n <= 0)
        return -1;
    if (findheader() < 0 || get32() != kMThd)
        return -1;
    uint32_t length = get32();
    format_ = static_cast<int16_t>(get16());
    ntracks_ = static_cast<int16_t>(get16());
    unitsperbeat_ = static_cast<int16_t>(get16());
    msdivisor_ = static_cast<uint32_t>(static_cast<int32_t>(unitsperbeat_) * 1000);
    usperbeat_ = 500000;
    // The three fields already took 6 bytes of the chunk's length.
    seek(position(static_cast<int64_t>(readpos_) + length - 6));
    if (ntracks_ < n)
        return -1;
    for (int32_t track = 1; track < n; ++track) {
        curtrack_ = static_cast<int16_t>(track);
        if (get32() != kMTrk)
            return -1;
        uint32_t chunk = get32();
        seek(position(static_cast<int64_t>(readpos_) + chunk));
    }
    curtrack_ = n;
    eventpos_ = readpos_;
    return readpos_;
}

void MidiReader::seek(int32_t pos)
{
    if (pos >= 0)
        readpos_ = pos;
}

// Moves by the whole count or not at all; scanchannel() relies on the 0 to stop.
int16_t MidiReader::skip(int32_t count)
{
    if (count < 0)
        return 0;
    if (static_cast<int64_t>(readpos_) + count <= midilength()) {
        readpos_ += count;
        return 1;
    }
    return 0;
}

const uint8_t* MidiReader::getbytes(uint16_t count)
{
    const uint8_t* p = peek(count);
    if (p) {
        readpos_ += count;
        return p;
    }
    // scanchannel() sets quiet_ while it looks ahead, so running out of data there neither reports
    // nor marks the read as failed.
    if (quiet_)
        return nullptr;
    if (bufsize() == 0) {
        error("out of memory");
    } else if (bufsize() < count) {
        // An oversized request leaves failed_ alone, so reading can go on after it.
        warning("midi event larger than internal bufsize ignored");
    } else if (count > 0) {
        error("unexpected end of file");
        trackdone_ = true;
        failed_ = true;
    }
    return nullptr;
}

int16_t MidiReader::getbyte()
{
    const uint8_t* p = getbytes(1);
    return p ? *p : -1;
}

// Missing data also gives 0, so only failed_ tells it from a real zero. The high byte comes first:
// 01 E0 is 480.
uint16_t MidiReader::get16()
{
    const uint8_t* p = getbytes(2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t MidiReader::get24()
{
    const uint8_t* p = getbytes(3);
    return p ? (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) : 0;
}

uint32_t MidiReader::get32()
{
    const uint8_t* p = getbytes(4);
    return p ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) : 0;
}

uint32_t MidiReader::getvarlen()
{
    // The number's bytes as far as the data holds them, at most four.
    const uint16_t at = avail(readpos_);
    // Near the end fewer than four bytes may be left, and asking for four would fail although a
    // shorter number is complete.
    const uint16_t n = at < 4 ? at : 4;
    const uint8_t* p = n ? peek(n) : nullptr;
    const midiformat::Varlen v = p ? midiformat::decodevarlen(p, n) : midiformat::Varlen{0, 0, false};
    readpos_ += v.size;
    varlenbytes_ = v.size;
    if (v.whole())
        return v.value;
    // The data ends inside the number: the byte missing is reported as
    // missing, and so is the number.
    getbyte();
    if (!quiet_) {
        error("unexpected end of file");
        failed_ = true;
    }
    return 0;
}
