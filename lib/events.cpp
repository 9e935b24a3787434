// Defaults of the reader's event operations: most do nothing, the controller
// operations forward to control(), so that overriding control() sees them all.
#include <type_traits>

#include "tavro.h"

#include "midiformat.h"

// The lists of midiformat.h, which tavro.h cannot use, are to give each
// operation as tavro.h declares it.
#define TAVRO_DECLARED(name, parameters, arguments)                                         \
    static_assert(std::is_same_v<decltype(&MidiReader::name), void(MidiReader::*) parameters>, \
                  "MidiReader declares " #name " otherwise");
#define TAVRO_DECLARED_CONTROLLER(name, number) \
    TAVRO_DECLARED(name, (int16_t channel, int16_t value), ())
TAVRO_READER_FRAME(TAVRO_DECLARED)
TAVRO_READER_EVENTS(TAVRO_DECLARED)
TAVRO_CONTROLLERS(TAVRO_DECLARED_CONTROLLER)
#undef TAVRO_DECLARED_CONTROLLER
#undef TAVRO_DECLARED

void MidiReader::header(int16_t, int16_t, int16_t) {}
void MidiReader::trackstart(int16_t, int32_t, int16_t) {}
void MidiReader::trackend(int16_t) {}
// In a merged read this gets the ticks since the previous step, once for all tracks, before the
// events due then.
void MidiReader::time(uint32_t) {}
void MidiReader::rawevent(int16_t, int16_t, const uint8_t*) {}
void MidiReader::rawlargeevent(int16_t, FILE*, int32_t, int32_t) {}
void MidiReader::meta(int16_t, int16_t, const uint8_t*) {}
void MidiReader::largemeta(int16_t, FILE*, int32_t, int32_t) {}
void MidiReader::text(int16_t, int16_t, const char*, const uint8_t*) {}
void MidiReader::endoftrack() {}
void MidiReader::channelprefix(int16_t) {}
void MidiReader::port(int16_t) {}
void MidiReader::sequencenumber(int16_t) {}
void MidiReader::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::timesig(int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::tempo(uint32_t) {}
void MidiReader::keysig(int16_t, int16_t) {}
void MidiReader::program(int16_t, int16_t) {}
void MidiReader::control(int16_t, int16_t, int16_t) {}

#define TAVRO_FORWARD_CONTROLLER(name, number) \
    void MidiReader::name(int16_t channel, int16_t value) { control(channel, number, value); }
// Volume on channel 0 at 90 arrives as control(0, 7, 90). An override of one of these operations
// keeps its controller from control() unless it forwards the value itself.
TAVRO_CONTROLLERS(TAVRO_FORWARD_CONTROLLER)
#undef TAVRO_FORWARD_CONTROLLER

// The decoder consumed three control changes for this; give them back as
// they stood in the file, with their zero delta times.
void MidiReader::pitchbendrange(int16_t channel, int16_t semitones)
{
    // Parameter 0 must be selected by both halves before data entry sets it. With semitones 2,
    // control() gets 101 = 0, 100 = 0, then 6 = 2. No time() precedes the first, only the two that
    // follow.
    rpnmsb(channel, 0);
    time(0);
    rpnlsb(channel, 0);
    time(0);
    dataentry(channel, semitones);
}

void MidiReader::noteon(int16_t, int16_t, int16_t) {}
void MidiReader::noteoff(int16_t, int16_t, int16_t) {}
void MidiReader::pitchbend(int16_t, int16_t) {}
void MidiReader::polyaftertouch(int16_t, int16_t, int16_t) {}
void MidiReader::channelpressure(int16_t, int16_t) {}
void MidiReader::songposition(int16_t) {}
void MidiReader::songselect(int16_t) {}
void MidiReader::tunerequest() {}
void MidiReader::timingclock() {}
void MidiReader::startsong() {}
void MidiReader::continuesong() {}
void MidiReader::stopsong() {}
void MidiReader::activesensing() {}
void MidiReader::sysex(int16_t, const uint8_t*) {}
void MidiReader::largesysex(FILE*, int32_t, int32_t) {}
void MidiReader::xgon() {}
void MidiReader::gmon() {}
void MidiReader::gsreset() {}
void MidiReader::gsexit() {}
// A merged read calls this last, after percent(100), and skips it when reading failed.
void MidiReader::endofread() {}

void MidiReader::largepause(uint32_t)
{
    // This only reports; the caller decides whether the track goes on. Merging ends a track at a
    // large first delta but continues after a later one.
    warning("Unrealistic large pause found");
}

void MidiReader::percent(int16_t) {}

const uint8_t* MidiReader::peek(uint16_t count)
{
    // readpos_ is not advanced here, so the next read starts at the same byte.
    return fetch(readpos_, count);
}
