// PauseScanner: the analysis pass. Reads a song once and records when its
// first and last events and notes happen and when it ends.
#ifndef HUSHCUT_SCANNER_H
#define HUSHCUT_SCANNER_H

#include <cstdint>

#include "tavro.h"

class PauseScanner : public MidiReader {
public:
    // Tick times within a track, -1 while nothing of the kind was seen.
    int32_t firstevent;
    int32_t lastevent;
    int32_t firstnote;
    int32_t lastnote;
    int32_t endtime;
    // The track of the first and of the last note (from 1), 0 while none:
    // in format 2 their playing times are taken in that track's tempo map.
    int16_t firstnotetrack;
    int16_t lastnotetrack;

    explicit PauseScanner(const char* name);
    ~PauseScanner() override;

    void error(const char* text) override;
    void warning(const char* text) override;
    void trackstart(int16_t track, int32_t length, int16_t channel) override;
    void rawevent(int16_t status, int16_t length, const uint8_t* data) override;
    void rawlargeevent(int16_t status, FILE* file, int32_t filepos, int32_t length) override;
    void meta(int16_t type, int16_t length, const uint8_t* data) override;
    void largemeta(int16_t type, FILE* file, int32_t filepos, int32_t length) override;
    void endoftrack() override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void percent(int16_t percent) override;

    // The header's division, negative for a time code.
    int16_t division() const { return unitsperbeat_; }

protected:
    // Notes switched on and not yet off in the current track.
    uint8_t sounding[16][128];

    void update(bool isnote);
};

#endif
