// notes: what the library's reader finds in a song, for the browser page's
// piano roll. The notes are laid on a grid of COLUMNS columns over ticks 0
// to SCALE and 128 keys, each cell taking the channel of the last note that
// sounds in it, so that the output stays in proportion to the picture, not
// to the song, however many notes it has. One line per item:
//
//   H format tracks division     the header
//   E tick                       the end of a track
//   C count                      the notes found
//   R key first last channel     columns first to last of a key sound on a channel
//   U units                      the units of playing time a second lasts
//   M tick units unitspertick    the tempo map from tick on: the playing time
//                                at tick and the units each tick after it lasts
//   B tick                       a bar line, up to the song's end; none for a
//                                time-code division
//
// The tempo map and the bar lines come from the tool's own walk over the
// song's tempo changes and time signatures (tool/runs/timelisting.h), so that
// the picture's bar lines stand where hushcut -grid cuts and its seconds are
// the tool's: for any tick, the last bar line at or before it is where the
// grid cuts a start there.
//
// usage: notes FILE SCALE COLUMNS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavro.h"
#include "timelisting.h"

namespace {

const uint32_t kMostColumns = 8192;
// Bar lines listed at most: more than a picture can draw apart.
const size_t kMostBars = 200000;

// Per key and column: 0 silent, else 1 + the channel.
uint8_t grid[128][kMostColumns];

class NoteLister : public MidiReader {
public:
    // The latest end of a track, or -1 before any.
    int64_t end = -1;

    NoteLister(const char* name, uint32_t scale, uint32_t columns)
        : MidiReader(name, nullptr, SM_READ), scale_(scale), columns_(columns)
    {
        // Every channel message but the notes stays raw and is passed over.
        readmode = RM_CONTROLGENERIC | RM_SYSEXPLAIN | RM_RAWPOLYPRESSURE | RM_RAWCONTROL |
                   RM_RAWPROGRAM | RM_RAWCHANNELPRESSURE | RM_RAWPITCHBEND;
    }

    // The page shows the command line's own messages; this pass keeps quiet
    // and, like the tool, stops at damage.
    void error(const char*) override { failed_ = true; }
    void warning(const char*) override {}

    void header(int16_t format, int16_t ntracks, int16_t division) override
    {
        printf("H %d %d %d\n", format, ntracks, division);
    }

    void trackstart(int16_t, int32_t, int16_t) override
    {
        memset(sounding_, 0, sizeof sounding_);
        intrack_ = true;
    }

    void trackend(int16_t) override { closetrack(); }

    // A track cut short by damage ends where the reading stopped.
    void closetrack()
    {
        if (!intrack_)
            return;
        intrack_ = false;
        // A note still sounding at the end of its track lasts until then.
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 128; ++k)
                if (sounding_[c][k])
                    lay(c, k, from_[c][k], ticks());
        printf("E %lu\n", static_cast<unsigned long>(ticks()));
        if (ticks() > end)
            end = ticks();
    }

    void noteon(int16_t channel, int16_t note, int16_t velocity) override
    {
        if (velocity == 0) {
            noteoff(channel, note, 0);
            return;
        }
        // A repeated note-on of a sounding key goes on with the same bar.
        if (!valid(channel, note) || sounding_[channel][note])
            return;
        sounding_[channel][note] = 1;
        from_[channel][note] = ticks();
    }

    void noteoff(int16_t channel, int16_t note, int16_t) override
    {
        if (!valid(channel, note) || !sounding_[channel][note])
            return;
        lay(channel, note, from_[channel][note], ticks());
    }

    void percent(int16_t percent) override { fprintf(stderr, "%-3d%%\r", percent); }

    void print() const
    {
        printf("C %llu\n", static_cast<unsigned long long>(count_));
        for (int k = 0; k < 128; ++k) {
            uint32_t c = 0;
            while (c < columns_) {
                uint8_t cell = grid[k][c];
                uint32_t last = c;
                while (last + 1 < columns_ && grid[k][last + 1] == cell)
                    ++last;
                if (cell)
                    printf("R %d %lu %lu %d\n", k, static_cast<unsigned long>(c),
                           static_cast<unsigned long>(last), cell - 1);
                c = last + 1;
            }
        }
    }

private:
    uint32_t scale_;
    uint32_t columns_;
    bool intrack_ = false;
    uint64_t count_ = 0;
    uint8_t sounding_[16][128] = {};
    uint32_t from_[16][128] = {};

    static bool valid(int16_t channel, int16_t note)
    {
        return channel >= 0 && channel <= 15 && note >= 0 && note <= 127;
    }

    uint32_t column(uint32_t tick) const
    {
        uint64_t c = static_cast<uint64_t>(tick) * columns_ / (static_cast<uint64_t>(scale_) + 1);
        return c < columns_ ? static_cast<uint32_t>(c) : columns_ - 1;
    }

    void lay(int channel, int key, uint32_t from, uint32_t to)
    {
        sounding_[channel][key] = 0;
        ++count_;
        const uint32_t last = column(to);
        for (uint32_t c = column(from); c <= last; ++c)
            grid[key][c] = static_cast<uint8_t>(channel + 1);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fputs("usage: notes FILE SCALE COLUMNS\n", stderr);
        return 2;
    }
    const uint32_t scale = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    uint32_t columns = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
    if (columns < 1 || columns > kMostColumns)
        columns = kMostColumns;
    NoteLister lister(argv[1], scale, columns);
    if (!lister.file()) {
        perror(argv[1]);
        return 1;
    }
    lister.read();
    lister.closetrack();
    lister.print();
    TimeListing listing;
    if (lister.end >= 0 && listtimeline(argv[1], static_cast<uint64_t>(lister.end), kMostBars, listing)) {
        printf("U %llu\n", static_cast<unsigned long long>(listing.unitspersecond));
        for (const TempoStretch& s : listing.tempo)
            printf("M %lu %llu %llu\n", static_cast<unsigned long>(s.tick),
                   static_cast<unsigned long long>(s.units), static_cast<unsigned long long>(s.unitspertick));
        for (uint32_t tick : listing.bars)
            printf("B %lu\n", static_cast<unsigned long>(tick));
    }
    return 0;
}
