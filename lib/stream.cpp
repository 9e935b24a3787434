// Windowed access by absolute position to a file or a memory block.
#include "tavro.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const uint16_t kWindow = 1024;
const int32_t kWholeFileLimit = 0x7FFF;
const size_t kFileBuffer = 32768;
// Writing in blocks: a large file takes a write per block rather than one
// per window, and the block still fits the window's 16-bit length.
const uint16_t kBlock = 32768;

// Measures a file opened for reading and leaves it at position 0. Returns 0
// and sets errno when it cannot be read by position: a directory, something
// that cannot seek (a pipe, a socket, a terminal), or a file too large for
// 32-bit positions.
int measure(FILE* fp, int32_t& length)
{
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    if (fseek(fp, 0, SEEK_END) != 0) {
        errno = ESPIPE;
        return 0;
    }
    long end = ftell(fp);
    if (end < 0 || fseek(fp, 0, SEEK_SET) != 0) {
        errno = ESPIPE;
        return 0;
    }
    if (end > INT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    length = static_cast<int32_t>(end);
    return 1;
}

}  // namespace

MidiStream::MidiStream(const char* name, FILE* fp, uint8_t mode)
    : filename_(nullptr), fp_(nullptr), buf_(nullptr), bufsize_(0), buflen_(0), bufpos_(0),
      writing_(false), smallbuf_(), ownbuf_(false), ownfile_(false), length_(0)
{
    init(name, fp, mode);
}

MidiStream::MidiStream(uint8_t* block, int32_t length, uint8_t own)
    : filename_(nullptr), fp_(nullptr), buf_(block), writing_(false), smallbuf_(),
      ownbuf_(own != 0), ownfile_(false)
{
    length_ = block ? length : 0;
    bufsize_ = static_cast<uint16_t>(length_);
    blocksize_ = bufsize_;
    buflen_ = bufsize_;
    bufpos_ = 0;
}

MidiStream::MidiStream(MidiBytes block, uint8_t mode)
    : filename_(nullptr), fp_(nullptr), buf_(nullptr), bufsize_(0), buflen_(0), bufpos_(0),
      writing_(false), smallbuf_(), ownbuf_(false), ownfile_(false), length_(0)
{
    init(block, mode);
}

MidiStream::~MidiStream()
{
    close();
}

int MidiStream::init(const char* name, FILE* fp, uint8_t mode)
{
    close();  // a stream initialised again lets go of what it held
    ownbuf_ = true;
    filename_ = name;
    buf_ = nullptr;
    bufsize_ = 0;
    buflen_ = 0;
    bufpos_ = 0;
    writing_ = false;
    blocks_ = false;
    ioerror_ = false;

    filepos_ = -1;
    out_ = nullptr;
    block_ = nullptr;
    if (fp) {
        fp_ = fp;
        ownfile_ = false;
    } else {
        ownfile_ = true;
        fp_ = name ? fopen(name, mode == SM_WRITE ? "wb" : "rb") : nullptr;
        // Reading: a stdio buffer larger than the window, since the window
        // moves often and the file should be asked for data rarely. Writing:
        // none, since the stream gathers blocks itself and each is to reach
        // the file when it is written back.
        if (fp_ && mode == SM_WRITE) {
            setvbuf(fp_, nullptr, _IONBF, 0);
            filepos_ = 0;
        } else if (fp_) {
            setvbuf(fp_, nullptr, _IOFBF, kFileBuffer);
        }
    }
    writing_ = (mode == SM_WRITE);

    length_ = 0;
    if (fp_ && mode != SM_WRITE) {
        if (measure(fp_, length_)) {
            filepos_ = 0;
        } else {
            int reason = errno;
            if (ownfile_)
                fclose(fp_);
            fp_ = nullptr;
            length_ = 0;
            errno = reason;
        }
    }

    if (mode == SM_READWHOLE && length_ >= 1 && length_ <= kWholeFileLimit) {
        bufsize_ = static_cast<uint16_t>(length_);
        buf_ = static_cast<uint8_t*>(malloc(bufsize_));
        if (buf_)
            fetch(0, bufsize_);
    }
    if (fp_ && !buf_) {
        bufsize_ = kWindow;
        buf_ = static_cast<uint8_t*>(malloc(kWindow));
    }
    if (!buf_) {
        bufsize_ = sizeof smallbuf_;
        buf_ = smallbuf_;
        ownbuf_ = false;
    }
    blocksize_ = bufsize_;
    if (writing_ && ownfile_)
        writeinblocks();
    return fp_ ? 1 : 0;
}

int MidiStream::init(MidiBytes block, uint8_t mode)
{
    // A block is read through a file over it, so that it takes the file's
    // road in every respect, and so that the handlers of large events get a
    // file to read them from. A block cannot be written; one the file cannot
    // be made over behaves as a file that cannot be opened.
    static uint8_t empty[1];
    FILE* fp = nullptr;
    if (block.length > static_cast<size_t>(INT32_MAX)) {
        errno = EOVERFLOW;
    } else if (mode == SM_WRITE || (!block.data && block.length > 0)) {
        errno = EINVAL;
    } else {
        // Opened for reading only: the block is never written through it.
        void* data = block.data ? const_cast<uint8_t*>(block.data) : empty;
        fp = fmemopen(data, block.length, "rb");
        // Unbuffered: the window is the only copy of the bytes.
        if (fp)
            setvbuf(fp, nullptr, _IONBF, 0);
    }
    if (!fp) {
        const int reason = errno;
        init(nullptr, nullptr, mode);
        errno = reason;
        return 0;
    }
    init(nullptr, fp, mode);
    if (!fp_) {
        fclose(fp);
        return 0;
    }
    ownfile_ = true;
    // Windows are copied from the block: the file's unbuffered reads would
    // take its bytes one at a time.
    block_ = block.data ? block.data : empty;
    return 1;
}

int MidiStream::init(MidiBytesOut& out)
{
    init(nullptr, nullptr, SM_WRITE);
    // A block from the start, as for a file the stream opens itself; the
    // window that fetches hand out stays the usual one.
    uint8_t* block = static_cast<uint8_t*>(malloc(kBlock));
    if (block) {
        if (ownbuf_)
            free(buf_);
        buf_ = block;
        ownbuf_ = true;
        bufsize_ = kWindow;
        blocksize_ = kBlock;
        blocks_ = true;
    }
    out_ = &out;
    filepos_ = 0;
    return 1;
}

int MidiStream::writeinblocks()
{
    if (!writing_ || !fp_ || !buf_)
        return 0;
    if (blocks_)
        return 1;
    uint8_t* block = static_cast<uint8_t*>(malloc(kBlock));
    if (!block)
        return 0;
    memcpy(block, buf_, buflen_);
    if (ownbuf_)
        free(buf_);
    buf_ = block;
    ownbuf_ = true;
    blocksize_ = kBlock;
    blocks_ = true;
    return 1;
}

uint8_t* MidiStream::fetchslow(int32_t pos, uint16_t count)
{
    if (pos < 0 || !buf_ || count > bufsize_)
        return nullptr;
    int64_t end = static_cast<int64_t>(pos) + count;
    int64_t windowend = static_cast<int64_t>(bufpos_) + buflen_;

    if (writing_) {
        if (pos > length_ || end > INT32_MAX)
            return nullptr;
        // The window grows up to a block; a position outside it, or one the
        // block has no room for, writes it back and starts a new one there.
        if (bufpos_ <= pos && pos <= windowend && end <= static_cast<int64_t>(bufpos_) + blocksize_) {
            if (end - bufpos_ > buflen_)
                buflen_ = static_cast<uint16_t>(end - bufpos_);
        } else {
            writeback();
            bufpos_ = pos;
            buflen_ = count;
        }
        if (end > length_)
            length_ = static_cast<int32_t>(end);
        return buf_ + (pos - bufpos_);
    }

    if (end > length_)
        return nullptr;
    if (block_ && (bufpos_ > pos || windowend < end)) {
        bufpos_ = pos;
        buflen_ = avail(pos);
        memcpy(buf_, block_ + pos, buflen_);
        return buf_;
    }
    if (fp_ && (bufpos_ > pos || windowend < end)) {
        const uint16_t want = avail(pos);
        // Where the new window begins inside the old one and the file stands
        // right behind it, the bytes already held move to the front and only
        // the rest is read, without a seek.
        uint16_t kept = 0;
        if (filepos_ == windowend && pos >= bufpos_ && pos < windowend) {
            kept = static_cast<uint16_t>(windowend - pos);
            memmove(buf_, buf_ + (pos - bufpos_), kept);
        }
        bufpos_ = pos;
        buflen_ = want;
        if (kept < want) {
            const int32_t from = pos + kept;
            if ((filepos_ != from && fseek(fp_, from, SEEK_SET) != 0) ||
                fread(buf_ + kept, want - kept, 1, fp_) != 1) {
                filepos_ = -1;
                buflen_ = 0;
                return nullptr;
            }
            filepos_ = from + (want - kept);
        }
        return buf_;
    }
    if (bufpos_ <= pos && end <= windowend)
        return buf_ + (pos - bufpos_);
    return nullptr;
}

void MidiStream::writefailed()
{
    // Once per stream: after the first failure every later write-back fails
    // the same way, and one message tells it.
    if (!ioerror_)
        error("write error (maybe disk full)");
    ioerror_ = true;
}

int MidiStream::writeback()
{
    if (!writing_ || buflen_ == 0)
        return 1;
    if (fp_) {
        if ((filepos_ != bufpos_ && fseek(fp_, bufpos_, SEEK_SET) != 0) ||
            fwrite(buf_, buflen_, 1, fp_) != 1) {
            filepos_ = -1;
            writefailed();
            return 0;
        }
        filepos_ = bufpos_ + buflen_;
    } else if (out_ && !writetomemory()) {
        writefailed();
        return 0;
    }
    buflen_ = 0;
    return 1;
}

int MidiStream::writetomemory()
{
    MidiBytesOut& out = *out_;
    const size_t end = static_cast<size_t>(bufpos_) + buflen_;
    if (end > out.capacity) {
        size_t capacity = out.capacity < 65536 ? 65536 : out.capacity;
        while (capacity < end)
            capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(realloc(out.data, capacity));
        if (!grown)
            return 0;
        out.data = grown;
        out.capacity = capacity;
    }
    // A window starts at most at the end written so far; a gap is zeros.
    if (static_cast<size_t>(bufpos_) > out.length)
        memset(out.data + out.length, 0, static_cast<size_t>(bufpos_) - out.length);
    memcpy(out.data + bufpos_, buf_, buflen_);
    if (end > out.length)
        out.length = end;
    return 1;
}

void MidiStream::flush()
{
    // A handle of the caller's that asked for blocks is flushed as well, so
    // that what stdio still holds of it fails here rather than unseen later.
    // A file of the stream's own has no stdio buffer.
    if (writeback() && blocks_ && !ownfile_ && fp_ && fflush(fp_) != 0)
        writefailed();
}

void MidiStream::close()
{
    flush();
    if (fp_ && ownfile_) {
        if (fclose(fp_) != 0 && writing_)
            writefailed();
        fp_ = nullptr;
    }
    if (buf_) {
        if (ownbuf_)
            free(buf_);
        buf_ = nullptr;
        buflen_ = 0;  // nothing can be fetched any more
    }
}

void MidiStream::error(const char* text)
{
    fprintf(stderr, "error: %s\n", text);
}

void MidiStream::warning(const char* text)
{
    fprintf(stderr, "warning: %s\n", text);
}

const char* MidiStream::version()
{
    return "tavro v1.15 (Apr 04 1999)";
}
