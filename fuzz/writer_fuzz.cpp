// Decodes the fuzzer's bytes into a sequence of MidiWriter calls, writes the
// file into memory and reads it back.
//
// In the strict form (first byte even) the calls stay inside what a Standard
// MIDI File can carry unchanged (data bytes below 0x80, deltas that no reader
// takes for an unrealistic pause, a positive division, events only inside a
// track), and the file must read back without an error and give exactly the
// events and times that were written. In the loose form the arguments are
// anything the writer's preconditions allow, and the file only has to be read
// without a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "eventlog.h"
#include "fuzzsupport.h"
#include "tavro.h"

namespace {

// Hands out the fuzzer's bytes front to back without owning them, so the buffer must outlive the
// object. Running dry is no error: the readers then yield zeros, and a call cut short by the end
// of the input still gets a full set of arguments.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }
    uint8_t u8()
    {
        // Testing before the decrement matters, since n_ is unsigned and would wrap to a huge
        // count.
        if (!n_)
            return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) << 16 | u16(); }
    // Shortens the request to what remains: asking for 10 with 3 left returns 3 bytes. Callers
    // must therefore use the size of the result, not the count they asked for.
    std::vector<uint8_t> take(size_t count)
    {
        if (count > n_)
            count = n_;
        std::vector<uint8_t> out(p_, p_ + count);
        p_ += count;
        n_ -= count;
        return out;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// Counts errors instead of acting on them, so that one check after the run can judge them.
// Warnings are dropped and do not fail an input.
class QuietWriter : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    int errors = 0;
    void error(const char*) override { ++errors; }
    void warning(const char*) override {}
};

// What the strict form expects to read back.
class Model {
public:
    // One entry for each track started, in file order; event() appends to the last one, so it
    // needs at least one trackstart() before it.
    std::vector<fuzz::Track> tracks;
    bool open = false;
    // Set once the current track has its end event. It is separate from open because an explicit
    // end of track leaves the track open, and the later trackend() must not add a second end.
    bool eot = false;
    // Absolute time in ticks of the last event in the current track; each track starts again from
    // 0.
    uint32_t now = 0;
    // Sum of the deltas given since the last event, not yet part of now.
    uint32_t pending = 0;

    void trackstart()
    {
        // A start while a track is open closes that track first, which gives it its end event and
        // any pending time before the new entry takes over as tracks.back().
        if (open)
            trackend();
        tracks.emplace_back();
        open = true;
        eot = false;
        now = 0;
        pending = 0;
    }
    void trackend()
    {
        if (!eot)
            endoftrack();
        open = false;
    }
    void endoftrack()
    {
        if (eot)
            return;
        eot = true;
        // The end goes through event() so that it uses up the pending delta: a delta of 10
        // followed by the end puts "eot" 10 ticks after the last event.
        event("eot");
    }
    void event(const std::string& what)
    {
        if (what.empty())
            return;  // nothing written: the delta stays pending
        // Deltas add up until something is written. With now at 100, a delta of 10, an event with
        // empty text, a delta of 5 and then a note, the note lands at 115.
        now += pending;
        pending = 0;
        tracks.back().events.push_back({now, what});
    }
};

std::string ctl(int ch, int k, int v)
{
    return fuzz::channelform(0xB0 | ch, k & 0xFF, v & 0xFF);
}

// Controller numbers in the order of the cases in controller(): entry i is the number that case i
// must write, for example entry 9 is 32 for banklsb. A new controller needs an entry here, a case
// there, and a larger modulus where the index is drawn.
const int kControllers[] = {0, 1, 2, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 100, 101};

void controller(MidiWriter& w, int which, int16_t ch, int16_t v)
{
    switch (which) {
    case 0: w.bank(ch, v); break;
    case 1: w.modulation(ch, v); break;
    case 2: w.breath(ch, v); break;
    case 3: w.foot(ch, v); break;
    case 4: w.portamento(ch, v); break;
    case 5: w.dataentry(ch, v); break;
    case 6: w.volume(ch, v); break;
    case 7: w.pan(ch, v); break;
    case 8: w.expression(ch, v); break;
    case 9: w.banklsb(ch, v); break;
    case 10: w.sustain(ch, v); break;
    case 11: w.reverb(ch, v); break;
    case 12: w.chorus(ch, v); break;
    case 13: w.dataincrement(ch, v); break;
    case 14: w.datadecrement(ch, v); break;
    case 15: w.rpnlsb(ch, v); break;
    default: w.rpnmsb(ch, v); break;
    }
}

// Opened afresh for each input over the memory of sourcebytes, so that vector must not be resized
// or reassigned until the file is closed.
FILE* source;
std::vector<uint8_t> sourcebytes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Returning -1 tells libFuzzer to keep the input out of the corpus. The lower bound keeps
    // sourcesize above zero for the modulo in span, and the upper one lets the size fit an
    // int32_t.
    if (size < 2 || size > 1 << 20)
        return -1;

    // The whole input doubles as the file that large events are copied from,
    // a file over a copy of it in memory.
    sourcebytes.assign(data, data + size);
    source = fmemopen(sourcebytes.data(), sourcebytes.size(), "rb");
    if (!source)
        abort();
    const int32_t sourcesize = static_cast<int32_t>(size);

    Input in(data, size);
    // Bit 0 selects the loose form, bit 1 turns running status off, and bit 2 reads controllers in
    // generic form. Bits 3 and 4 count only in the loose form: they open a first track at once and
    // close the last one explicitly.
    uint8_t flags = in.u8();
    const bool strict = (flags & 1) == 0;
    runningstatus = (flags & 2) ? 0 : 1;
    // Meta events are compared as type, length and data, and system
    // exclusive bodies as they are (a GS body's device number would be lost
    // to the pattern match); controllers come either way.
    const uint16_t readmode = RM_METAGENERIC | RM_SYSEXPLAIN | ((flags & 4) ? RM_CONTROLGENERIC : 0);

    Model model;
    // The file is written into memory, which the writer grows as it goes.
    MidiBytesOut written;
    // Empty until the writer is finished, then it holds the output buffer and frees it on either
    // return. The deleter is free, so the buffer has to come from the malloc family.
    std::unique_ptr<uint8_t, void (*)(void*)> owned(nullptr, free);
    // Held by a plain pointer because its life must end in the middle of this function, before the
    // bytes are read back.
    QuietWriter* w = new QuietWriter(written);

    int16_t format = strict ? static_cast<int16_t>(in.u8() % 3) : static_cast<int16_t>(in.u16());
    int16_t ntracks = static_cast<int16_t>(in.u16());
    // The strict range is 96 to 32766: the remainder is at most 32670, so the top bit of the
    // division stays clear.
    int16_t division = strict ? static_cast<int16_t>(96 + in.u16() % (0x7FFF - 96))
                              : static_cast<int16_t>(in.u16());
    w->header(format, ntracks, division);
    // The strict form opens a track here, so its file has at least one. A loose file can have
    // none, if no call follows the header.
    if (strict || (flags & 8)) {
        w->trackstart();
        model.trackstart();
    }

    // Picks a range inside the source file: pos is below sourcesize and pos + len never passes it.
    // With 10 bytes and pos 7, len is taken modulo 4 and so is 0 to 3. A len of 0 is possible.
    auto span = [&](int32_t& pos, int32_t& len) {
        pos = static_cast<int32_t>(in.u16() % sourcesize);
        len = static_cast<int32_t>(in.u16() % (sourcesize - pos + 1));
    };
    auto databyte = [&]() -> int16_t { return strict ? in.u8() & 0x7F : in.u8(); };

    int calls = 0;
    // The cap bounds the time spent on one input, as an operation can use as little as two bytes
    // yet copy a large range of the source.
    while (!in.empty() && calls++ < 4000) {
        uint8_t op = in.u8();
        uint8_t chbyte = in.u8();
        int16_t ch = chbyte & 15;
        // For system exclusive events: data is a body as a reader delivers
        // it, an F0 at its front its own.
        const bool asbody = (chbyte & 0x10) != 0;
        // Operation 0 is left out because it opens a track itself; opening one here too would add
        // an empty track. Operation 1 on a closed track does give an empty track, with just its
        // end event.
        if (!model.open && op % 40 != 0) {
            // Events belong inside a track: open one first.
            w->trackstart();
            model.trackstart();
        }
        // As 40 is even, the lowest bit of op agrees with the case number, so op & 1 tells paired
        // cases such as 8 and 9 apart. The higher bits vary within a case and choose its variants.
        switch (op % 40) {
        case 0:
            w->trackstart();
            model.trackstart();
            break;
        case 1:
            w->trackend();
            model.trackend();
            break;
        case 2:
            w->endoftrack();
            model.endoftrack();
            break;
        case 3:
        case 4:
        case 5: {
            uint32_t d = strict ? in.u16() & 0x3FFF : (op & 0x80 ? in.u32() : in.u16());
            // Caps the sum, not just the single delta, because deltas add up until an event is
            // written. With 0x3000 pending, a further 0x2000 would pass 0x3FFF, so it becomes 0.
            if (strict && model.pending + d > 0x3FFF)
                d = 0;
            w->time(d);
            model.pending += d;
            break;
        }
        case 6:
        case 7: {
            int16_t n = databyte(), v = databyte();
            w->noteon(ch, n, v);
            model.event(fuzz::channelform(0x90 | ch, n & 0xFF, v & 0xFF));
            break;
        }
        case 8:
        case 9: {
            int16_t n = databyte(), v = (op & 1) ? databyte() : 0;
            w->noteoff(ch, n, v);
            model.event(fuzz::channelform(0x80 | ch, n & 0xFF, v & 0xFF));
            break;
        }
        case 10: {
            int16_t n = databyte(), v = databyte();
            w->polyaftertouch(ch, n, v);
            model.event(fuzz::channelform(0xA0 | ch, n & 0xFF, v & 0xFF));
            break;
        }
        case 11: {
            int16_t k = databyte(), v = databyte();
            w->control(ch, k, v);
            model.event(ctl(ch, k, v));
            break;
        }
        case 12: {
            int which = in.u8() % 17;
            int16_t v = databyte();
            controller(*w, which, ch, v);
            model.event(ctl(ch, kControllers[which], v));
            break;
        }
        // One call must come back as three controller events in this order: 101 and 100 select
        // parameter 0, then 6 sets its value. The first takes the pending delta and the other two
        // share its time.
        case 13: {
            int16_t v = databyte();
            w->pitchbendrange(ch, v);
            model.event(ctl(ch, 101, 0));
            model.event(ctl(ch, 100, 0));
            model.event(ctl(ch, 6, v));
            break;
        }
        case 14: {
            int16_t p = databyte();
            w->program(ch, p);
            model.event(fuzz::channelform(0xC0 | ch, p & 0xFF, 0));
            break;
        }
        case 15: {
            int16_t p = databyte();
            w->channelpressure(ch, p);
            model.event(fuzz::channelform(0xD0 | ch, p & 0xFF, 0));
            break;
        }
        case 16: {
            int16_t v = static_cast<int16_t>(strict ? in.u16() & 0x3FFF : in.u16());
            w->pitchbend(ch, v);
            // The 14-bit value is split low seven bits first: 8192 gives data bytes 0 and 64.
            model.event(fuzz::channelform(0xE0 | ch, v & 0x7F, (v >> 7) & 0x7F));
            break;
        }
        case 17: {
            int16_t v = static_cast<int16_t>(strict ? in.u16() & 0x3FFF : in.u16());
            w->songposition(v);
            char s[32];
            // Rebuilds the position from its two seven-bit halves, which drops anything above 14
            // bits: 300 gives 44 + 128 * 2 = 300.
            snprintf(s, sizeof s, "spp %d", (v & 0x7F) + 128 * ((v >> 7) & 0x7F));
            model.event(s);
            break;
        }
        case 18: {
            int16_t s = databyte();
            w->songselect(s);
            char t[32];
            snprintf(t, sizeof t, "ss %d", s & 0xFF);
            model.event(t);
            break;
        }
        case 19: {
            // The system messages here have no data bytes; song position and song select carry
            // data and have cases of their own.
            static const uint8_t statuses[] = {0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE};
            uint8_t s = statuses[in.u8() % 6];
            switch (s) {
            case 0xF6: w->tunerequest(); break;
            case 0xF8: w->timingclock(); break;
            case 0xFA: w->startsong(); break;
            case 0xFB: w->continuesong(); break;
            case 0xFC: w->stopsong(); break;
            default: w->activesensing(); break;
            }
            char t[16];
            snprintf(t, sizeof t, "sys %02X", s);
            model.event(t);
            break;
        }
        case 20:
        case 21: {
            int16_t type = in.u8();
            // Type 0x2F is the end of track, which the model follows through its eot flag, so a
            // generated one is turned into another type.
            if (type == 0x2F)
                type = 0x7F;
            std::vector<uint8_t> body = in.take(in.u16() % 1400);
            if (op & 1)
                w->meta(type, static_cast<uint16_t>(body.size()), body.data());
            else
                w->text(type, static_cast<uint16_t>(body.size()), body.data());
            model.event(fuzz::metaform(type, static_cast<uint32_t>(body.size()), body));
            break;
        }
        case 22: {
            int16_t type = in.u8();
            if (type == 0x2F)
                type = 0x7F;
            int32_t pos, len;
            span(pos, len);
            w->largemeta(type, source, pos, len);
            // The expected data comes from the vector under the file, so it does not depend on the
            // file position the writer leaves behind.
            model.event(fuzz::metaform(
                type, static_cast<uint32_t>(len),
                std::vector<uint8_t>(sourcebytes.begin() + pos, sourcebytes.begin() + pos + len)));
            break;
        }
        case 23: {
            uint32_t us = strict ? in.u32() & 0xFFFFFF : in.u32();
            w->tempo(us);
            // Tempo is stored as three bytes, highest first: 500000 is 0x07A120 and gives 07 A1
            // 20. The loose form may pass more than 24 bits, of which the expected event keeps the
            // low ones.
            model.event(fuzz::metaform(0x51, 3, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}));
            break;
        }
        case 24: {
            int16_t n = in.u8(), c = in.u8(), b = in.u8();
            // Either any 16-bit value or a power of two from 1 to 256. The event stores the
            // exponent, so a denominator of 8 is expected as 3.
            int16_t denom = static_cast<int16_t>(in.u8() & 0x80 ? in.u16() : 1 << (in.u8() % 9));
            w->timesig(n, denom, c, b);
            model.event(fuzz::metaform(
                0x58, 4, {uint8_t(n), uint8_t(fuzz::log2denom(denom)), uint8_t(c), uint8_t(b)}));
            break;
        }
        case 25: {
            int16_t sf = static_cast<int8_t>(in.u8()), mi = in.u8();
            if (strict) {
                // The remainder keeps its sign, which leaves -7 to 7 sharps or flats: byte 0xF5 is
                // -11 and becomes -3, stored as 0xFD.
                sf = static_cast<int16_t>(sf % 8);
                mi &= 1;
            }
            w->keysig(sf, mi);
            model.event(fuzz::metaform(0x59, 2, {uint8_t(sf), uint8_t(mi)}));
            break;
        }
        case 26: {
            int16_t v = static_cast<int16_t>(in.u16());
            w->sequencenumber(v);
            model.event(fuzz::metaform(0x00, 2, {uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)}));
            break;
        }
        case 27: {
            int16_t v = in.u8();
            if (op & 0x40) {
                w->channelprefix(v);
                model.event(fuzz::metaform(0x20, 1, {uint8_t(v)}));
            } else {
                w->port(v);
                model.event(fuzz::metaform(0x21, 1, {uint8_t(v)}));
            }
            break;
        }
        case 28: {
            int16_t f[6];
            for (int16_t& x : f)
                x = in.u8();
            w->smpteoffset(f[0], f[1], f[2], f[3], f[4], f[5]);
            // Six arguments become five bytes, since the first two share one: the first fills the
            // bits from 5 up and the second the low five. Values 3 and 10 give 0x6A.
            model.event(fuzz::metaform(0x54, 5,
                                       {uint8_t(((f[0] & 7) << 5) | (f[1] & 31)), uint8_t(f[2]),
                                        uint8_t(f[3]), uint8_t(f[4]), uint8_t(f[5])}));
            break;
        }
        case 29:
        case 30: {
            // A body of any bytes; a length of 0 asks the writer to find the
            // F7 itself, so one always follows.
            std::vector<uint8_t> body = in.take(in.u16() % 1400);
            // Taken before the closing F7 is appended, so a nonzero length does not count that
            // byte. An empty body also gives 0, and the writer then searches for the F7.
            int16_t length = static_cast<int16_t>(body.size());
            if (op & 0x40)
                length = 0;
            if ((op & 0x20) && !body.empty())
                body[0] = 0xF0;
            body.push_back(0xF7);
            w->sysex(length, body.data(), asbody);
            // The model is given the same length, bytes and asbody flag as the writer, so all the
            // variants above are covered by one expected form.
            model.event(fuzz::bytesof("sysex", fuzz::sysexbody(length, body.data(), asbody)));
            break;
        }
        case 31: {
            int32_t pos, len;
            span(pos, len);
            if (op & 0x40)
                pos = sourcesize;  // no byte there: nothing is written
            w->largesysex(source, pos, len, asbody);
            model.event(fuzz::largesysexform(source, pos, len, asbody));
            break;
        }
        case 32: {
            switch (in.u8() & 3) {
            // The expected texts leave out the leading F0 and keep the final F7.
            case 0: w->gmon(); model.event("sysex 7E7F0901F7"); break;
            case 1: w->xgon(); model.event("sysex 43104C00007E00F7"); break;
            case 2: w->gsreset(); model.event("sysex 411042124000" "7F0041F7"); break;
            default: w->gsexit(); model.event("sysex 411042124000" "7F7F42F7"); break;
            }
            break;
        }
        case 33:
        case 34: {
            // A channel message handed over raw, as a copier does.
            uint8_t status = static_cast<uint8_t>(0x80 + ((in.u8() % 7) << 4) + ch);
            uint8_t d[2] = {static_cast<uint8_t>(databyte()), static_cast<uint8_t>(databyte())};
            // The mask matches both 0xC0 and 0xD0 statuses, program change and channel pressure,
            // which have one data byte. Two bytes are drawn from the input in either case.
            uint16_t len = (status & 0xE0) == 0xC0 ? 1 : 2;
            w->rawevent(status, len, d);
            model.event(fuzz::channelform(status, d[0], len > 1 ? d[1] : 0));
            break;
        }
        case 35: {
            // A raw meta event: type, length field, data.
            int16_t type = in.u8();
            std::vector<uint8_t> body = in.take(in.u16() % 600);
            std::vector<uint8_t> raw;
            if (op & 0x40) {
                raw = {0x2F, 0x00};  // the writer leaves a raw end of track out
                // The model is told nothing, so its track stays without an end and a pending delta
                // waits for the next event.
                w->rawevent(0xFF, 2, raw.data());
                break;
            }
            if (type == 0x2F)
                type = 0x7F;
            raw.push_back(static_cast<uint8_t>(type));
            // The length field is a variable-length quantity, seven bits to a byte: a body of 200
            // bytes is announced as 81 48.
            std::vector<uint8_t> vl = varlenbytes(static_cast<uint32_t>(body.size()));
            raw.insert(raw.end(), vl.begin(), vl.end());
            raw.insert(raw.end(), body.begin(), body.end());
            w->rawevent(0xFF, static_cast<uint16_t>(raw.size()), raw.data());
            model.event(fuzz::metaform(type, static_cast<uint32_t>(body.size()), body));
            break;
        }
        case 36: {
            std::vector<uint8_t> body = in.take(in.u16() % 1400);
            body.push_back(0xF7);
            // Unlike the sysex() case, the length here counts the appended F7, so it is at least
            // 1.
            w->rawevent(0xF0, static_cast<uint16_t>(body.size()), body.data());
            // A raw F0 event is a whole message: its leading F0 goes.
            model.event(fuzz::bytesof(
                "sysex", fuzz::sysexbody(static_cast<int32_t>(body.size()), body.data(), false)));
            break;
        }
        case 37: {
            uint8_t d[2] = {static_cast<uint8_t>(databyte()), static_cast<uint8_t>(databyte())};
            if (op & 0x40) {
                w->rawevent(0xF3, 1, d);
                char t[16];
                snprintf(t, sizeof t, "ss %d", d[0]);
                model.event(t);
            } else {
                w->rawevent(0xF2, 2, d);
                char t[16];
                // The low seven bits come first in the message: bytes 44 and 2 mean position 300.
                snprintf(t, sizeof t, "spp %d", d[0] + 128 * d[1]);
                model.event(t);
            }
            break;
        }
        case 38: {
            int32_t pos, len;
            span(pos, len);
            w->rawlargeevent(0xF0, source, pos, len);
            model.event(fuzz::largesysexform(source, pos, len, false));
            break;
        }
        default: {
            // A raw large meta event copies the source bytes as they are,
            // which need not form an event: the loose form only.
            if (strict)
                break;
            int32_t pos, len;
            span(pos, len);
            w->rawlargeevent(0xFF, source, pos, len);
            break;
        }
        }
    }
    // The strict form does not close its last track on the writer, yet the model does so below.
    // The check on the end event thus requires that deleting the writer finishes an open track.
    if (!strict && (flags & 16))
        w->trackend();
    if (model.open)
        model.trackend();
    // Copied out now because the counter goes away with the writer.
    bool werr = w->errors != 0;
    delete w;
    // The pointer is taken only after the writer is gone, since the buffer may move as it grows.
    owned.reset(written.data);
    fclose(source);
    // Restores the global setting on the way out, before any check or return, so one input's
    // choice does not carry over to the next.
    runningstatus = 1;
    FUZZ_CHECK(!werr, "the writer reported a write error");

    // Read back from memory: the bytes the writer left there.
    fuzz::EventLog<MidiReader> back(MidiBytes{written.data, written.length});
    back.readmode = readmode;
    back.asread = true;
    int16_t ok = back.read();
    if (!strict)
        return 0;

    FUZZ_CHECK(ok == 1 && back.errors.empty(), "written file reads back with error: %s",
               back.errors.empty() ? "read failed" : back.errors[0].c_str());
    // Must come before the loop, which indexes both track lists with the same t.
    FUZZ_CHECK(back.tracks.size() == model.tracks.size(), "%zu tracks written, %zu read",
               model.tracks.size(), back.tracks.size());
    for (size_t t = 0; t < model.tracks.size(); ++t) {
        const fuzz::Track& want = model.tracks[t];
        const fuzz::Track& got = back.tracks[t];
        // Only the common part is compared at first and the counts afterwards, so a lost event is
        // reported where the lists diverge. If the third of five is missing, the message normally
        // names index 2 rather than just 5 against 4.
        size_t n = want.events.size() < got.events.size() ? want.events.size() : got.events.size();
        // Printed before the comparisons, so the listing is already out when one of them fails.
        if (getenv("HUSHCUT_FUZZ_VERBOSE"))
            fprintf(stderr, "track %zu written:\n%s  read:\n%s", t + 1,
                    fuzz::describe(want, 0, 50).c_str(), fuzz::describe(got, 0, 50).c_str());
        for (size_t i = 0; i < n; ++i) {
            FUZZ_CHECK(want.events[i].time == got.events[i].time && want.events[i].what == got.events[i].what,
                       "track %zu event %zu: wrote @%u %s, read @%u %s", t + 1, i,
                       want.events[i].time, want.events[i].what.c_str(), got.events[i].time,
                       got.events[i].what.c_str());
        }
        FUZZ_CHECK(want.events.size() == got.events.size(), "track %zu: %zu events written, %zu read",
                   t + 1, want.events.size(), got.events.size());
    }
    return 0;
}
