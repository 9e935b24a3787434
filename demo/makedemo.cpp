// Writes the demo song that hushcut's README trims: a short format 1 tune
// whose first note waits one bar and whose tracks run on for two bars after
// the last note, so both pauses are there to be cut.
//
//   makedemo demo/pauses.mid
//
// The output depends on nothing but this program and the writer, so the
// shipped file can be checked by making it again.
#include <cstdio>

#include "tavro.h"

namespace {

const int16_t division = 96;       // ticks per beat
const uint32_t beat = division;
const uint32_t bar = 4 * beat;
const uint32_t songend = 6 * bar;  // where every track ends

struct Note {
    int16_t key;
    uint32_t length;
};

// Starts after a silent first bar and ends with a held note in bar four.
const Note melody[] = {
    {60, beat}, {64, beat}, {67, beat}, {72, beat},
    {71, beat}, {67, beat}, {62, beat}, {65, beat},
    {64, bar},
};

void name(MidiWriter& w, const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    w.text(3, length, reinterpret_cast<const uint8_t*>(text));
}

void conductor(MidiWriter& w) {
    w.trackstart();
    name(w, "Pauses");
    w.timesig(4, 4, 24, 8);
    w.tempo(500000);  // 120 beats per minute
    w.keysig(0, 0);
    w.time(songend);
    w.endoftrack();
    w.trackend();
}

void tune(MidiWriter& w) {
    const int16_t channel = 0;
    w.trackstart();
    name(w, "Melody");
    w.program(channel, 73);  // flute
    w.volume(channel, 100);
    uint32_t now = bar;      // the pause before the first note
    w.time(bar);
    for (const Note& note : melody) {
        w.noteon(channel, note.key, 80);
        w.time(note.length);
        w.noteoff(channel, note.key, 0);
        now += note.length;
    }
    // A controller a beat after the last note: an event, but not a note.
    w.time(beat);
    w.control(channel, 123, 0);  // all notes off
    now += beat;
    w.time(songend - now);
    w.endoftrack();
    w.trackend();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedemo file.mid\n");
        return 1;
    }
    MidiWriter w(argv[1]);
    if (!w.file()) {
        std::perror(argv[1]);
        return 1;
    }
    w.header(1, 2, division);
    conductor(w);
    tune(w);
    if (!w.finish()) {
        std::fprintf(stderr, "%s: could not write the whole file\n", argv[1]);
        return 1;
    }
    return 0;
}
