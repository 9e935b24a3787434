// A reader that hands every event on to an attached writer, through a
// channel map.
#include <type_traits>

#include "assertion.h"
#include "midiformat.h"
#include "tavro.h"

// No writer is attached yet, so the handlers below deliver nothing until one is; the input is read
// all the same. The map starts with each channel going to itself.
MidiCopier::MidiCopier(const char* name, FILE* fp) : MidiReader(name, fp, SM_READ), writer_(nullptr)
{
    // With no RM_ flag set, the decoder hands over decoded events, such as tempo or gmon, instead
    // of raw bytes.
    readmode = 0;
    for (int16_t channel = 0; channel < 16; ++channel)
        channelmap[channel] = channel;
}

MidiCopier::MidiCopier(MidiBytes block) : MidiReader(block, SM_READ), writer_(nullptr)
{
    readmode = 0;
    for (int16_t channel = 0; channel < 16; ++channel)
        channelmap[channel] = channel;
}

// writer_ is a plain pointer and is not deleted here. Whoever attaches a writer keeps it alive
// while events are being read.
MidiCopier::~MidiCopier() = default;

// setchannel(9, 0) sends what is on channel 9 to channel 0. Several channels may share one target;
// their events are then written in input order with nothing merged.
void MidiCopier::setchannel(int16_t channel, int16_t newchannel)
{
    TAVRO_ASSERT(channel >= 0 && channel < 16);
    TAVRO_ASSERT(newchannel >= 0 && newchannel < 16);
    channelmap[channel] = newchannel;
}

// A map entry of -1 makes mapped() return no writer, so the channel handlers skip the event. A
// later setchannel takes the channel up again.
void MidiCopier::dropchannel(int16_t channel)
{
    TAVRO_ASSERT(channel >= 0 && channel < 16);
    channelmap[channel] = -1;
}

MidiWriter* MidiCopier::mapped(int16_t channel, int16_t& target) const
{
    if (!writer_)
        return nullptr;
    // Only a channel prefix can bring a number the map has no entry for; it
    // is passed on as it came.
    if (channel < 0 || channel > 15) {
        target = channel;
        return writer_;
    }
    target = channelmap[channel];
    return target < 0 ? nullptr : writer_;
}

// Most operations hand their event on as it came; they are generated from
// the reader's lists. The others are written out below, each for a reason:
// - header(): the writer counts the tracks itself, and extra header bytes
//   are copied;
// - trackstart(), trackend(): the writer's take no arguments;
// - endofread(): the writer has nothing for it; MidiReader's stays;
// - channelprefix() and the channel messages: they go through mapped();
// - rawevent(), rawlargeevent(): a system exclusive body goes to sysex();
// - meta(), text(): the writer takes the length unsigned, text() no kind;
// - largemeta(): kept with meta() and text(), the one plain operation among
//   the events of bytes;
// - sysex(), largesysex(): the writer is told the data is a body (body set);
// - rpnlsb(), rpnmsb(), pitchbendrange(): MidiReader's hand them to
//   control(), where a copier derived from this one sees them.
#define TAVRO_COPY(name, parameters, arguments) \
    void MidiCopier::name parameters            \
    {                                           \
        if (writer_)                            \
            writer_->name arguments;            \
    }
TAVRO_READER_SIGNALS(TAVRO_COPY)
TAVRO_READER_VALUES(TAVRO_COPY)
#undef TAVRO_COPY

#define TAVRO_COPY_CONTROLLER(name, number)               \
    void MidiCopier::name(int16_t channel, int16_t value) \
    {                                                     \
        int16_t target;                                   \
        if (MidiWriter* w = mapped(channel, target))      \
            w->name(target, value);                       \
    }
TAVRO_PLAIN_CONTROLLERS(TAVRO_COPY_CONTROLLER)
#undef TAVRO_COPY_CONTROLLER

// tavro.h, which cannot use the lists, declares the copier's operations one
// by one: they are to be every event of the lists and the plain controllers,
// with the RPN controllers, pitchbendrange() and endofread() MidiReader's.
#define TAVRO_COPIER_TAKES(name, ...)                                                        \
    static_assert(!std::is_same_v<decltype(&MidiCopier::name), decltype(&MidiReader::name)>, \
                  "MidiCopier leaves out " #name);
#define TAVRO_COPIER_LEAVES(name, number)                                                   \
    static_assert(std::is_same_v<decltype(&MidiCopier::name), decltype(&MidiReader::name)>, \
                  "MidiCopier is to leave " #name " to MidiReader");
TAVRO_READER_EVENTS(TAVRO_COPIER_TAKES)
TAVRO_PLAIN_CONTROLLERS(TAVRO_COPIER_TAKES)
TAVRO_RPN_CONTROLLERS(TAVRO_COPIER_LEAVES)
#undef TAVRO_COPIER_LEAVES
#undef TAVRO_COPIER_TAKES
static_assert(std::is_same_v<decltype(&MidiCopier::pitchbendrange),
                             decltype(&MidiReader::pitchbendrange)>,
              "MidiCopier is to leave pitchbendrange to MidiReader");
static_assert(std::is_same_v<decltype(&MidiCopier::endofread), decltype(&MidiReader::endofread)>,
              "MidiCopier is to leave endofread to MidiReader");

void MidiCopier::header(int16_t format, int16_t ntracks, int16_t division)
{
    (void)ntracks;  // the writer puts in the number of tracks it wrote
    if (writer_)
        writer_->header(format, 0, division);
    // Also keeps the subtraction below from wrapping: a chunklen_ of 4 would give a huge unsigned
    // count.
    if (chunklen_ <= 6)
        return;

    // Header bytes beyond the standard six are copied as far as the input
    // holds them; the first missing one is left to the reader to report.
    // Without a writer they are read all the same, so that a read reports
    // the same with a copy or without one.
    const uint32_t declared = chunklen_ - 6;
    const int64_t left = static_cast<int64_t>(midilength()) - readpos_;
    const int64_t present = left < 0 ? 0 : (left < declared ? left : declared);
    const int32_t start = writer_ ? writer_->tell() : 0;
    for (int64_t i = 0; i < present; ++i) {
        const int16_t byte = getbyte();
        if (byte < 0)
            break;
        if (writer_)
            writer_->putbyte(byte);
    }
    // With 4 extra bytes declared and 1 left, the loop copies one and this call runs into the end.
    // If the loop has already failed, the failure is on record and no second read is made.
    if (present < declared && !failed_)
        getbyte();
    if (!writer_)
        return;

    // The length field tells the header bytes that were written.
    const int32_t extra = writer_->tell() - start;
    if (extra <= 0)
        return;
    const uint32_t length = 6 + static_cast<uint32_t>(extra);
    // The length field lies four bytes before the header data. With 2 extra bytes in a file
    // starting at 0, the writer stands at 16 and length is 8: seek to 4, put32 moves on to 8, and
    // the last seek returns to 16, where the first track follows.
    writer_->seek(writer_->tell() - static_cast<int32_t>(length) - 4);
    writer_->put32(length);
    writer_->seek(writer_->tell() + static_cast<int32_t>(length));
}

// Dropped channels can make the copy shorter than the input track, so its length is not passed on.
void MidiCopier::trackstart(int16_t track, int32_t length, int16_t channel)
{
    (void)track;
    (void)length;
    (void)channel;
    if (writer_)
        writer_->trackstart();
}

void MidiCopier::trackend(int16_t track)
{
    (void)track;
    if (writer_)
        writer_->trackend();
}

// A system exclusive event arrives as its body, which is written as it
// stands: an F0 at its front is part of it, not the message's own.
void MidiCopier::rawevent(int16_t status, int16_t length, const uint8_t* data)
{
    if (!writer_)
        return;
    if ((status & 0xFF) == 0xF0)
        writer_->sysex(length, data, true);
    else
        writer_->rawevent(status, static_cast<uint16_t>(length), data);
}

// For events too long to be handed over in memory. The writer gets the reader's file and a
// position in it; the reader calls filemoved() afterwards, as the file position may have changed.
void MidiCopier::rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length)
{
    if (!writer_)
        return;
    if ((status & 0xFF) == 0xF0)
        writer_->largesysex(file, filepos, length, true);
    else
        writer_->rawlargeevent(status, file, filepos, length);
}

void MidiCopier::meta(int16_t type, int16_t length, const uint8_t* data)
{
    // Lengths travel as int16_t, so 40000 would arrive as -25536; the cast to uint16_t brings
    // 40000 back.
    if (writer_)
        writer_->meta(type, static_cast<uint16_t>(length), data);
}

void MidiCopier::largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length)
{
    if (writer_)
        writer_->largemeta(type, file, filepos, length);
}

// kind is only a name for type, and null for types 8 to 15, so type alone is enough for the
// writer.
void MidiCopier::text(int16_t type, int16_t length, const char* kind, const uint8_t* data)
{
    (void)kind;
    if (writer_)
        writer_->text(type, static_cast<uint16_t>(length), data);
}

void MidiCopier::channelprefix(int16_t channel)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->channelprefix(target);
}

void MidiCopier::program(int16_t channel, int16_t program)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->program(target, program);
}

void MidiCopier::control(int16_t channel, int16_t controller, int16_t value)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->control(target, controller, value);
}

void MidiCopier::noteon(int16_t channel, int16_t note, int16_t velocity)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->noteon(target, note, velocity);
}

void MidiCopier::noteoff(int16_t channel, int16_t note, int16_t velocity)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->noteoff(target, note, velocity);
}

void MidiCopier::pitchbend(int16_t channel, int16_t value)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->pitchbend(target, value);
}

void MidiCopier::polyaftertouch(int16_t channel, int16_t note, int16_t pressure)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->polyaftertouch(target, note, pressure);
}

void MidiCopier::channelpressure(int16_t channel, int16_t pressure)
{
    int16_t target;
    if (MidiWriter* w = mapped(channel, target))
        w->channelpressure(target, pressure);
}

void MidiCopier::sysex(int16_t length, const uint8_t* data)
{
    if (writer_)
        writer_->sysex(length, data, true);
}

void MidiCopier::largesysex(FILE* file, int32_t filepos, int32_t length)
{
    if (writer_)
        writer_->largesysex(file, filepos, length, true);
}

