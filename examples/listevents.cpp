// listevents: prints every event of a Standard MIDI File in playing order,
// with its time in ticks and in milliseconds from the song's start.
//
//   listevents song.mid      reads the file
//   listevents -             reads the song from standard input, in memory
//
// The merged reader delivers the events of all tracks in one time order and
// keeps one clock for them all, so that the tempo changes of the first track
// time every track, as a player would. Messages of the library go to standard
// error; the exit status is 1 when the song could not be read to its end.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <tavro/tavro.h>

namespace {

class EventLister : public MidiMergeReader {
public:
    using MidiMergeReader::MidiMergeReader;

    void header(int16_t format, int16_t ntracks, int16_t division) override
    {
        if (division < 0)
            printf("format %d, %d tracks, %d frames a second of %d ticks\n", format, ntracks,
                   -static_cast<int8_t>(division >> 8), division & 0xFF);
        else
            printf("format %d, %d tracks, %d ticks a beat\n", format, ntracks, division);
        printf("%10s %10s  %5s  %s\n", "ticks", "ms", "track", "event");
    }

    // Channels are shown 1 to 16, as musicians count them.
    void noteon(int16_t channel, int16_t note, int16_t velocity) override
    {
        line("note on   channel %d  %-4s velocity %d", channel + 1, notename(note), velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override
    {
        line("note off  channel %d  %-4s velocity %d", channel + 1, notename(note), velocity);
    }
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override
    {
        line("aftertouch channel %d  %-4s pressure %d", channel + 1, notename(note), pressure);
    }
    void control(int16_t channel, int16_t controller, int16_t value) override
    {
        line("control   channel %d  controller %d value %d", channel + 1, controller, value);
    }
    void program(int16_t channel, int16_t program) override
    {
        line("program   channel %d  %d (%s)", channel + 1, program, programname(program, channel));
    }
    void channelpressure(int16_t channel, int16_t pressure) override
    {
        line("pressure  channel %d  %d", channel + 1, pressure);
    }
    void pitchbend(int16_t channel, int16_t value) override
    {
        line("pitch bend channel %d  %d", channel + 1, value - 8192);
    }
    void tempo(uint32_t usperbeat) override
    {
        line("tempo %u us a beat (%.2f beats a minute)", usperbeat,
             usperbeat ? 60e6 / usperbeat : 0.0);
    }
    void timesig(int16_t numerator, int16_t denom, int16_t, int16_t) override
    {
        line("time signature %d/%d", numerator, denom);
    }
    void keysig(int16_t sharpsflats, int16_t minor) override
    {
        line("key signature %d %s, %s", sharpsflats < 0 ? -sharpsflats : sharpsflats,
             sharpsflats < 0 ? "flats" : "sharps", minor ? "minor" : "major");
    }
    void text(int16_t type, int16_t length, const char* kind, const uint8_t* data) override
    {
        // The data is valid only during the call; it is printed at once.
        line("%s \"%.*s\"", kind ? kind : "text", length, reinterpret_cast<const char*>(data));
        (void)type;
    }
    void meta(int16_t type, int16_t length, const uint8_t*) override
    {
        line("meta event %02X, %d bytes", type & 0xFF, length);
    }
    void largemeta(int16_t type, FILE*, int32_t, int32_t length) override
    {
        line("meta event %02X, %d bytes", type & 0xFF, length);
    }
    void sysex(int16_t length, const uint8_t*) override { line("system exclusive, %d bytes", length); }
    void largesysex(FILE*, int32_t, int32_t length) override
    {
        line("system exclusive, %d bytes", length);
    }
    void sequencenumber(int16_t number) override { line("sequence number %d", number); }
    void channelprefix(int16_t channel) override { line("channel prefix %d", channel + 1); }
    void port(int16_t port) override { line("port %d", port); }
    void smpteoffset(int16_t rate, int16_t hour, int16_t minute, int16_t second, int16_t frame,
                     int16_t subframe) override
    {
        line("SMPTE offset %02d:%02d:%02d frame %d.%02d (rate code %d)", hour, minute, second,
             frame, subframe, rate);
    }
    void songposition(int16_t position) override { line("song position %d", position); }
    void songselect(int16_t song) override { line("song select %d", song); }
    void tunerequest() override { line("tune request"); }
    void timingclock() override { line("timing clock"); }
    void startsong() override { line("start"); }
    void continuesong() override { line("continue"); }
    void stopsong() override { line("stop"); }
    void activesensing() override { line("active sensing"); }
    void gmon() override { line("General MIDI on"); }
    void gsreset() override { line("GS reset"); }
    void gsexit() override { line("GS exit"); }
    void xgon() override { line("XG on"); }
    void endoftrack() override { line("end of track"); }

private:
    // Milliseconds from the start: the reader's clock for a division in
    // ticks a beat; for a time-code division, ticks are a fixed time.
    uint32_t milliseconds()
    {
        const int16_t d = division();
        if (d >= 0)
            return mstime();
        const uint32_t persecond = static_cast<uint32_t>(-static_cast<int8_t>(d >> 8)) * (d & 0xFF);
        return persecond ? static_cast<uint32_t>(uint64_t(ticks()) * 1000 / persecond) : 0;
    }

    // One line: the time, the track, and the event as the format says.
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...)
    {
        printf("%10u %10u  %5d  ", ticks(), milliseconds(), track());
        va_list args;
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
        printf("\n");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: listevents song.mid\n       listevents - < song.mid\n");
        return 2;
    }
    if (argv[1][0] == '-' && argv[1][1] == '\0') {
        std::vector<uint8_t> song;
        int c;
        while ((c = getchar()) != EOF)
            song.push_back(static_cast<uint8_t>(c));
        EventLister lister(MidiBytes{song.data(), song.size()}, SM_READ, MidiSizeAtRead());
        return lister.read() ? 0 : 1;
    }
    EventLister lister(argv[1], nullptr, SM_READ, MidiSizeAtRead());
    if (!lister.file()) {
        perror(argv[1]);
        return 1;
    }
    return lister.read() ? 0 : 1;
}
