// A reader that writes down every operation it is given, one line each, so
// that a test can compare the whole sequence: "noteon 0 60 64", "time 96".
#ifndef TESTS_RECORDER_H
#define TESTS_RECORDER_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "midibytes.h"
#include "tavro.h"

template <class Base = MidiReader>
class RecorderOf : public Base {
public:
    std::vector<std::string> log;
    bool stoponerror = false;  // set failed_ in error(), as the tool's readers do
    bool withtime = false;     // prefix each event with "@abstime "
    bool replaydefaults = false;  // let controller and pitchbendrange defaults run

    using Base::Base;

    void add(const char* format, ...)
    {
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log.push_back(line);
    }
    void event(const char* format, ...)
    {
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (withtime)
            log.push_back("@" + std::to_string(this->abstime()) + " " + line);
        else
            log.push_back(line);
    }
    std::string joined(const char* separator = "\n") const
    {
        std::string s;
        for (size_t i = 0; i < log.size(); ++i) {
            if (i)
                s += separator;
            s += log[i];
        }
        return s;
    }
    bool failed() const { return this->failed_; }
    void setmode(uint16_t mode) { this->readmode = mode; }

    void error(const char* t) override
    {
        add("error %s", t);
        if (stoponerror)
            this->failed_ = true;
    }
    void warning(const char* t) override { add("warning %s", t); }
    void header(int16_t f, int16_t n, int16_t d) override { add("header %d %d %d", f, n, d); }
    void trackstart(int16_t t, int32_t len, int16_t ch) override { add("trackstart %d %d %d", t, len, ch); }
    void trackend(int16_t t) override { add("trackend %d", t); }
    void time(uint32_t d) override { add("time %u", d); }
    void rawevent(int16_t s, int16_t len, const uint8_t* p) override
    {
        event("rawevent %02X %d [%s]", s & 0xFF, len, p ? tohex(p, len).c_str() : "null");
    }
    void rawlargeevent(int16_t s, FILE* f, int32_t pos, int32_t len) override
    {
        event("rawlargeevent %02X %s %d %d", s & 0xFF, f ? "file" : "nofile", pos, len);
    }
    void meta(int16_t type, int16_t len, const uint8_t* p) override
    {
        event("meta %02X %d [%s]", type & 0xFF, len, p ? tohex(p, len).c_str() : "null");
    }
    void largemeta(int16_t type, FILE* f, int32_t pos, int32_t len) override
    {
        event("largemeta %02X %s %d %d", type & 0xFF, f ? "file" : "nofile", pos, len);
    }
    void text(int16_t type, int16_t len, const char* kind, const uint8_t* p) override
    {
        event("text %d %d %s [%s]", type, len, kind ? kind : "null", p ? tohex(p, len).c_str() : "null");
    }
    void endoftrack() override { event("endoftrack"); }
    void channelprefix(int16_t c) override { event("channelprefix %d", c); }
    void port(int16_t p) override { event("port %d", p); }
    void sequencenumber(int16_t n) override { event("sequencenumber %d", n); }
    void smpteoffset(int16_t r, int16_t h, int16_t m, int16_t s, int16_t f, int16_t sf) override
    {
        event("smpteoffset %d %d %d %d %d %d", r, h, m, s, f, sf);
    }
    void timesig(int16_t n, int16_t d, int16_t c, int16_t b) override { event("timesig %d %d %d %d", n, d, c, b); }
    void tempo(uint32_t t) override { event("tempo %u", t); }
    void keysig(int16_t sf, int16_t mi) override { event("keysig %d %d", sf, mi); }
    void program(int16_t c, int16_t p) override { event("program %d %d", c, p); }
    void control(int16_t c, int16_t n, int16_t v) override { event("control %d %d %d", c, n, v); }

#define RECORD_CONTROLLER(name)                    \
    void name(int16_t c, int16_t v) override       \
    {                                              \
        if (replaydefaults)                        \
            Base::name(c, v);                      \
        else                                       \
            event(#name " %d %d", c, v);           \
    }
    RECORD_CONTROLLER(bank)
    RECORD_CONTROLLER(modulation)
    RECORD_CONTROLLER(breath)
    RECORD_CONTROLLER(foot)
    RECORD_CONTROLLER(portamento)
    RECORD_CONTROLLER(dataentry)
    RECORD_CONTROLLER(volume)
    RECORD_CONTROLLER(pan)
    RECORD_CONTROLLER(expression)
    RECORD_CONTROLLER(banklsb)
    RECORD_CONTROLLER(sustain)
    RECORD_CONTROLLER(reverb)
    RECORD_CONTROLLER(chorus)
    RECORD_CONTROLLER(dataincrement)
    RECORD_CONTROLLER(datadecrement)
    RECORD_CONTROLLER(rpnlsb)
    RECORD_CONTROLLER(rpnmsb)
#undef RECORD_CONTROLLER

    void pitchbendrange(int16_t c, int16_t s) override
    {
        event("pitchbendrange %d %d", c, s);
        if (replaydefaults)
            Base::pitchbendrange(c, s);
    }
    void noteon(int16_t c, int16_t n, int16_t v) override { event("noteon %d %d %d", c, n, v); }
    void noteoff(int16_t c, int16_t n, int16_t v) override { event("noteoff %d %d %d", c, n, v); }
    void pitchbend(int16_t c, int16_t v) override { event("pitchbend %d %d", c, v); }
    void polyaftertouch(int16_t c, int16_t n, int16_t p) override { event("polyaftertouch %d %d %d", c, n, p); }
    void channelpressure(int16_t c, int16_t p) override { event("channelpressure %d %d", c, p); }
    void songposition(int16_t p) override { event("songposition %d", p); }
    void songselect(int16_t s) override { event("songselect %d", s); }
    void tunerequest() override { event("tunerequest"); }
    void timingclock() override { event("timingclock"); }
    void startsong() override { event("startsong"); }
    void continuesong() override { event("continuesong"); }
    void stopsong() override { event("stopsong"); }
    void activesensing() override { event("activesensing"); }
    void sysex(int16_t len, const uint8_t* p) override
    {
        event("sysex %d [%s]", len, p ? tohex(p, len).c_str() : "null");
    }
    void largesysex(FILE* f, int32_t pos, int32_t len) override
    {
        event("largesysex %s %d %d", f ? "file" : "nofile", pos, len);
    }
    void xgon() override { event("xgon"); }
    void gmon() override { event("gmon"); }
    void gsreset() override { event("gsreset"); }
    void gsexit() override { event("gsexit"); }
    void endofread() override { add("endofread"); }
    void largepause(uint32_t d) override
    {
        add("largepause %u", d);
        Base::largepause(d);
    }
    void percent(int16_t p) override
    {
        if (recordpercent)
            add("percent %d", p);
    }
    bool recordpercent = true;
};

using Recorder = RecorderOf<MidiReader>;

#endif
