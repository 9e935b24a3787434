// Reads arbitrary bytes as a MIDI file, with a reader that overrides every
// event operation, touches every byte it is handed and checks the ranges the
// reader promises. Each input is read from memory with several option words,
// in both window modes, with and without stopping at the first error (a
// read that meets none is read once), and through the merged reader; and
// from a real file, whose handlers of large events move the file's position,
// which must change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "fuzzsupport.h"
#include "midiformat.h"
#include "readerops.h"
#include "tavro.h"

namespace {

volatile uint32_t sink;

// Its loop runs over every byte the reader hands out, many times over the
// same bytes: left out of the coverage feedback, whose call on every turn
// of the loop would cost more than the loop, and would tell the fuzzer
// nothing about the reader.
__attribute__((noinline, no_sanitize("coverage"))) void touch(const uint8_t* data, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum = sum * 31 + data[i];
    sink = sink + sum;
}

void touchchannel(int16_t channel)
{
    FUZZ_CHECK(channel >= 0 && channel < 16, "channel %d", channel);
    sink = sink + static_cast<uint32_t>(channel);
}

void touchbyte(int16_t value)
{
    FUZZ_CHECK(value >= 0 && value < 256, "data byte %d", value);
    sink = sink + static_cast<uint32_t>(value);
}

// A channel message: its channel, then its data bytes.
template <class... Data>
void touchmessage(int16_t channel, Data... data)
{
    touchchannel(channel);
    (touchbyte(data), ...);
}

// While set, the handlers of large events leave the file's position where
// their reading left it, as a handler may.
bool movefile = false;

// Reads what a large event points at, bounded so that a huge declared length
// in a small file costs nothing. A reader over a block names the block
// (own, its file), whose bytes stand for those of its file.
void touchfile(FILE* file, int32_t filepos, int32_t length, FILE* own, MidiBytes block)
{
    FUZZ_CHECK(file != nullptr, "large event without a file");
    FUZZ_CHECK(filepos >= 0 && length >= 0, "large event at %d length %d", filepos, length);
    int32_t want = length < 65536 ? length : 65536;
    std::vector<uint8_t> bytes;
    if (movefile) {
        bytes.resize(static_cast<size_t>(want));
        if (fseek(file, filepos, SEEK_SET) == 0)
            bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        else
            bytes.clear();
    } else {
        bytes = fuzz::readowned(file, own, block, filepos, want);
    }
    touch(bytes.data(), static_cast<int32_t>(bytes.size()));
}

template <class Base>
class Toucher : public Base {
public:
    bool stoponerror = false;
    bool merged = false;
    // A meta event other than an end of track claimed data past the end of
    // the file, which makes the read fail.
    bool cutmeta = false;
    int errors = 0;
    int warnings = 0;
    int16_t lastshown = -1;
    // The block the reader reads, none for a file.
    MidiBytes block{nullptr, 0};

    using Base::Base;

    void touchfile(FILE* file, int32_t filepos, int32_t length)
    {
        ::touchfile(file, filepos, length, this->file(), block);
    }

    void error(const char* text) override
    {
        touch(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(strlen(text)));
        ++errors;
        if (stoponerror)
            this->failed_ = true;
    }
    void warning(const char* text) override
    {
        touch(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(strlen(text)));
        ++warnings;
    }

    void header(int16_t format, int16_t ntracks, int16_t division) override
    {
        FUZZ_CHECK(format >= 0 && format <= 2, "format %d", format);
        sink = sink + static_cast<uint32_t>(ntracks + division);
        Base::header(format, ntracks, division);
    }
    void trackstart(int16_t track, int32_t length, int16_t channel) override
    {
        FUZZ_CHECK(track >= 1, "track %d", track);
        FUZZ_CHECK(channel >= -2 && channel <= 15, "track channel %d", channel);
        if (merged || (this->readmode & RM_SKIPEVENTS))
            FUZZ_CHECK(channel == -1, "track channel %d without a scan", channel);
        sink = sink + static_cast<uint32_t>(length);
        Base::trackstart(track, length, channel);
    }
    void trackend(int16_t track) override
    {
        FUZZ_CHECK(track >= 1, "track %d", track);
        Base::trackend(track);
    }
    void time(uint32_t delta) override
    {
        // The frame hands huge deltas to largepause instead; only the
        // pitchbendrange replay adds its own zero deltas.
        if (!merged)
            FUZZ_CHECK(delta < 0x1000000u, "delta %u", delta);
        sink = sink + delta;
        Base::time(delta);
    }
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override
    {
        FUZZ_CHECK(status >= 0x80 && status <= 0xFF, "raw status %d", status);
        FUZZ_CHECK(length >= 0, "raw length %d", length);
        FUZZ_CHECK(length == 0 || data != nullptr, "raw data missing");
        if (status < 0xF0) {
            int16_t want = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            FUZZ_CHECK(length == want, "channel message %02X of length %d", status, length);
        } else if (status == 0xF0) {
            FUZZ_CHECK(length >= 1 && data[length - 1] == 0xF7, "raw sysex not ending in F7");
        } else if (status == 0xFF) {
            FUZZ_CHECK(length >= 2, "raw meta of length %d", length);
        } else if (status == 0xF2) {
            FUZZ_CHECK(length == 2, "song position of length %d", length);
        } else if (status == 0xF3) {
            FUZZ_CHECK(length == 1, "song select of length %d", length);
        } else {
            FUZZ_CHECK(length == 0, "system message %02X of length %d", status, length);
        }
        touch(data, length);
        Base::rawevent(status, length, data);
    }
    void rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length) override
    {
        FUZZ_CHECK(status == 0xF0 || status == 0xFF, "large raw status %d", status);
        if (status == 0xFF)
            notecut(fuzz::readowned(file, this->file(), block, filepos, 1), file, filepos, length);
        touchfile(file, filepos, length);
        Base::rawlargeevent(status, file, filepos, length);
    }
    void notecut(const std::vector<uint8_t>& type, FILE* file, int32_t filepos, int32_t length)
    {
        if (type.empty() || type[0] == 0x2F || !file || filepos < 0 || length < 0)
            return;
        long saved = ftell(file);
        if (fseek(file, 0, SEEK_END) == 0 && static_cast<int64_t>(filepos) + length > ftell(file))
            cutmeta = true;
        fseek(file, saved, SEEK_SET);
    }
    void meta(int16_t type, int16_t length, const uint8_t* data) override
    {
        FUZZ_CHECK(type >= 0 && type < 256, "meta type %d", type);
        FUZZ_CHECK(length >= 0, "meta length %d", length);
        FUZZ_CHECK(length == 0 || data != nullptr, "meta data missing");
        touch(data, length);
        Base::meta(type, length, data);
    }
    void largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length) override
    {
        FUZZ_CHECK(type >= 0 && type < 256, "meta type %d", type);
        notecut({static_cast<uint8_t>(type)}, file, filepos, length);
        touchfile(file, filepos, length);
        Base::largemeta(type, file, filepos, length);
    }
    void text(int16_t type, int16_t length, const char* kind, const uint8_t* data) override
    {
        FUZZ_CHECK(type >= 1 && type <= 15, "text type %d", type);
        FUZZ_CHECK((kind != nullptr) == (type <= 7), "text kind for type %d", type);
        FUZZ_CHECK(length >= 0, "text length %d", length);
        FUZZ_CHECK(length == 0 || data != nullptr, "text data missing");
        if (kind)
            touch(reinterpret_cast<const uint8_t*>(kind), static_cast<int32_t>(strlen(kind)));
        touch(data, length);
        Base::text(type, length, kind, data);
    }
    void channelprefix(int16_t channel) override
    {
        touchbyte(channel);
        Base::channelprefix(channel);
    }
    void port(int16_t port) override
    {
        touchbyte(port);
        Base::port(port);
    }
    void sequencenumber(int16_t number) override
    {
        sink = sink + static_cast<uint16_t>(number);
        Base::sequencenumber(number);
    }
    void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second, int16_t frame,
                     int16_t subframe) override
    {
        FUZZ_CHECK(rate >= 0 && rate < 8 && hour >= 0 && hour < 32, "smpte %d %d", rate, hour);
        touchbyte(minute);
        touchbyte(second);
        touchbyte(frame);
        touchbyte(subframe);
        Base::smpteoffset(rate, hour, minute, second, frame, subframe);
    }
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t notated32nds) override
    {
        touchbyte(numerator);
        touchbyte(clocks);
        touchbyte(notated32nds);
        sink = sink + static_cast<uint16_t>(denom);
        Base::timesig(numerator, denom, clocks, notated32nds);
    }
    void tempo(uint32_t usperbeat) override
    {
        FUZZ_CHECK(usperbeat <= 0xFFFFFFu, "tempo %u", usperbeat);
        sink = sink + usperbeat;
        Base::tempo(usperbeat);
    }
    void keysig(int16_t sharpsflats, int16_t minor) override
    {
        FUZZ_CHECK(sharpsflats >= -7 && sharpsflats <= 7 && (minor == 0 || minor == 1),
                   "key signature %d %d", sharpsflats, minor);
        Base::keysig(sharpsflats, minor);
    }
    void program(int16_t channel, int16_t program) override
    {
        touchmessage(channel, program);
        Base::program(channel, program);
    }
    void control(int16_t channel, int16_t controller, int16_t value) override
    {
        touchmessage(channel, controller, value);
        Base::control(channel, controller, value);
    }
    // The named controllers and pitchbendrange: a channel and a data byte.
#define FUZZ_CONTROLLER(name)                          \
    void name(int16_t channel, int16_t value) override \
    {                                                  \
        touchmessage(channel, value);                  \
        Base::name(channel, value);                    \
    }
#define FUZZ_NAMED_CONTROLLER(name, number) FUZZ_CONTROLLER(name)
    TAVRO_CONTROLLERS(FUZZ_NAMED_CONTROLLER)
    FUZZ_CONTROLLER(pitchbendrange)
#undef FUZZ_NAMED_CONTROLLER
#undef FUZZ_CONTROLLER
    void noteon(int16_t channel, int16_t note, int16_t velocity) override
    {
        touchmessage(channel, note, velocity);
        FUZZ_CHECK(velocity != 0, "note on with velocity 0");
        Base::noteon(channel, note, velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override
    {
        touchmessage(channel, note, velocity);
        Base::noteoff(channel, note, velocity);
    }
    void pitchbend(int16_t channel, int16_t value) override
    {
        touchchannel(channel);
        // Data bytes of 0x80 and above pass unchecked and can carry the
        // 16-bit sum past 32767: any value may come.
        sink = sink + static_cast<uint16_t>(value);
        Base::pitchbend(channel, value);
    }
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override
    {
        touchmessage(channel, note, pressure);
        Base::polyaftertouch(channel, note, pressure);
    }
    void channelpressure(int16_t channel, int16_t pressure) override
    {
        touchmessage(channel, pressure);
        Base::channelpressure(channel, pressure);
    }
    void songposition(int16_t position) override
    {
        sink = sink + static_cast<uint16_t>(position);
        Base::songposition(position);
    }
    void songselect(int16_t song) override
    {
        touchbyte(song);
        Base::songselect(song);
    }
    // The events that carry nothing, and the end of the read: counted.
#define FUZZ_SIGNAL(name, parameters, arguments) \
    void name parameters override                \
    {                                            \
        sink = sink + 1;                         \
        Base::name arguments;                    \
    }
    READER_SIGNALS(FUZZ_SIGNAL)
    FUZZ_SIGNAL(endofread, (), ())
#undef FUZZ_SIGNAL
    void sysex(int16_t length, const uint8_t* data) override
    {
        FUZZ_CHECK(length >= 1 && data != nullptr && data[length - 1] == 0xF7,
                   "sysex body of length %d not ending in F7", length);
        touch(data, length);
        Base::sysex(length, data);
    }
    void largesysex(FILE* file, int32_t filepos, int32_t length) override
    {
        touchfile(file, filepos, length);
        Base::largesysex(file, filepos, length);
    }
    void largepause(uint32_t delta) override
    {
        sink = sink + delta;
        Base::largepause(delta);
    }
    void percent(int16_t percent) override
    {
        // Even when an event's length sends the read position past the
        // data, the share stays within the whole.
        FUZZ_CHECK(percent >= 0 && percent <= 100, "percent %d at %d of %d", percent,
                   this->readpos_, this->midilength());
        // The merged read's progress follows the longest track and only grows.
        if (merged)
            FUZZ_CHECK(percent >= lastshown, "merged progress %d after %d", percent, lastshown);
        lastshown = percent;
        Base::percent(percent);
    }
    const uint8_t* peek(uint16_t count) override
    {
        const uint8_t* p = Base::peek(count);
        if (p)
            touch(p, count);
        return p;
    }
};

// Every operation of the lists is touched.
#define FUZZ_TOUCHES(name, parameters, arguments) \
    static_assert(READER_DECLARES(Toucher<MidiReader>, name), "Toucher leaves out " #name);
READER_FRAME(FUZZ_TOUCHES)
READER_EVENTS(FUZZ_TOUCHES)
#undef FUZZ_TOUCHES

// The option words: the copier's, the scanner's, the trimmer's, everything
// at once, and a few that steer the decoder down its other branches.
const uint16_t kModes[] = {
    0x000, 0x3E9, 0x3F9, 0x7FF,
    RM_RAWSYSTEM | RM_SYSEXPLAIN | RM_METAGENERIC,
    RM_RAWSYSTEM,
    RM_METAGENERIC | RM_CONTROLGENERIC,
    RM_SKIPEVENTS,
};

// The input as a block of memory, which most reads take, and as a real file,
// which one read takes, since the file's road is where the stream keeps track
// of the file's position.
MidiBytes block;
FILE* input;

FILE* rewound(FILE* fp)
{
    rewind(fp);
    return fp;
}

// One read; returns what the callbacks added to the sink, and counts the
// errors it met.
uint32_t readwith(uint16_t mode, uint8_t streammode, bool stoponerror, bool fromfile = false,
                  int* errors = nullptr)
{
    const uint32_t before = sink;
    std::unique_ptr<Toucher<MidiReader>> made(
        fromfile ? new Toucher<MidiReader>(nullptr, rewound(input), streammode)
                 : new Toucher<MidiReader>(block, streammode));
    Toucher<MidiReader>& reader = *made;
    if (!fromfile)
        reader.block = block;
    reader.readmode = mode;
    reader.stoponerror = stoponerror;
    int16_t r = reader.read();
    if (errors)
        *errors = reader.errors;
    FUZZ_CHECK(r == 0 || r == 1, "read gave %d", r);
    if (r == 1 && stoponerror)
        FUZZ_CHECK(reader.errors == 0, "read succeeded after %d errors", reader.errors);
    FUZZ_CHECK(!reader.cutmeta || r == 0, "a meta event ran past the end, yet the read succeeded");

    // The clock and conversions after a read must always return.
    sink = sink + reader.abstimeat(reader.abstime() & 0xFFFF, 0);
    sink = sink + reader.tickstoms(static_cast<uint32_t>(reader.abstime()), 500);
    sink = sink + reader.mstoticks(static_cast<uint32_t>(reader.abstime()), 0);
    sink = sink + reader.mstoticks(static_cast<uint32_t>(reader.abstime()), 700);
    sink = sink + static_cast<uint32_t>(r) + static_cast<uint32_t>(reader.errors * 7 + reader.warnings * 13);
    return sink - before;
}

void readonetrack(int16_t n)
{
    Toucher<MidiReader> reader(block, SM_READ);
    reader.block = block;
    reader.readmode = 0x3F9;
    reader.stoponerror = true;
    if (reader.gototrack(n) >= 0)
        reader.readtrack(n);
}

void readmerged(uint16_t mode, uint8_t streammode)
{
    Toucher<MidiMergeReader> reader(block, streammode);
    reader.block = block;
    reader.readmode = mode;
    reader.merged = true;
    reader.stoponerror = true;
    int16_t r = reader.read();
    FUZZ_CHECK(r == 0 || r == 1, "merged read gave %d", r);
    FUZZ_CHECK(!reader.cutmeta || r == 0,
               "a meta event ran past the end, yet the merged read succeeded");
    FUZZ_CHECK(reader.readmode == mode, "merged read left readmode %X, not %X", reader.readmode,
               mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    if (!input) {
        input = tmpfile();
        if (!input)
            abort();
    }
    if (ftruncate(fileno(input), 0) != 0)
        abort();
    rewind(input);
    if (size && fwrite(data, size, 1, input) != 1)
        abort();
    if (fflush(input) != 0)
        abort();
    block = MidiBytes{data, size};

    // Stopping at the first error changes a read only where error() comes,
    // the one operation that looks at it: a read that met no error is the
    // read that stops at one, which is then not made again.
    uint32_t restored[2] = {};
    for (uint16_t mode : kModes) {
        int errors = 0;
        const uint32_t sum = readwith(mode, SM_READ, false, false, &errors);
        if (errors)
            readwith(mode, SM_READ, true);
        if (mode == 0x000)
            restored[0] = sum;
        else if (mode == 0x7FF)
            restored[1] = sum;
    }
    readwith(0x3F9, SM_READWHOLE, true);
    readwith(0x7FF, SM_READWHOLE, false);
    // The file's road, with handlers that move the file's position, gives
    // what the block's gives (read above) with handlers that put it back.
    for (uint16_t mode : {0x000, 0x7FF}) {
        movefile = true;
        const uint32_t moved = readwith(mode, SM_READ, false, true);
        movefile = false;
        FUZZ_CHECK(moved == restored[mode ? 1 : 0],
                   "mode %X: a read from the file whose handlers move it differs", mode);
    }
    readonetrack(1);
    readonetrack(2);
    readmerged(0x000, SM_READ);
    readmerged(0x3F9, SM_READ);
    readmerged(0x7FF, SM_READWHOLE);
    return 0;
}
