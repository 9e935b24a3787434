// Writes the fuzz targets' seed corpus: small songs made with MidiWriter that
// hold every kind of event, and damaged copies of them of the kinds met in
// real files (cut short, wrong chunk lengths, stray bytes, a lost status
// byte, an unterminated system exclusive message, junk before the header).
//
// usage: makecorpus DIRECTORY
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rawbytes.h"
#include "tavro.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string dir;
int written = 0;

void save(const std::string& name, const Bytes& b)
{
    std::string path = dir + "/" + name + ".mid";
    if (!writebytes(path, b.data(), b.size())) {
        perror(path.c_str());
        exit(1);
    }
    ++written;
}

class Writer : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    void warning(const char*) override {}  // the huge pauses are meant
};

// Runs a song function on a fresh writer and returns the file's bytes.
template <class F>
Bytes make(const std::string& name, F song)
{
    std::string path = dir + "/" + name + ".mid";
    {
        Writer w(path.c_str());
        if (!w.file()) {
            perror(path.c_str());
            exit(1);
        }
        song(w);
        if (!w.finish()) {
            fprintf(stderr, "makecorpus: cannot write %s\n", path.c_str());
            exit(1);
        }
    }
    ++written;
    // A written song holds its header at least.
    Bytes b = readbytes(path);
    if (b.empty()) {
        fprintf(stderr, "makecorpus: cannot read %s back\n", path.c_str());
        exit(1);
    }
    return b;
}

void conductor(Writer& w)
{
    w.trackstart();
    w.sequencenumber(7);
    w.text(3, 5, reinterpret_cast<const uint8_t*>("Intro"));
    w.text(2, 4, reinterpret_cast<const uint8_t*>("(c) "));
    w.text(9, 3, reinterpret_cast<const uint8_t*>("abc"));
    w.smpteoffset(1, 2, 3, 4, 5, 6);
    w.timesig(4, 4, 24, 8);
    w.keysig(-3, 1);
    w.tempo(500000);
    w.time(384);
    w.tempo(400000);
    w.time(576);
    w.endoftrack();
    w.trackend();
}

// The song most tests talk about: first note at 96, last note ends at 768,
// tracks end at 960, with every kind of channel and system event on the way.
void fullsong(Writer& w)
{
    w.header(1, 0, 96);
    conductor(w);

    w.trackstart();
    w.port(1);
    w.channelprefix(0);
    w.program(0, 19);
    w.bank(0, 0);
    w.banklsb(0, 1);
    w.volume(0, 100);
    w.pan(0, 64);
    w.expression(0, 127);
    w.reverb(0, 40);
    w.chorus(0, 10);
    w.pitchbendrange(0, 12);
    w.gmon();
    w.time(48);
    w.control(0, 74, 33);
    w.time(48);
    w.noteon(0, 60, 100);
    w.noteon(0, 64, 90);
    w.time(96);
    w.noteoff(0, 60, 0);  // running status, note-on form
    w.noteoff(0, 64, 64);
    w.polyaftertouch(0, 67, 20);
    w.channelpressure(0, 50);
    w.pitchbend(0, 8192);
    w.pitchbend(0, 16383);
    w.sustain(0, 127);
    w.modulation(0, 5);
    w.time(96);
    w.noteon(0, 67, 80);
    w.time(480);
    w.noteoff(0, 67, 0);
    w.sustain(0, 0);
    w.time(192);
    w.endoftrack();
    w.trackend();

    w.trackstart();
    w.gsreset();
    w.xgon();
    w.gsexit();
    const uint8_t body[] = {0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0xF7};
    w.sysex(sizeof body, body);
    w.songposition(300);
    w.songselect(2);
    w.tunerequest();
    w.timingclock();
    w.startsong();
    w.continuesong();
    w.stopsong();
    w.activesensing();
    w.time(200);
    w.noteon(9, 36, 120);
    w.time(10);
    w.noteoff(9, 36, 0);
    w.rpnmsb(9, 0);
    w.rpnlsb(9, 1);
    w.dataentry(9, 64);
    w.dataincrement(9, 0);
    w.datadecrement(9, 0);
    w.breath(9, 1);
    w.foot(9, 2);
    w.portamento(9, 3);
    w.time(750);
    w.endoftrack();
    w.trackend();
}

void format0(Writer& w)
{
    w.header(0, 1, 480);
    w.trackstart();
    w.tempo(600000);
    w.time(960);
    for (int i = 0; i < 8; ++i) {
        w.noteon(i & 1, 60 + i, 100);
        w.time(120);
        w.noteoff(i & 1, 60 + i, 0);
    }
    w.time(960);
    w.endoftrack();
}

void trimmed(Writer& w)
{
    w.header(1, 0, 96);
    w.trackstart();
    w.tempo(500000);
    w.noteon(0, 60, 100);
    w.time(96);
    w.noteoff(0, 60, 0);
    w.trackend();
    w.trackstart();
    w.noteon(1, 62, 100);
    w.time(48);
    w.noteoff(1, 62, 0);
    w.trackend();
}

void nonotes(Writer& w)
{
    w.header(1, 0, 192);
    w.trackstart();
    w.tempo(500000);
    w.time(100);
    w.program(0, 1);
    w.time(100);
    w.control(0, 7, 90);
    w.time(300);
    w.endoftrack();
}

void largeevents(Writer& w)
{
    w.header(1, 0, 96);
    w.trackstart();
    Bytes body(2000, 0x11);
    body.back() = 0xF7;
    w.sysex(static_cast<int16_t>(body.size()), body.data());
    Bytes words(1500, 'a');
    w.time(10);
    w.text(1, static_cast<uint16_t>(words.size()), words.data());
    w.time(10);
    w.noteon(0, 60, 1);
    w.time(10);
    w.meta(0x7F, static_cast<uint16_t>(words.size()), words.data());
    w.noteoff(0, 60, 0);
    w.endoftrack();
}

void hugepause(Writer& w)
{
    w.header(1, 0, 96);
    w.trackstart();
    w.noteon(0, 60, 100);
    w.time(0x1000000);  // the reader ends the track here
    w.noteoff(0, 60, 0);
    w.trackend();
    w.trackstart();
    w.noteon(1, 60, 100);
    w.time(720000);  // an hour and more at 120 beats a minute
    w.noteoff(1, 60, 0);
    w.time(20);
    w.noteon(1, 61, 100);
    w.trackend();
}

void notracks(Writer& w)
{
    w.header(1, 0, 96);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t get32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Offset of the n-th track chunk (from 0), or 0 when there is none.
size_t track(const Bytes& b, int n)
{
    size_t at = 8 + get32(b, 4);
    for (;;) {
        if (at + 8 > b.size())
            return 0;
        if (n-- == 0)
            return at;
        at += 8 + get32(b, at + 4);
    }
}

void damage(const std::string& name, const Bytes& good)
{
    save(name + "-cut-half", Bytes(good.begin(), good.begin() + good.size() / 2));
    save(name + "-cut-last", Bytes(good.begin(), good.end() - 1));
    save(name + "-cut-header", Bytes(good.begin(), good.begin() + 11));

    Bytes b = good;
    b.insert(b.begin(), 300, 0x52);  // junk before the header
    save(name + "-junk-before", b);

    size_t t = track(good, 0);
    if (t) {
        b = good;
        put32(b, t + 4, get32(b, t + 4) + 1000);  // longer than the file
        save(name + "-track-too-long", b);
        b = good;
        put32(b, t + 4, get32(b, t + 4) / 2);
        save(name + "-track-too-short", b);
        b = good;
        memcpy(&b[t], "MTrx", 4);
        save(name + "-bad-track-tag", b);
        b = good;
        put32(b, t + 4, 0);
        save(name + "-track-empty", b);

        // A lost status byte: the first event's status becomes a data byte.
        b = good;
        for (size_t i = t + 8; i + 1 < b.size(); ++i) {
            if (b[i] >= 0x80 && b[i] != 0xFF && b[i - 1] < 0x80) {
                b[i] = 0x3C;
                break;
            }
        }
        save(name + "-lost-status", b);

        // A status byte that has no meaning in a file.
        b = good;
        for (size_t i = t + 8; i < b.size(); ++i) {
            if (b[i] >= 0x80 && b[i] < 0xF0) {
                b[i] = 0xF4;
                break;
            }
        }
        save(name + "-undefined-status", b);

        // Bytes after the end of track, inside the chunk.
        b = good;
        size_t end = t + 8 + get32(b, t + 4);
        const uint8_t garbage[] = {0x00, 0x90, 0x40, 0x40, 0x10, 0x80, 0x40, 0x00};
        b.insert(b.begin() + static_cast<long>(end), garbage, garbage + sizeof garbage);
        put32(b, t + 4, get32(b, t + 4) + sizeof garbage);
        save(name + "-garbage-after-end", b);
    }

    b = good;
    put32(b, 4, 8);  // two extra header bytes
    b.insert(b.begin() + 14, {0xAB, 0xCD});
    save(name + "-long-header", b);
    b = good;
    put32(b, 4, 4);
    save(name + "-short-header", b);
    b = good;
    b[9] = 3;
    save(name + "-format-3", b);
    b = good;
    b[10] = 0x7F;  // more tracks than the file holds
    save(name + "-many-tracks", b);
    b = good;
    b[12] = 0xE7;  // a time-code division
    b[13] = 0x28;
    save(name + "-smpte-division", b);
    b = good;
    b[12] = 0;
    b[13] = 0;
    save(name + "-zero-division", b);

    // Bit flips at a few fixed places.
    for (size_t k = 1; k <= 3; ++k) {
        b = good;
        size_t at = 14 + (good.size() - 14) * k / 4;
        b[at] ^= 0x80;
        save(name + "-flip" + std::to_string(k), b);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: makecorpus DIRECTORY\n");
        return 2;
    }
    dir = argv[1];

    Bytes full = make("full", fullsong);
    damage("full", full);
    damage("format0", make("format0", format0));
    make("trimmed", trimmed);
    damage("nonotes", make("nonotes", nonotes));
    Bytes large = make("large-events", largeevents);
    damage("large-events", large);
    make("huge-pause", hugepause);
    make("no-tracks", notracks);

    // System exclusive events whose length field cannot be trusted, or that
    // never end, written by hand since the writer always makes them right.
    const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                            'M', 'T', 'r', 'k', 0, 0, 0, 0};
    struct Raw {
        const char* name;
        Bytes events;
    } raws[] = {
        {"sysex-wrong-length", {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x00, 0xF7, 0x00,
                                0xFF, 0x2F, 0x00}},
        {"sysex-no-length", {0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00}},
        {"sysex-unterminated", {0x00, 0xF0, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0xFF, 0x2F,
                                0x00}},
        {"sysex-f7-escape", {0x00, 0xF7, 0x03, 0x01, 0x02, 0xF7, 0x00, 0xF0, 0x00, 0xF7, 0x00,
                             0xFF, 0x2F, 0x00}},
        {"meta-past-end", {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x01, 0x8F, 0x00,
                           0x41}},
        {"running-status-across-meta", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x60, 0x3C,
                                        0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"bad-data-bytes", {0x00, 0x90, 0x3C, 0x80, 0x00, 0x90, 0x85, 0x40, 0x00, 0xB0, 0x07, 0x80,
                            0x00, 0xC0, 0x90, 0x00, 0xFF, 0x2F, 0x00}},
        {"odd-metas", {0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x0F, 0x18, 0x08,
                       0x00, 0xFF, 0x59, 0x02, 0x08, 0x00, 0x00, 0xFF, 0x20, 0x02, 0x01, 0x02, 0x00,
                       0xFF, 0x00, 0x01, 0x05, 0x00, 0xFF, 0x2F, 0x00}},
        {"four-byte-delta", {0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        {"tempo-zero", {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x83, 0x60, 0x90, 0x3C, 0x40,
                        0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Raw& r : raws) {
        Bytes b(head, head + sizeof head);
        b.insert(b.end(), r.events.begin(), r.events.end());
        put32(b, 18, static_cast<uint32_t>(r.events.size()));
        save(r.name, b);
    }
    printf("makecorpus: %d files in %s\n", written, dir.c_str());
    return 0;
}
