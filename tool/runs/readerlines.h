// A reader of the library whose errors, warnings and progress go to a
// reporter: its own, which keeps them, unless the run gives another. An
// error stops the read, as the library's own handler does.
#ifndef HUSHCUT_READERLINES_H
#define HUSHCUT_READERLINES_H

#include <cstdint>
#include <vector>

#include "runlines.h"

template <class Reader>
class Reported : public Reader {
public:
    using Reader::Reader;

    Reporter* reporter = &own_;
    // While set, percentages are kept here instead of reported: a part of a
    // song read on a thread of its own, whose percentages are told later.
    std::vector<int16_t>* keptpercents = nullptr;

    void error(const char* text) override
    {
        reporter->error(text);
        this->failed_ = true;
    }
    void warning(const char* text) override { reporter->warning(text); }
    void percent(int16_t percent) override
    {
        if (keptpercents)
            keptpercents->push_back(percent);
        else
            reporter->percent(percent);
    }

    // Tells a part's kept percentages on as one read would have shown them:
    // each part began with no percentage shown, and in one read a value is
    // reported only when it differs from the one before (shown, -1 at first).
    void tellpercents(const std::vector<int16_t>& percents, int16_t& shown)
    {
        for (int16_t p : percents) {
            if (p != shown) {
                shown = p;
                percent(p);
            }
        }
    }

protected:
    Reporter own_;
};

#endif
