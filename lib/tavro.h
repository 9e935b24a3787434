// tavro: a small library for reading, writing and copying Standard MIDI Files.
//
// MidiStream gives windowed access to a file or memory block; MidiReader walks
// a file and delivers each event through a virtual operation; MidiWriter
// encodes the same operations back into a file; MidiCopier joins the two;
// MidiMergeReader delivers the events of all tracks in one time order.
//
// Using it: derive from MidiReader (or MidiMergeReader), replace the event
// operations you want, set readmode in the constructor, call read(). The
// program examples/listevents.cpp shows a whole one.
//
// Conventions that hold throughout:
// - Results: operations that can fail return 1 for success and 0 for
//   failure. Nothing throws. Trouble is reported through the virtual error()
//   and warning(), whose defaults print "error: %s\n" and "warning: %s\n" on
//   standard error and change nothing else.
// - Stopping a read: setting the protected flag failed_ (typically in an
//   overridden error()) ends the read: once the running operation returns,
//   no further event is delivered, and read() returns 0, without trackend()
//   or endofread(). The reader sets failed_ itself where the data ends
//   inside an event.
// - Times are 32-bit counts of ticks; positions are 32-bit byte offsets from
//   the start of the file or block; a negative position is never valid.
// - Channels are 0 to 15 (a status byte's low four bits). Callers' broken
//   preconditions (a channel out of range, a write position past the end)
//   print "Assertion failed: ..." and abort, in every build type; no input
//   file can trigger one.
// - Threads: each object belongs to one thread at a time; objects of the
//   library share nothing, with two exceptions that are not thread-safe: the
//   switch runningstatus (read by every writer; change it only while no
//   writer runs) and the name functions at the end of this header (each
//   returns a buffer of its own that the next call overwrites).
#ifndef TAVRO_H
#define TAVRO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Stream open modes. Only 2 writes and only 1 loads whole; any other value
// reads like SM_READ.
enum : uint8_t {
    // Read through a window of 1024 bytes that moves with the reads.
    SM_READ = 0,
    // As SM_READ, but a file of 1 to 32767 bytes is loaded whole at
    // construction, into a buffer of exactly its length.
    SM_READWHOLE = 1,
    // Create or truncate the named file ("wb") and write through the window.
    SM_WRITE = 2
};

// Bits of MidiReader::readmode, the reader's option word: each chooses raw or
// generic delivery for one class of event instead of the decoded operation.
// 0 (the copier's word) decodes everything.
enum : uint16_t {
    // Every control change through control(), none through bank(), volume()
    // and the other named controllers, and no pitchbendrange().
    RM_CONTROLGENERIC = 0x001,
    // Walk the chunks without decoding events: header(), trackstart() (with
    // channel -1) and trackend() only.
    RM_SKIPEVENTS = 0x002,
    // Every meta event but the end of track through meta() or largemeta(),
    // none through text(), tempo() and the other decoded ones.
    RM_METAGENERIC = 0x004,
    // System exclusive bodies through sysex() (or rawevent(), see
    // RM_RAWSYSTEM), not matched against gmon(), gsreset(), gsexit(), xgon().
    RM_SYSEXPLAIN = 0x008,
    // Channel messages of a kind through rawevent(status, count, data), with
    // their one or two data bytes: notes (on and off, a note-on of velocity
    // 0 included), polyphonic pressure, control changes, program changes,
    // channel pressure, pitch bend.
    RM_RAWNOTES = 0x010,
    RM_RAWPOLYPRESSURE = 0x020,
    RM_RAWCONTROL = 0x040,
    RM_RAWPROGRAM = 0x080,
    RM_RAWCHANNELPRESSURE = 0x100,
    RM_RAWPITCHBEND = 0x200,
    // System common and real-time messages through rawevent(status, count,
    // data); every meta event, end of track included, through rawevent(0xFF,
    // ...) with data from the type byte on (type, length field, data), or
    // rawlargeevent(0xFF, ...) likewise; a large system exclusive body
    // through rawlargeevent(0xF0, ...), and with RM_SYSEXPLAIN a small one
    // through rawevent(0xF0, length, body).
    RM_RAWSYSTEM = 0x400
};

// ---------------------------------------------------------------------------
// Byte stream

// A block of bytes to read from memory, of up to 2^31 - 1 bytes:
//   MidiReader reader(MidiBytes{data, length});
// The stream neither copies nor owns it: it must stay alive and unchanged
// while the stream lives. A block is read exactly as a file of the same
// bytes is, with the same window, callbacks and messages, the window filled
// from the block itself; file() is then a read-only FILE* over the block,
// which large events are handed. Where that
// FILE* cannot be made (no data, a length past 2^31 - 1, SM_WRITE), the stream
// behaves as over a file that cannot be opened: file() is none.
struct MidiBytes {
    const uint8_t* data;
    size_t length;
};

// A block of memory that a writer writes a file into, instead of a file:
//   MidiBytesOut copy;
//   MidiWriter writer(copy);
//   ... writer.finish() ...
//   then copy.data holds copy.length bytes, the whole file; free(copy.data).
// The block grows as the writer needs (malloc and realloc) and is the
// caller's: the writer never frees it. Memory that cannot be had is a write
// error, reported and seen in ioerror() as a full disk is. A file in memory
// is limited to 2^31 - 1 bytes, as every stream is.
struct MidiBytesOut {
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

// Random access by absolute position to the bytes of one file or block
// through a single buffer window; callers get pointers into the window, not
// copies. Construction never fails: a file that cannot be opened leaves
// file() none, midilength() 0 and errno set, and every fetch fails.
class MidiStream {
public:
    // The named file, opened as the mode says, or the handle fp when given
    // (the name then only names it). A handle given stays the caller's: the
    // stream neither closes it nor minds its position between its own
    // accesses; reading, it is measured from its start, so it must seek.
    MidiStream(const char* name = nullptr, FILE* fp = nullptr, uint8_t mode = SM_READ);
    // The block itself is the window (at most 65535 bytes: the length is
    // taken as 16 bits); own makes close() free it. For longer blocks and
    // for the reader classes, see MidiBytes.
    MidiStream(uint8_t* block, int32_t length, uint8_t own);
    explicit MidiStream(MidiBytes block, uint8_t mode = SM_READ);
    virtual ~MidiStream();
    virtual void error(const char* text);
    virtual void warning(const char* text);

    // Opens another file or block, letting go of what the stream held first.
    // 1 when the stream has a file (or block) to read or write, 0 otherwise.
    int init(const char* name, FILE* fp, uint8_t mode);
    int init(MidiBytes block, uint8_t mode = SM_READ);
    // Writes into memory (SM_WRITE), in blocks; always 1.
    int init(MidiBytesOut& out);
    const char* filename() const { return filename_; }
    // The file, the FILE* over a block, or none.
    FILE* file() const { return fp_; }
    // Reading: the data's length. Writing: one past the highest position
    // handed out so far.
    int32_t midilength() const { return length_; }
    uint16_t bufsize() const { return bufsize_; }
    // How many bytes a fetch at pos can deliver in one piece.
    uint16_t avail(int32_t pos) const
    {
        if (pos < 0)
            return 0;
        if (writing_)
            return pos <= length_ ? bufsize_ : 0;
        if (pos >= length_)
            return 0;
        const int32_t left = length_ - pos;
        return left < bufsize_ ? static_cast<uint16_t>(left) : bufsize_;
    }
    // A pointer to count bytes at pos inside the window, or none (past the
    // data, more than bufsize(), a failed load). Valid until the next fetch,
    // flush or close. Writing: the caller fills the bytes; positions up to
    // midilength() may be written, so no gap ever arises. Inline for the
    // common case of a read inside the window.
    uint8_t* fetch(int32_t pos, uint16_t count)
    {
        if (!writing_ && pos >= bufpos_ && static_cast<uint32_t>(pos - bufpos_) + count <= buflen_)
            return buf_ + (pos - bufpos_);
        return fetchslow(pos, count);
    }
    // Writing: the window's bytes reach the file when the window must move
    // and at flush() and close(); the first failed write-back reports
    // "write error (maybe disk full)" through error(), the later ones only
    // keep ioerror(). A file the stream opens itself
    // gathers them in blocks of up to 32 KiB first, so that a large file
    // takes few writes; a handle the caller passes in gets them each time
    // the window moves, unless writeinblocks() asks for blocks there too.
    void flush();
    // Flush, close a file the stream opened, free a buffer it allocated. May
    // run again; the destructor runs it.
    void close();
    // Writing to a handle the caller passed in: gathers the bytes in blocks
    // as for a file the stream opens itself, and lets flush() (and so
    // close() and a writer's finish()) also flush the handle's own buffer,
    // so that a failed write is known, reported through error() and seen in
    // ioerror() by the time they return. Call it before the first write.
    // Returns 1 when the stream writes in blocks, 0 when it cannot (not
    // writing, no file, no memory for the block: the window then stays).
    int writeinblocks();
    // 1 once a write-back, seek or close of the file has failed.
    int ioerror() const { return ioerror_; }
    // "tavro v1.15 (Apr 04 1999)".
    static const char* version();

protected:
    const char* filename_;
    FILE* fp_;
    uint8_t* buf_;
    uint16_t bufsize_;
    uint16_t buflen_;
    int32_t bufpos_;
    bool writing_;
    uint8_t smallbuf_[16];
    bool ownbuf_;
    bool ownfile_;
    int32_t length_;
    // Writing: how far the window may grow before its bytes are written:
    // bufsize_, or a block's size when the file is written in blocks.
    uint16_t blocksize_ = 0;
    bool blocks_ = false;
    bool ioerror_ = false;
    // Writing into memory: the block the windows are written back to.
    MidiBytesOut* out_ = nullptr;
    // Reading a block: its bytes, which windows are filled from.
    const uint8_t* block_ = nullptr;

    // The file's position may have been moved by someone other than the
    // stream: the next window load seeks. The reader calls it after every
    // large-event operation; a derived class that moves file() elsewhere
    // calls it too.
    void filemoved() { filepos_ = -1; }

private:
    // The library's own business: callers must not rely on any of it.

    // Where the file stands, as far as the stream moved it; -1 when unknown.
    // Saves the seeks of windows that follow each other.
    int64_t filepos_ = -1;

    void writefailed();
    // Writes the window's bytes at their place in out_; 1 on success.
    int writetomemory();
    // Writes the window's bytes at their place; 1 on success.
    int writeback();
    uint8_t* fetchslow(int32_t pos, uint16_t count);

    MidiStream(const MidiStream&) = delete;
    MidiStream& operator=(const MidiStream&) = delete;
};

// ---------------------------------------------------------------------------
// Reader

// Walks a Standard MIDI File and hands every event to a virtual operation.
//
// The order of a read(): header(format, ntracks, division); then for each
// declared track trackstart(track, length, channel), and for each event of
// the chunk percent() when the share of the data read has grown to another
// whole percent, time(delta), and the event's operation; then
// trackend(track). After the last track come percent(100) (when the data
// ends with it) and endofread(). error() and warning() come where the trouble
// is found. A delta time of 2^24 ticks or more, or a pause the clock finds
// unrealistic (an hour or more), goes to largepause() instead, and the
// track's remaining events are skipped.
//
// Data pointers given to an operation point into the stream's window: they
// are valid only until the operation returns. Copy what you keep.
//
// Events too large for the window (system exclusive and meta events from
// about a kilobyte on) come as file, position and length instead, to
// largesysex(), largemeta() or rawlargeevent(). Their handler may read the
// bytes through the file and may leave its position anywhere: the reader
// seeks again after it. It must not close the file or write to it.
class MidiReader : public MidiStream {
public:
    // The option word, RM_ bits; 0 by default. Set it before read().
    uint16_t readmode;

    MidiReader(const char* name = nullptr, FILE* fp = nullptr, uint8_t mode = SM_READ);
    explicit MidiReader(MidiBytes block, uint8_t mode = SM_READ);
    ~MidiReader() override;
    int init(const char* name, FILE* fp, uint8_t mode);
    int init(MidiBytes block, uint8_t mode = SM_READ);

    // Reading the file. read() delivers it all and returns 1 when every
    // declared track was read to its end, 0 when there is no file, the
    // header or a chunk tag is wrong, the data ends inside a track, or
    // failed_ was set. readheader(), readtrack() and readevent() are its
    // steps, for derived readers that walk the file their own way;
    // readevent returns the bytes the event took, 0 when it could not be
    // decoded.
    virtual int16_t read();
    virtual int16_t readheader();
    virtual int16_t readtrack(int16_t trackno);
    virtual int32_t readevent(int32_t end);
    // The tracks first to last, whose chunks follow each other from the read
    // position, read as read() reads them (trackstart(), the events and
    // trackend() of each, track() telling which), without the header before
    // them or percent(100) and endofread() after: for a reader that reads a
    // part of a file. failed_ is cleared first; 1 when every one of them was
    // read to its end, 0 where read() would fail.
    int16_t readtracks(int16_t first, int16_t last);
    // Ends the reading of the present track, as an unrealistic pause does:
    // once the running operation returns, the track's next events are
    // skipped (called from time(), the event the delta leads to still comes)
    // and the read goes on with trackend() and the next track. In a merged
    // read the tracks are one stream: each track due at the present time
    // delivers at most one more event, then read() ends as after the last.
    void leavetrack() { trackdone_ = true; }

    // Event operations; the defaults do nothing unless stated.

    // division as stored: ticks a beat, or negative for a time-code division
    // (the high byte minus the frames a second, the low byte ticks a frame).
    virtual void header(int16_t format, int16_t ntracks, int16_t division);
    // length of the chunk's data; channel the one channel of all its channel
    // messages as far as the first window of the track shows, -1 for none
    // (and always with RM_SKIPEVENTS), -2 for more than one.
    virtual void trackstart(int16_t track, int32_t length, int16_t channel);
    virtual void trackend(int16_t track);
    // The delta time before the next event, before abstime() moves on.
    virtual void time(uint32_t delta);
    // An event as it stands: status, then length data bytes (see the RM_ bits).
    virtual void rawevent(int16_t status, int16_t length, const uint8_t* data);
    // A raw event too large for the window: length bytes at filepos of file,
    // for a meta event from its type byte on, for a sysex its body.
    virtual void rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length);
    // A meta event without an operation of its own: type and data.
    virtual void meta(int16_t type, int16_t length, const uint8_t* data);
    // A meta event too large for the window: its data at filepos, as long as
    // the event declares (which may reach past the data: the read then fails).
    virtual void largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length);
    // Meta events 1 to 15; kind names types 1 to 7 ("text", "copyright",
    // "trackname", "instrument", "lyric", "marker", "cuepoint"), none above.
    virtual void text(int16_t type, int16_t length, const char* kind, const uint8_t* data);
    virtual void endoftrack();
    virtual void channelprefix(int16_t channel);
    virtual void port(int16_t port);
    virtual void sequencenumber(int16_t number);
    virtual void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second,
                             int16_t frame, int16_t subframe);
    virtual void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds);
    virtual void tempo(uint32_t usperbeat);
    virtual void keysig(int16_t sharpsflats, int16_t minor);
    virtual void program(int16_t channel, int16_t program);
    virtual void control(int16_t channel, int16_t controller, int16_t value);
    // These forward to control() with their controller number.
    virtual void bank(int16_t channel, int16_t value);
    virtual void modulation(int16_t channel, int16_t value);
    virtual void breath(int16_t channel, int16_t value);
    virtual void foot(int16_t channel, int16_t value);
    virtual void portamento(int16_t channel, int16_t value);
    virtual void dataentry(int16_t channel, int16_t value);
    virtual void volume(int16_t channel, int16_t value);
    virtual void pan(int16_t channel, int16_t value);
    virtual void expression(int16_t channel, int16_t value);
    virtual void banklsb(int16_t channel, int16_t value);
    virtual void sustain(int16_t channel, int16_t value);
    virtual void reverb(int16_t channel, int16_t value);
    virtual void chorus(int16_t channel, int16_t value);
    virtual void dataincrement(int16_t channel, int16_t value);
    virtual void datadecrement(int16_t channel, int16_t value);
    virtual void rpnlsb(int16_t channel, int16_t value);
    virtual void rpnmsb(int16_t channel, int16_t value);
    // Replays the three controllers it stands for.
    virtual void pitchbendrange(int16_t channel, int16_t semitones);
    virtual void noteon(int16_t channel, int16_t note, int16_t velocity);
    virtual void noteoff(int16_t channel, int16_t note, int16_t velocity);
    virtual void pitchbend(int16_t channel, int16_t value);
    virtual void polyaftertouch(int16_t channel, int16_t note, int16_t pressure);
    virtual void channelpressure(int16_t channel, int16_t pressure);
    virtual void songposition(int16_t position);
    virtual void songselect(int16_t song);
    virtual void tunerequest();
    virtual void timingclock();
    virtual void startsong();
    virtual void continuesong();
    virtual void stopsong();
    virtual void activesensing();
    // A system exclusive body: the bytes behind its length field, ending
    // with F7 (an F0 or F7 event alike).
    virtual void sysex(int16_t length, const uint8_t* data);
    // A body too large for the window, at filepos of file.
    virtual void largesysex(FILE* file, int32_t filepos, int32_t length);
    // The four stored bodies, recognised unless RM_SYSEXPLAIN is set.
    virtual void xgon();
    virtual void gmon();
    virtual void gsreset();
    virtual void gsexit();
    virtual void endofread();
    // Warns "Unrealistic large pause found"; the reader ends the track.
    virtual void largepause(uint32_t delta);
    // The share of the data read, 0 to 100, each value once.
    virtual void percent(int16_t percent);
    // count bytes at the read position without taking them, or none; every
    // read of the reader goes through it.
    virtual const uint8_t* peek(uint16_t count);

    // Where the read stands. The tick position of the current event within
    // its track (the merged time in a merged read), signed as ever and
    // unsigned as ticks(), which stays right past 2^31 ticks.
    int32_t abstime() const { return static_cast<int32_t>(abstime_); }
    uint32_t ticks() const { return abstime_; }
    // The position of the event being decoded.
    int32_t eventpos() const { return eventpos_; }
    // The track being read, from 1 (in a merged read, the track of the event
    // being delivered); 0 before the first.
    int16_t track() const { return curtrack_; }
    // The read position: where the next primitive takes its bytes.
    int32_t tell() const { return readpos_; }
    // The header's division as stored (see header()); 0 before a header.
    int16_t division() const { return unitsperbeat_; }
    // The playing time of the current event from its track's start (the
    // song's start in a merged read): mstime() whole milliseconds and
    // msrest() / msdivisor() of one more. msdivisor() is the division times
    // 1000; the clock follows the tempo events as they are read.
    uint32_t mstime() const { return mstime_; }
    uint32_t msrest() const { return msrest_; }
    uint32_t msdivisor() const { return msdivisor_; }

    // Positioning. findheader() finds "MThd" in the first 1024 bytes and
    // goes there (-1: none, the position is then 0); gototrack(n) goes to
    // track n's chunk (-1: none); seek() ignores a negative position; skip()
    // returns 0, not moving, when count bytes are not there.
    int32_t findheader();
    int32_t gototrack(int16_t n);
    void seek(int32_t pos);
    int16_t skip(int32_t count);

    // Primitives, each consuming input at the read position. Data that ends
    // in them reports "unexpected end of file" and sets failed_; a request
    // larger than the window warns and takes nothing.
    const uint8_t* getbytes(uint16_t count);
    int16_t getbyte();
    uint16_t get16();
    uint32_t get24();
    uint32_t get32();
    uint32_t getvarlen();

    // Look-ahead scans. sysexextent(count): the length of the system
    // exclusive body at the read position within count bytes, its length
    // field taken (0: no F7 found). scanchannel(length): the track channel
    // (see trackstart()). sysexmatch: whether a body matches a stored one
    // (ending in F7; any device number 0x10..0x1F matches).
    int32_t sysexextent(int32_t count);
    int16_t scanchannel(uint32_t length);
    void settrackchannel(int16_t channel);
    static bool sysexmatch(const uint8_t* pattern, const uint8_t* data, int32_t length);

    // Playing-time clock. addtime gives in ms and rest the playing time
    // delta ticks after the current one at the current tempo (what the
    // reader does itself before each event); a delta the clock finds an
    // unrealistic pause goes to largepause() and ends the track. The usual
    // step, at a tempo and divisor already met and with a delta far from an
    // unrealistic pause, is inline.
    void addtime(uint32_t delta, uint32_t& ms, uint32_t& rest)
    {
        ms = mstime_;
        rest = msrest_;
        if (delta == 0 || msdivisor_ == 0)
            return;
        if (usperbeat_ == clocktempo_ && msdivisor_ == clockdivisor_ && delta <= clockcalm_ &&
            clockinverse_ != 0) {
            // delta < 2^24 and r < 2^32: the sum is exact in 64 bits.
            const uint64_t parts = static_cast<uint64_t>(rest) + static_cast<uint64_t>(delta) * clockr_;
            if (parts <= UINT32_MAX) {
                // n / d as the high half of n times d's inverse, without a division.
                const uint32_t small = static_cast<uint32_t>(parts);
                const uint64_t low = ((clockinverse_ & 0xFFFFFFFFu) * small) >> 32;
                const uint32_t whole = static_cast<uint32_t>(((clockinverse_ >> 32) * small + low) >> 32);
                ms += clockq_ * delta + whole;
                rest = small - whole * msdivisor_;
                return;
            }
        }
        addtimeslow(delta, ms, rest);
    }
    // The tick position of a playing time, at the current tempo, counted
    // from the current event's tick and time.
    uint32_t abstimeat(uint32_t ms, uint32_t rest);
    // Stops the clock until the next header (readheader(), gototrack()):
    // mstime() and msrest() stay, msdivisor() is 0, and the clock finds no
    // pause unrealistic (a delta of 2^24 ticks or more still is one). For a
    // reader that keeps playing time of its own.
    void stopclock() { msdivisor_ = 0; }
    // The tempo the clock goes on with, in microseconds a beat (a tempo
    // event's three bytes hold at most 0xFFFFFF), until the next tempo event
    // or header; tempo() is not called.
    void settempo(uint32_t usperbeat) { usperbeat_ = usperbeat; }

    // Tempo conversions at this file's division (0 before a header), at a
    // tempo in milliseconds a beat; no remainder is kept.
    uint32_t tickstoms(uint32_t ticks, uint32_t msperbeat) const;
    uint32_t mstoticks(uint32_t ms, uint32_t msperbeat) const;

    static const char* version();

protected:
    // The read's state, kept for derived readers that use it. A derived
    // class may set failed_, which stops the read (see the top of this
    // header). The others are the read's own, which it sets as it goes:
    // they are read through the calls above (track(), ticks(), tell(),
    // mstime(), ...) and changed through leavetrack(), stopclock(),
    // settempo() and seek(), which keep to what the read expects of them.
    int16_t format_;
    int16_t ntracks_;
    int16_t unitsperbeat_;
    int16_t curtrack_;
    int16_t trackchannel_;
    uint32_t abstime_;
    uint32_t mstime_;
    uint32_t msrest_;
    uint32_t msdivisor_;
    uint32_t usperbeat_;
    int16_t lastpercent_ = -1;
    int16_t laststatus_ = -1;
    uint32_t chunklen_;
    bool trackdone_;
    bool failed_;
    int32_t chunkstart_;
    int32_t eventpos_;
    int32_t readpos_;
    uint8_t varlenbytes_ = 0;

    // A position computed from numbers in the file, kept from wrapping:
    // anything beyond the 32-bit range lies past the end of every file.
    static int32_t position(int64_t pos);

private:
    // The library's own business: look-ahead state, the clock's cached
    // quotients and the steps of the event loop. Callers must not rely on
    // any of it.

    // Where the last delta time's look at the window ended: the event there
    // was taken in by the same look.
    int32_t lookpos_ = -1;
    // The reader's state as a new read finds it.
    void reset();
    // Set while a look-ahead runs: the primitives then fail without a word,
    // since the decoder reports whatever the look-ahead could not step over.
    bool quiet_ = false;
    // The clock's whole and leftover milliseconds per tick for this tempo and
    // divisor, the divisor's inverse, and the longest delta that cannot be an
    // unrealistic pause: set by setclock() only when tempo or divisor change.
    uint32_t clocktempo_ = 0;
    uint32_t clockdivisor_ = 0;
    uint32_t clockq_ = 0;
    uint32_t clockr_ = 0;
    uint64_t clockinverse_ = 0;
    uint32_t clockcalm_ = 0;
    void setclock();
    // addtime for a new tempo or divisor, a long delta or a large sum.
    void addtimeslow(uint32_t delta, uint32_t& ms, uint32_t& rest);

    // readevent for whatever the delta time's look did not take in.
    int32_t readother(int32_t end);
    int32_t readmeta(int32_t end);
    int32_t readsysex(int32_t end);
    // Warns about the data bytes of a channel message that are 0x80 or
    // above, then delivers it.
    void checkchannel(int16_t status, const uint8_t* data, uint16_t count);
    void readcontrol(int16_t status, int16_t controller, int16_t value);

    // The event loop and the steps every event takes, in the library's
    // internal readerinline.h: read(), readtrack() and readevent() run it.
    template <class R>
    friend struct MidiReadLoop;
};

// ---------------------------------------------------------------------------
// Writer

// While non-zero (1 at start), a repeated note-off or note-on status byte is
// left out. Shared by every writer and not thread-safe: change it only while
// no writer runs.
extern int16_t runningstatus;

// Writes a Standard MIDI File: header(), then for each track trackstart(),
// its events, trackend(). Each event operation writes the pending delta time
// (time() adds to it), the status byte unless running status leaves it out,
// and the event's data. The track count in the header and each chunk's length
// are filled in as the tracks are written; an end of track is added where a
// track has none. Destruction, or finish(), completes the file.
//
// The writer seeks back to patch lengths, so its file must be one that seeks
// (not a pipe). A handle given stays the caller's and open.
class MidiWriter : public MidiStream {
public:
    // Writes the file of that name, created or truncated, in blocks; or the
    // handle fp from its start, leaving it open, each time the window moves
    // (writeinblocks() asks for blocks there too).
    explicit MidiWriter(const char* name, FILE* fp = nullptr);
    // Writes the file into memory, into out (see MidiBytesOut), in blocks.
    explicit MidiWriter(MidiBytesOut& out) : MidiWriter(nullptr, nullptr) { init(out); }
    // Completes the file, as finish() does.
    ~MidiWriter() override;

    virtual void channelprefix(int16_t channel);
    virtual void port(int16_t port);
    virtual void sequencenumber(int16_t number);
    virtual void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second,
                             int16_t frame, int16_t subframe);
    virtual void keysig(int16_t sharpsflats, int16_t minor);
    // Warns "generating unrealistic large pause".
    virtual void largepause(uint32_t delta);

    // Completes the file as destruction does (track count, last track, close)
    // and tells whether every write reached the file: 1 yes, 0 no (each
    // failure was reported through error()). Later calls change nothing and
    // tell the same.
    int finish();

    // Frame. The header's track count is replaced by the number of tracks
    // written.
    void header(int16_t format, int16_t ntracks, int16_t division);
    void trackstart();
    void trackend();
    void endoftrack();
    // Adds to the delta time the next event is written with; warns through
    // largepause() at more than 2^24 - 1. Inline: a copy calls it before
    // every event.
    void time(uint32_t delta)
    {
        if (delta > 0xFFFFFF)
            largepause(delta);
        delta_ += delta;
    }
    // Byte-level writers at the write position, for events the writer has no
    // operation for: the pending delta, bytes, big-endian numbers, a
    // variable-length number (at most four bytes: the low 28 bits).
    void putdelta();
    void canceldelta();
    void putbyte(int16_t byte);
    void put16(uint16_t value);
    void put24(uint32_t value);
    void put32(uint32_t value);
    void putvarlen(uint32_t value);
    // Inline for the common case of bytes appended inside the window.
    void put(uint16_t count, const uint8_t* data)
    {
        if (count && data && buf_ && pos_ == bufpos_ + buflen_ && buflen_ + count <= blocksize_ &&
            pos_ <= INT32_MAX - count) {
            uint8_t* to = buf_ + buflen_;
            for (uint16_t i = 0; i < count; ++i)
                to[i] = data[i];
            buflen_ = static_cast<uint16_t>(buflen_ + count);
            pos_ += count;
            if (pos_ > length_)
                length_ = pos_;
            return;
        }
        putslow(count, data);
    }
    // Copies what the file holds of length bytes at position; the file's
    // position is put back.
    void putfromfile(FILE* file, int32_t position, int32_t length);
    // Events already encoded, appended to the open track as they stand, as
    // when a copy finds them written exactly as this writer writes them:
    // no delta may be pending, and the last of them has status laststatus,
    // the running status they leave.
    void putevents(const uint8_t* data, int32_t length, int16_t laststatus);
    // The status of the last event written in the open track (-1 for none),
    // against which running status leaves the next one's out, and the delta
    // time the next event is to be written with.
    int16_t laststatus() const { return laststatus_; }
    uint32_t pendingdelta() const { return delta_; }
    // Moves the write position, at most to midilength().
    void seek(int32_t pos);
    int32_t tell() const { return pos_; }
    int16_t ntracks() const { return ntracks_; }
    int16_t division() const { return division_; }
    static const char* version();

    // Writing one file in parts, each on a thread of its own, the header by
    // a writer of its own. startpart(), before the first trackstart(), makes
    // this writer one part's: it writes track chunks only, as they stand
    // from position start of the whole file on, at those positions of its
    // handle (a file of the part's own then begins with start bytes that it
    // leaves unwritten), and finish() leaves the header's track count alone.
    // The whole file's writer, once what it wrote is flushed and a part's
    // length bytes are placed at its midilength() by other means, takes the
    // part in with addpart() (no track open): its tracks count in the
    // header, and the write position moves behind its bytes.
    void startpart(int32_t start);
    void addpart(int16_t tracks, int32_t length);

    // Channel messages.
    void noteoff(int16_t channel, int16_t note, int16_t velocity);
    void noteon(int16_t channel, int16_t note, int16_t velocity);
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure);
    void control(int16_t channel, int16_t controller, int16_t value);
    void program(int16_t channel, int16_t program);
    void channelpressure(int16_t channel, int16_t pressure);
    void pitchbend(int16_t channel, int16_t value);
    void bank(int16_t channel, int16_t value);
    void modulation(int16_t channel, int16_t value);
    void breath(int16_t channel, int16_t value);
    void foot(int16_t channel, int16_t value);
    void portamento(int16_t channel, int16_t value);
    void dataentry(int16_t channel, int16_t value);
    void volume(int16_t channel, int16_t value);
    void pan(int16_t channel, int16_t value);
    void expression(int16_t channel, int16_t value);
    void banklsb(int16_t channel, int16_t value);
    void sustain(int16_t channel, int16_t value);
    void reverb(int16_t channel, int16_t value);
    void chorus(int16_t channel, int16_t value);
    void dataincrement(int16_t channel, int16_t value);
    void datadecrement(int16_t channel, int16_t value);
    void rpnlsb(int16_t channel, int16_t value);
    void rpnmsb(int16_t channel, int16_t value);
    void pitchbendrange(int16_t channel, int16_t semitones);

    // System common and real-time messages.
    void songposition(int16_t position);
    void songselect(int16_t song);
    void tunerequest();
    void timingclock();
    void startsong();
    void continuesong();
    void stopsong();
    void activesensing();

    // Meta events. An end of track is written once per track, whatever asks
    // for it; the large forms copy from the file what it holds and write the
    // length of what they copied.
    void meta(int16_t type, uint16_t length, const uint8_t* data);
    void text(int16_t type, uint16_t length, const uint8_t* data);
    void largemeta(int16_t type, FILE* file, int32_t position, int32_t length);
    void tempo(uint32_t usperbeat);
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds);

    // System exclusive.
    // A leading F0 in data is the message's own and is dropped, unless body
    // is set: then data is a body as a reader delivers it (the bytes behind
    // the length field), and an F0 at its front belongs to it.
    void sysex(int16_t length, const uint8_t* data, bool body = false);
    void largesysex(FILE* file, int32_t position, int32_t length, bool body = false);
    void gmon();
    void xgon();
    void gsreset();
    void gsexit();

    // Raw events, as the reader delivers them (see RM_RAWSYSTEM).
    void rawevent(int16_t status, uint16_t length, const uint8_t* data);
    void rawlargeevent(int16_t status, FILE* file, int32_t position, int32_t length);

protected:
    int32_t trackpos_;
    int32_t pos_;
    int16_t ntracks_;
    int16_t laststatus_;
    uint16_t eotwritten_;
    uint32_t delta_;
    int16_t division_;
    bool finished_ = false;
    // One part's writer (startpart()): no header, no track count.
    bool part_ = false;

private:
    // The library's own business: the encoder's scratch bytes and steps.
    // Callers must not rely on any of it.

    // Multi-byte values are assembled here and handed to put() in one
    // piece; each writer has its own, so that writers on several threads
    // share nothing.
    uint8_t scratch_[4];

    // put for what its inline path does not take: across the window's end.
    void putslow(uint16_t count, const uint8_t* data);
    // Writes value as a variable-length quantity into out; returns its size.
    static int encodevarlen(uint32_t value, uint8_t* out);
    // Writes the status byte unless running status may leave it out; the
    // event's first data byte takes part, since one of 0x80 or above needs
    // its status in front of it.
    void putstatus(int16_t code, int16_t firstdata = 0);
    // A channel message of a kind (0x80..0xE0) with count data bytes: the
    // pending delta, the status unless running status leaves it out, the data.
    void putchannel(int16_t kind, int16_t channel, uint16_t count, int16_t d0, int16_t d1 = 0);
    // Whether running status leaves out this event's status byte: a repeated
    // note-off or note-on status, unless the first data byte has bit 7 set,
    // which would then read back as a status byte of its own.
    bool keepsrunning(int16_t code, int16_t firstdata) const
    {
        return runningstatus != 0 && code == laststatus_ && code <= 0x9F &&
               (firstdata & 0xFF) < 0x80;
    }
    // rawevent for what its fast path does not take.
    void rawother(int16_t status, uint16_t length, const uint8_t* data);
    static uint32_t sysexlength(uint32_t length, const uint8_t* data);
    static uint32_t filesysexlength(FILE* file, int32_t position, int32_t length);
    // Copies from the file as putfromfile does and returns the bytes copied.
    int32_t copyfromfile(FILE* file, int32_t position, int32_t length);
    // Copies exactly length bytes, which available() has found in the file.
    void copyexactly(FILE* file, int32_t position, int32_t length);
    // How many of the length bytes at the position the file holds.
    static int32_t available(FILE* file, int32_t position, int32_t length);
};

// ---------------------------------------------------------------------------
// Copier

// A reader whose operations hand every event on to an attached writer,
// through a channel map: read() then copies the song. Without a writer it
// reads the song as a copy would (header bytes beyond the standard six
// included) and writes nothing.
class MidiCopier : public MidiReader {
public:
    // Target channel per source channel, or -1 to drop its events.
    int16_t channelmap[16];

    explicit MidiCopier(const char* name, FILE* fp = nullptr);
    explicit MidiCopier(MidiBytes block);
    ~MidiCopier() override;

    // The copier does not own the writer: whoever made it destroys it (or
    // calls its finish()) after the read, which completes the output.
    void attach(MidiWriter* writer) { writer_ = writer; }
    void detach() { writer_ = nullptr; }
    MidiWriter* writer() const { return writer_; }
    void setchannel(int16_t channel, int16_t newchannel);
    void dropchannel(int16_t channel);

    void header(int16_t format, int16_t ntracks, int16_t division) override;
    void trackstart(int16_t track, int32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    // Inline, so that a copier's own time() can hand the delta on cheaply.
    void time(uint32_t delta) override
    {
        if (writer_)
            writer_->time(delta);
    }
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override;
    void rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length) override;
    void meta(int16_t type, int16_t length, const uint8_t* data) override;
    void largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length) override;
    void text(int16_t type, int16_t length, const char* kind, const uint8_t* data) override;
    void endoftrack() override;
    void channelprefix(int16_t channel) override;
    void port(int16_t port) override;
    void sequencenumber(int16_t number) override;
    void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second,
                     int16_t frame, int16_t subframe) override;
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds) override;
    void tempo(uint32_t usperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void bank(int16_t channel, int16_t value) override;
    void modulation(int16_t channel, int16_t value) override;
    void breath(int16_t channel, int16_t value) override;
    void foot(int16_t channel, int16_t value) override;
    void portamento(int16_t channel, int16_t value) override;
    void dataentry(int16_t channel, int16_t value) override;
    void volume(int16_t channel, int16_t value) override;
    void pan(int16_t channel, int16_t value) override;
    void expression(int16_t channel, int16_t value) override;
    void banklsb(int16_t channel, int16_t value) override;
    void sustain(int16_t channel, int16_t value) override;
    void reverb(int16_t channel, int16_t value) override;
    void chorus(int16_t channel, int16_t value) override;
    void dataincrement(int16_t channel, int16_t value) override;
    void datadecrement(int16_t channel, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, int16_t value) override;
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override;
    void channelpressure(int16_t channel, int16_t pressure) override;
    void songposition(int16_t position) override;
    void songselect(int16_t song) override;
    void tunerequest() override;
    void timingclock() override;
    void startsong() override;
    void continuesong() override;
    void stopsong() override;
    void activesensing() override;
    void sysex(int16_t length, const uint8_t* data) override;
    void largesysex(FILE* file, int32_t filepos, int32_t length) override;
    void xgon() override;
    void gmon() override;
    void gsreset() override;
    void gsexit() override;

protected:
    MidiWriter* writer_;
    // The writer and target channel for an event of this channel, or none.
    MidiWriter* mapped(int16_t channel, int16_t& target) const;
};

// ---------------------------------------------------------------------------
// Reader delivering all tracks merged in time order

// Delivers the events of all tracks as one stream in time order, with one
// playing-time clock for all (so the tempo events of any track, usually the
// first, time every track) and abstime()/ticks() the merged time.
//
// The order of a read(): header(); a pre-scan of every track, which calls
// trackstart() and trackend() for each (with channel -1; this class's own
// versions do nothing, and a derived class overriding them sees the
// pre-scan); then for each time at which events are due, time(delta) once
// and the events due, the lowest track first and each track's events in file
// order (track() tells the track); percent() as the longest track is read;
// at the end percent(100) and endofread(). read() returns 0 when the header
// is wrong or declares no tracks, a track's frame is wrong, an event cannot
// be decoded or failed_ is set.
//
// The tables the read keeps per track are sized by the header's track count.
// The plain constructors read the header once for it, so its messages go to
// MidiReader's own error() and warning(), not to a derived class's, whose
// overrides do not exist yet; a stream opened again later may declare fewer
// tracks, not more. Given MidiSizeAtRead, the constructors read nothing, and
// each read() (mergebegin()) sizes the tables by the header it reads itself:
// every message then goes to the derived class, and the tables grow as a
// stream opened again needs.
struct MidiSizeAtRead {
    explicit MidiSizeAtRead() = default;
};

class MidiMergeReader : public MidiReader {
public:
    MidiMergeReader(const char* name = nullptr, FILE* fp = nullptr, uint8_t mode = SM_READ);
    explicit MidiMergeReader(MidiBytes block, uint8_t mode = SM_READ);
    MidiMergeReader(const char* name, FILE* fp, uint8_t mode, MidiSizeAtRead);
    MidiMergeReader(MidiBytes block, uint8_t mode, MidiSizeAtRead);
    ~MidiMergeReader() override;

    int16_t read() override;
    void trackstart(int16_t track, int32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    // read()'s steps: the pre-scan; the events of the next time (0 when
    // none are left or one failed); the end.
    virtual int16_t mergebegin();
    virtual int16_t mergestep();
    virtual int16_t mergeend();
    // Merges only the tracks 1 to last, the last of them as if its chunk's
    // data ended at position end (each event whose delta time starts before
    // end is read whole): for a song damaged past there, whose later chunks
    // the pre-scan cannot find. The tracks after last are not looked for.
    // Holds for the reads that follow; last 0 merges every track again.
    void mergeupto(int16_t last, int32_t end)
    {
        uptotrack_ = last > 0 ? last : 0;
        uptoend_ = end;
    }

protected:
    int32_t* nextpos_ = nullptr;
    int32_t* endpos_ = nullptr;
    uint32_t* nexttime_ = nullptr;
    uint8_t* done_ = nullptr;
    int16_t* status_ = nullptr;
    int16_t longest_ = 0;
    uint32_t longestlen_ = 0;
    // Data start of the longest chunk, the base of the progress percentage.
    int32_t longeststart_ = 0;
    // Number of entries the arrays were allocated with.
    int16_t capacity_ = 0;
    // The tracks with events left, as a binary heap ordered by next time and
    // then by track index, so that a step costs little however many tracks
    // the file declares; active_ entries are in use.
    int16_t* order_ = nullptr;
    int32_t active_ = 0;

    void release();

private:
    // The tables are sized by each read's own header (MidiSizeAtRead).
    bool sizeatread_ = false;
    // The last track merged and where its data is taken to end (mergeupto);
    // 0: every track, whole.
    int16_t uptotrack_ = 0;
    int32_t uptoend_ = 0;

    // Reads the header for the track count and sizes the arrays by it.
    void prepare();
    // Makes the arrays for n tracks; false, holding none, without the memory.
    bool allocate(int16_t n);
};

// ---------------------------------------------------------------------------
// Names. Each returns a text in a static buffer of its own, valid until the
// same function is called again: not thread-safe.

const char* programname(int16_t program, int16_t channel);
const char* drumname(int16_t note);
const char* notename(int16_t note);

#endif
