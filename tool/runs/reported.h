// A reader of the library whose errors, warnings and progress go to a
// reporter: its own, which keeps them, unless the run gives another. An
// error stops the read, as the library's own handler does.
#ifndef HUSHCUT_REPORTED_H
#define HUSHCUT_REPORTED_H

#include <cstdint>

#include "reporter.h"

template <class Reader>
class Reported : public Reader {
public:
    using Reader::Reader;

    Reporter* reporter = &own_;

    void error(const char* text) override
    {
        reporter->error(text);
        this->failed_ = true;
    }
    void warning(const char* text) override { reporter->warning(text); }
    void percent(int16_t percent) override { reporter->percent(percent); }

protected:
    Reporter own_;
};

#endif
