// A reader that reaches into the library's state, for the check's own test:
// the uses marked "found" are the ones it must report, and only those.
#include "tavro.h"

class Reaching final : public MidiReader {
public:
    void error(const char*) override { failed_ = true; }
    int32_t after() const { return tell() + readpos_; }  // found
    void restart()
    {
        this->curtrack_ = 0;  // found
        uint8_t* at[2] = {buf_, nullptr};  // found
        lastreadpos_ = abstime() + ticks();
        (void)at;
    }

private:
    int32_t lastreadpos_ = 0;
};
