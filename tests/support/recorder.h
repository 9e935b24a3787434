// A reader that writes down every operation it is given, one line each, so
// that a test can compare the whole sequence: "noteon 0 60 64", "time 96".
#ifndef TESTS_RECORDER_H
#define TESTS_RECORDER_H

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "midibytes.h"
#include "midiformat.h"
#include "readerops.h"
#include "tavro.h"

template <class Base = MidiReader>
class RecorderOf : public Base {
public:
    std::vector<std::string> log;
    bool stoponerror = false;  // set failed_ in error(), as the tool's readers do
    bool withtime = false;     // prefix each event with "@abstime "
    bool replaydefaults = false;  // let controller and pitchbendrange defaults run

    using Base::Base;

    // A line as printf makes it, of up to 511 characters.
    static std::string formatted(const char* format, va_list args)
    {
        char line[512];
        vsnprintf(line, sizeof line, format, args);
        return line;
    }
    void add(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        log.push_back(formatted(format, args));
        va_end(args);
    }
    // As add, for an event: with withtime, "@abstime " goes in front.
    void event(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const std::string line = formatted(format, args);
        va_end(args);
        log.push_back(withtime ? "@" + std::to_string(this->abstime()) + " " + line : line);
    }
    // Writes down an operation as its name and its arguments in decimal, as
    // an event (timed with withtime) or not:
    //   Line{this, "noteon", true}(0, 60, 64) gives "noteon 0 60 64".
    struct Line {
        RecorderOf* recorder;
        const char* name;
        bool isevent;
        template <class... Numbers>
        void operator()(Numbers... numbers) const
        {
            std::string words = name;
            ((words += " " + std::to_string(numbers)), ...);
            if (isevent)
                recorder->event("%s", words.c_str());
            else
                recorder->add("%s", words.c_str());
        }
    };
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

    // The operations of readerops.h's lists and the named controllers, each
    // written down as its name and its arguments.
#define RECORD_FRAME(name, parameters, arguments) \
    void name parameters override { Line{this, #name, false} arguments; }
    READER_FRAME(RECORD_FRAME)
#undef RECORD_FRAME
#define RECORD_EVENT(name, parameters, arguments) \
    void name parameters override { Line{this, #name, true} arguments; }
    READER_SIGNALS(RECORD_EVENT)
    READER_NUMBERS(RECORD_EVENT)
#undef RECORD_EVENT
#define RECORD_CONTROLLER(name, number)                   \
    void name(int16_t channel, int16_t value) override    \
    {                                                     \
        if (replaydefaults)                               \
            Base::name(channel, value);                   \
        else                                              \
            Line{this, #name, true}(channel, value);      \
    }
    TAVRO_CONTROLLERS(RECORD_CONTROLLER)
#undef RECORD_CONTROLLER
    void pitchbendrange(int16_t c, int16_t s) override
    {
        event("pitchbendrange %d %d", c, s);
        if (replaydefaults)
            Base::pitchbendrange(c, s);
    }

    // The rest, each in a form of its own.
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
    void sysex(int16_t len, const uint8_t* p) override
    {
        event("sysex %d [%s]", len, p ? tohex(p, len).c_str() : "null");
    }
    void largesysex(FILE* f, int32_t pos, int32_t len) override
    {
        event("largesysex %s %d %d", f ? "file" : "nofile", pos, len);
    }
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

// The lines joined as joined() joins a log, for the log a test expects.
inline std::string lines(std::initializer_list<const char*> list)
{
    std::string s;
    for (const char* line : list) {
        if (!s.empty())
            s += '\n';
        s += line;
    }
    return s;
}

#endif
