// SettingsChase: keeps the settings in force at the window's start those of
// the original when the trim moves a song's opening to that start.
//
// A setting holds until the next one of its kind: program change, each
// controller number (the parameter sequences 6, 38 and 96-101 excepted, which
// only mean something in their place), pitch bend and channel pressure, per
// channel and port; tempo and time signature for the whole song. The trim
// moves every event before the window to its start, where a player takes them
// in track order. A setting of a later track that the original overrode in
// time by one of an earlier track would then come last and win. Such
// settings had their effect only inside the pause that is cut, so the copy
// leaves them out.
//
// The pass reads each track only up to the window's start and keeps, per
// kind, the setting in force there and the one a player takes last once all
// of them stand on the start tick: a fixed table per port in use, however
// long the song.
#ifndef HUSHCUT_SETTINGS_H
#define HUSHCUT_SETTINGS_H

#include <cstdint>

#include "songsource.h"

class SettingsChase {
public:
    SettingsChase();
    ~SettingsChase();

    // Reads the song up to start, the trimmer's window start, in each track
    // (the whole song where the tempo an unread rest of a track may set
    // could change how a later track reads). Returns 1 when the table is
    // known (songs of independent tracks, format 2, are left as they are),
    // 0 when the song could not be opened or the table not be allocated.
    int read(const SongSource& song, uint32_t start);

    // Kinds whose setting taken last on the start tick is not the one in
    // force: with none, the copy leaves nothing out.
    uint32_t conflicts() const { return conflicts_; }

    // The two orders that no leaving-out mends, counted by read: a bank
    // select in force that the original takes before the program change in
    // force, from an earlier track, which the copy now takes first; and a
    // setting in force from before the start that lies in a later track than
    // a note on the start tick of its channel (or any, for tempo and time
    // signature), which the copy now plays before it.
    uint32_t bankafterprogram;
    uint32_t afterfirstnote;

    // Makes this chase one more pass's over the song that other read: the
    // same table, shared (other must outlive this chase and stays as it is),
    // with a place of its own, so that parts of a copy on several threads
    // each follow their own tracks.
    void follow(const SettingsChase& other);

    // Called by the trimming pass as it reads the song again, in its order.
    void trackstart(int16_t track);
    void port(int16_t port);
    // Before each event, with the time of the track's previous event.
    void time(uint32_t previous, uint32_t delta)
    {
        // previous < start_ while before_ is set, so this cannot wrap.
        if (before_ && delta >= start_ - previous)
            before_ = false;
    }
    // Whether the trimming pass is still before the start in its track:
    // only there is anything left out.
    bool beforestart() const { return before_; }
    // Whether the event, a channel message, is a setting to leave out.
    bool leavesout(int16_t status, const uint8_t* data) const;
    bool leavesouttempo() const;
    bool leavesouttimesig() const;

private:
    // One kind of setting: the one in force at the start (track 0 while
    // none was seen) and the one taken last on the start tick.
    struct Held {
        uint32_t time;
        uint32_t value;
        uint32_t last;
        int16_t track;
    };
    struct Port;
    friend class SettingsPass;

    enum { kPorts = 257, kKinds = 131 };

    uint32_t start_;
    uint32_t conflicts_;
    bool usable_;
    // One table per port in use; [0] serves tracks without a port.
    Port* ports_[kPorts];
    Held tempo_;
    Held timesig_;
    // The first track with a note on the start tick, for tempo and time
    // signature; 0 while none.
    int16_t notetrack_;
    // Where the trimming pass stands.
    int16_t track_;
    int16_t port_;
    bool before_;
    // The table is another chase's (follow()).
    bool shared_ = false;

    Port* portof(int16_t index);
    bool overridden(const Held& held) const;
    void clear();
    // Counts what read found; 0 when the table could not be allocated.
    int finish();

    SettingsChase(const SettingsChase&) = delete;
    SettingsChase& operator=(const SettingsChase&) = delete;
};

#endif
