// A reader that writes down each event it is given in one canonical form per
// track, so that the events a pass delivered can be compared with those read
// back from the file written from them. The form is what MidiWriter makes of
// the event: a note-off is the same whether it came as 8n or as 9n with
// velocity 0, a meta event is its type, length and data whichever operation
// delivered it, an end of track is the one plain end of track however long
// it claims to be, a time signature carries the exponent the writer stores,
// a system exclusive body is cut after its first F7 and gains a closing F7.
// A body a reader delivered keeps an F0 at its front (the copier hands it on
// as it stands); only a whole message given to the writer loses its leading
// F0. Large events are read from the file.
#ifndef FUZZ_EVENTLOG_H
#define FUZZ_EVENTLOG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "readerops.h"
#include "tavro.h"

namespace fuzz {

struct Event {
    uint32_t time;
    std::string what;
};

struct Track {
    std::vector<Event> events;
    bool wrapped = false;  // its tick count passed 2^32
    bool paused = false;   // an unrealistic pause ended it
};

inline std::string bytesof(const char* tag, const std::vector<uint8_t>& b)
{
    return std::string(tag) + " " + hex(b);
}

// Numbers written as printf's %d and %02X write them, without its cost: a
// log takes a line per event of every read.
inline void putint(std::string& s, long value)
{
    char digits[24];
    char* at = digits + sizeof digits;
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                   : static_cast<unsigned long>(value);
    do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        *--at = '-';
    s.append(at, digits + sizeof digits);
}

inline void puthex2(std::string& s, int value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    s += kDigits[(value >> 4) & 15];
    s += kDigits[value & 15];
}

// The writer's encoding of a meta event: its type, declared length and the
// bytes it actually copies.
inline std::string metaform(int type, uint32_t declared, const std::vector<uint8_t>& data)
{
    std::string s = "meta ";
    puthex2(s, type & 0xFF);
    s += ' ';
    putint(s, static_cast<long>(declared));
    s += ' ';
    s += hex(data);
    return s;
}

// The body MidiWriter::sysex writes for (length, data, body).
inline std::vector<uint8_t> sysexbody(int32_t length, const uint8_t* data, bool isbody)
{
    bool searched = length == 0;
    if (!isbody && data && data[0] == 0xF0) {
        ++data;
        if (length > 0)
            --length;
    }
    std::vector<uint8_t> body;
    if (searched) {
        for (int32_t i = 0;; ++i) {
            body.push_back(data[i]);
            if (data[i] == 0xF7)
                break;
        }
    } else {
        for (int32_t i = 0; i < length; ++i) {
            body.push_back(data[i]);
            if (data[i] == 0xF7)
                break;
        }
    }
    if (body.empty() || body.back() != 0xF7)
        body.push_back(0xF7);
    return body;
}

// The body MidiWriter::largesysex copies: the bytes that exist, cut after
// the first F7, a leading F0 dropped unless they are a body as it stands;
// "" when it writes nothing.
inline std::string largesysexform(FILE* file, int32_t pos, int32_t length, bool isbody,
                                  FILE* own = nullptr, MidiBytes block = {nullptr, 0})
{
    if (!file)
        return "";
    std::vector<uint8_t> first = readowned(file, own, block, pos, 1);
    if (first.empty())
        return "";
    if (length < 0)
        length = 0;
    if (!isbody && first[0] == 0xF0) {
        ++pos;
        if (length > 0)
            --length;
    }
    std::vector<uint8_t> body;
    for (uint8_t b : readowned(file, own, block, pos, length)) {
        body.push_back(b);
        if (b == 0xF7)
            break;
    }
    if (body.empty() || body.back() != 0xF7)
        body.push_back(0xF7);
    return bytesof("sysex", body);
}

inline int log2denom(int denom)
{
    for (int e = 0; e <= 8; ++e)
        if (denom == (1 << e))
            return e;
    return 2;
}

// "off ch d1 d2", "on ...", "poly ...", "ctl ...", "prog ch d1", "cpr ch d1",
// "pb ch d1+128*d2".
inline std::string channelform(int status, int d1, int d2)
{
    std::string s;
    int ch = status & 15;
    int data = 2;
    switch (status & 0xF0) {
    case 0x80: s = "off "; break;
    case 0x90: s = d2 ? "on " : "off "; break;
    case 0xA0: s = "poly "; break;
    case 0xB0: s = "ctl "; break;
    case 0xC0: s = "prog "; data = 1; break;
    case 0xD0: s = "cpr "; data = 1; break;
    default: s = "pb "; data = 0; break;
    }
    putint(s, ch);
    s += ' ';
    if (data == 0) {
        putint(s, d1 + 128 * d2);
        return s;
    }
    putint(s, d1);
    if (data == 2) {
        s += ' ';
        putint(s, d2);
    }
    return s;
}

template <class Base = MidiReader>
class EventLog : public Base {
public:
    std::vector<Track> tracks;
    std::vector<std::string> errors;
    int warnings = 0;
    bool stoponerror = true;
    bool sawheader = false;
    // A meta event other than an end of track claimed data past the end of
    // the file: the read must fail there.
    bool cutmeta = false;
    // Record system exclusive bodies and meta events exactly as they stand
    // in the file, not as the writer would write them again: for a file
    // whose bytes the writer made.
    bool asread = false;

    using Base::Base;
    // A log of a block reads the large events its file holds from the block.
    explicit EventLog(MidiBytes song) : Base(song), block_(song) {}

    void header(int16_t, int16_t, int16_t) override { sawheader = true; }

    void error(const char* text) override
    {
        errors.push_back(text);
        if (stoponerror)
            this->failed_ = true;
    }
    void warning(const char*) override { ++warnings; }

    void add(std::string what)
    {
        if (what.empty())
            return;
        if (tracks.empty())
            tracks.emplace_back();  // an event outside any track: keep it visible
        Track& t = tracks.back();
        uint32_t now = static_cast<uint32_t>(this->abstime());
        if (!t.events.empty() && now < t.events.back().time)
            t.wrapped = true;
        t.events.push_back({now, std::move(what)});
    }
    // A tag and a number: "spp 64", "ss 3"; in hex, "sys F8".
    void addnumber(const char* tag, int value, bool inhex = false)
    {
        std::string s = tag;
        s += ' ';
        if (inhex)
            puthex2(s, value);
        else
            putint(s, value);
        add(s);
    }

    // Bytes at a position of a file the read handed over.
    std::vector<uint8_t> bytesat(FILE* file, int32_t pos, int32_t length)
    {
        return readowned(file, this->file(), block_, pos, length);
    }

    // The meta event being decoded, as it stands in the file.
    void metaasread()
    {
        std::vector<uint8_t> head = bytesat(this->file(), this->eventpos(), 6);
        if (head.size() < 3 || head[0] != 0xFF)
            return add("meta ?");
        uint32_t declared = 0;
        size_t at = 2;
        while (at < head.size() && at < 6) {
            uint8_t c = head[at++];
            declared = declared << 7 | (c & 0x7F);
            if (!(c & 0x80))
                break;
        }
        int32_t want = declared > 0x7FFFFFF ? 0x7FFFFFF : static_cast<int32_t>(declared);
        std::vector<uint8_t> data = bytesat(this->file(), this->eventpos() + static_cast<int32_t>(at), want);
        add(metaform(head[1], static_cast<uint32_t>(data.size()), data));
    }

    void trackstart(int16_t, int32_t, int16_t) override { tracks.emplace_back(); }
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override
    {
        if (status < 0xF0) {
            add(channelform(status, length > 0 ? data[0] : 0, length > 1 ? data[1] : 0));
        } else if (status == 0xF0) {
            sysex(length, data);
        } else if (status == 0xFF) {
            if (data[0] == 0x2F)
                return;  // the writer drops a raw end of track
            add(bytesof("rawmeta", std::vector<uint8_t>(data, data + length)));
        } else if (status == 0xF2) {
            addnumber("spp", data[0] + 128 * data[1]);
        } else if (status == 0xF3) {
            addnumber("ss", data[0]);
        } else {
            addnumber("sys", status, true);
        }
    }
    void rawlargeevent(int16_t status, FILE* file, int32_t pos, int32_t length) override
    {
        if (status == 0xF0) {
            largesysex(file, pos, length);
            return;
        }
        std::vector<uint8_t> b = bytesat(file, pos, length);
        if (status == 0xFF && !b.empty() && b[0] != 0x2F && static_cast<int32_t>(b.size()) < length)
            cutmeta = true;
        if (status != 0xFF) {
            b.insert(b.begin(), static_cast<uint8_t>(status));
            add(bytesof("raw", b));
            return;
        }
        // The writer reads the type and length field and writes the meta
        // event anew with the bytes that exist.
        size_t head = 1;
        uint32_t declared = 0;
        bool complete = false;
        while (!b.empty() && head < b.size() && head < 5) {
            uint8_t c = b[head++];
            declared = declared << 7 | (c & 0x7F);
            if (!(c & 0x80) || head == 5) {
                complete = true;
                break;
            }
        }
        if (!complete || b[0] == 0x2F)
            return;
        size_t take = b.size() - head < declared ? b.size() - head : declared;
        std::vector<uint8_t> body(b.begin() + static_cast<long>(head),
                                  b.begin() + static_cast<long>(head + take));
        add(metaform(b[0], static_cast<uint32_t>(body.size()), body));
    }
    void meta(int16_t type, int16_t length, const uint8_t* data) override
    {
        if (asread)
            return metaasread();
        add(metaform(type, static_cast<uint16_t>(length),
                     std::vector<uint8_t>(data, data + (length > 0 ? length : 0))));
    }
    void largemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override
    {
        if (asread)
            return metaasread();
        // The writer makes an end of track of any length its one end of
        // track, and gives other meta events the length of the bytes that
        // exist.
        if ((type & 0xFF) == 0x2F) {
            add("eot");
            return;
        }
        std::vector<uint8_t> b = bytesat(file, pos, length);
        if (static_cast<int32_t>(b.size()) < length)
            cutmeta = true;
        add(metaform(type, static_cast<uint32_t>(b.size()), b));
    }
    void text(int16_t type, int16_t length, const char*, const uint8_t* data) override
    {
        if (asread)
            return metaasread();
        meta(type, length, data);
    }
    void endoftrack() override { add("eot"); }
    void channelprefix(int16_t c) override { if (asread) return metaasread(); add(metaform(0x20, 1, {uint8_t(c)})); }
    void port(int16_t p) override { if (asread) return metaasread(); add(metaform(0x21, 1, {uint8_t(p)})); }
    void sequencenumber(int16_t n) override
    {
        if (asread)
            return metaasread();
        add(metaform(0x00, 2, {uint8_t((n >> 8) & 0xFF), uint8_t(n & 0xFF)}));
    }
    void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second, int16_t frame,
                     int16_t subframe) override
    {
        if (asread)
            return metaasread();
        add(metaform(0x54, 5,
                     {uint8_t(((rate & 7) << 5) | (hour & 31)), uint8_t(minute), uint8_t(second),
                      uint8_t(frame), uint8_t(subframe)}));
    }
    void timesig(int16_t n, int16_t denom, int16_t clocks, int16_t n32) override
    {
        if (asread)
            return metaasread();
        add(metaform(0x58, 4,
                     {uint8_t(n), uint8_t(log2denom(denom)), uint8_t(clocks), uint8_t(n32)}));
    }
    void tempo(uint32_t us) override
    {
        if (asread)
            return metaasread();
        add(metaform(0x51, 3, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}));
    }
    void keysig(int16_t sf, int16_t mi) override { if (asread) return metaasread(); add(metaform(0x59, 2, {uint8_t(sf), uint8_t(mi)})); }
    void program(int16_t c, int16_t p) override { add(channelform(0xC0 | c, p & 0xFF, 0)); }
    void control(int16_t c, int16_t k, int16_t v) override
    {
        add(channelform(0xB0 | c, k & 0xFF, v & 0xFF));
    }
    void noteon(int16_t c, int16_t n, int16_t v) override
    {
        add(channelform(0x90 | c, n & 0xFF, v & 0xFF));
    }
    void noteoff(int16_t c, int16_t n, int16_t v) override
    {
        add(channelform(0x80 | c, n & 0xFF, v & 0xFF));
    }
    void pitchbend(int16_t c, int16_t v) override
    {
        add(channelform(0xE0 | c, v & 0x7F, (v >> 7) & 0x7F));
    }
    void polyaftertouch(int16_t c, int16_t n, int16_t p) override
    {
        add(channelform(0xA0 | c, n & 0xFF, p & 0xFF));
    }
    void channelpressure(int16_t c, int16_t p) override { add(channelform(0xD0 | c, p & 0xFF, 0)); }
    void songposition(int16_t p) override { addnumber("spp", (p & 0x7F) + 128 * ((p >> 7) & 0x7F)); }
    void songselect(int16_t s) override { addnumber("ss", s & 0xFF); }
    void tunerequest() override { add("sys F6"); }
    void timingclock() override { add("sys F8"); }
    void startsong() override { add("sys FA"); }
    void continuesong() override { add("sys FB"); }
    void stopsong() override { add("sys FC"); }
    void activesensing() override { add("sys FE"); }
    // Delivered bodies go to the writer as they stand, as the copier passes
    // them on.
    void sysex(int16_t length, const uint8_t* data) override
    {
        if (asread)
            add(bytesof("sysex", std::vector<uint8_t>(data, data + length)));
        else
            add(bytesof("sysex", sysexbody(length, data, true)));
    }
    void largesysex(FILE* file, int32_t pos, int32_t length) override
    {
        if (asread)
            add(bytesof("sysex", bytesat(file, pos, length)));
        else
            add(largesysexform(file, pos, length, true, this->file(), block_));
    }
    void gmon() override { add("sysex 7E7F0901F7"); }
    void xgon() override { add("sysex 43104C00007E00F7"); }
    void gsreset() override { add("sysex 411042124000" "7F0041F7"); }
    void gsexit() override { add("sysex 411042124000" "7F7F42F7"); }
    void largepause(uint32_t) override
    {
        ++warnings;
        if (!tracks.empty())
            tracks.back().paused = true;
    }
    void percent(int16_t) override {}

private:
    MidiBytes block_{nullptr, 0};
};

// Every event is written down (the named controllers and pitchbendrange
// through control(), as MidiReader's defaults hand them on).
#define FUZZ_LOGS(name, parameters, arguments) \
    static_assert(READER_DECLARES(EventLog<>, name), "EventLog leaves out " #name);
READER_EVENTS(FUZZ_LOGS)
#undef FUZZ_LOGS

inline std::string describe(const Track& t, size_t from, size_t count)
{
    std::string s;
    for (size_t i = from; i < t.events.size() && i < from + count; ++i)
        s += "    @" + std::to_string(t.events[i].time) + " " + t.events[i].what + "\n";
    return s;
}

}  // namespace fuzz

#endif
