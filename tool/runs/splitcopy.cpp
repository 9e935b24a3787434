#include "splitcopy.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "pool.h"
#include "runlines.h"
#include "copyoutput.h"
#include "settings.h"

namespace {

// Where the writer of a later part puts its first track in its own file: as
// behind a header of the standard six bytes. The bytes before it are never
// written, and the join leaves them out.
const int32_t kPartStart = 14;

// Where the parts are joined: the output's handle (to), or memory.
struct Joined {
    SafeOutput* out = nullptr;
    int to = -1;
    MidiBytesOut* memory = nullptr;
};

// Puts length bytes at position at of memory, which holds at least at.
bool placeinmemory(MidiBytesOut& memory, int64_t at, const uint8_t* bytes, int64_t length)
{
    const size_t end = static_cast<size_t>(at + length);
    if (end > memory.capacity) {
        uint8_t* grown = static_cast<uint8_t*>(realloc(memory.data, end));
        if (!grown)
            return false;
        memory.data = grown;
        memory.capacity = end;
    }
    memcpy(memory.data + at, bytes, static_cast<size_t>(length));
    memory.length = end;
    return true;
}

// One part of the song, copied on a thread of its own into a file or a
// block of memory of its own.
struct Part {
    TrackPart tracks;
    std::unique_ptr<PauseTrimmer> trimmer;
    std::unique_ptr<SettingsChase> chase;
    std::unique_ptr<ReportingWriter> writer;
    FILE* file = nullptr;
    bool ownfile = false;  // the part's own file, not the output's handle
    MidiBytesOut bytes;    // a later part's own block, for a copy into memory
    Reporter quiet;        // keeps whatever the part would have said
    std::vector<int16_t> percents;
    int16_t read = 0;
    int written = 0;
    int32_t from = 0;  // where the part's bytes begin in its file
    int64_t length = 0;
    int16_t copied = 0;  // tracks written

    Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part()
    {
        // The writer completes what it holds into the file before it closes.
        writer.reset();
        if (file && ownfile)
            fclose(file);
        free(bytes.data);
    }
};

// Opens a part's trimmer and file and reads the song's header, as read()
// does first: the first part copies it into the output's handle (or the
// memory), where it and the part's tracks stand first; the others only take
// in the division and the clock, and write to files (or blocks) of their
// own. False when any of it could not be made or was not clean.
bool preparepart(Part& part, bool first, const PauseTrimmer& like, const Joined& into)
{
    part.trimmer.reset(new (std::nothrow) PauseTrimmer(like.source().own()));
    if (!part.trimmer)
        return false;
    PauseTrimmer& trimmer = *part.trimmer;
    trimmer.reporter = &part.quiet;
    part.percents.reserve(128);
    trimmer.keptpercents = &part.percents;
    trimmer.keptstart = like.keptstart;
    trimmer.keptend = like.keptend;
    trimmer.plainroad = like.plainroad;
    if (like.chase) {
        part.chase.reset(new (std::nothrow) SettingsChase());
        if (!part.chase)
            return false;
        part.chase->follow(*like.chase);
        trimmer.chase = part.chase.get();
    }
    if (!trimmer.file() || trimmer.midilength() != like.midilength())
        return false;
    if (into.memory) {
        part.writer.reset(new (std::nothrow) ReportingWriter(first ? *into.memory : part.bytes));
    } else {
        part.file = first ? into.out->file() : into.out->scratch();
        part.ownfile = !first;
        if (!part.file)
            return false;
        part.writer.reset(new (std::nothrow) ReportingWriter(like.filename(), part.file));
    }
    if (!part.writer)
        return false;
    part.writer->reporter = &part.quiet;
    part.writer->writeinblocks();
    if (first) {
        trimmer.attach(part.writer.get());
    } else {
        part.writer->startpart(kPartStart);
        part.from = kPartStart;
    }
    if (!trimmer.readheader() || (first && !trimmer.headercopied()) || !part.quiet.lines().empty())
        return false;
    trimmer.attach(part.writer.get());
    return true;
}

// Whether a part was copied as the copy in one piece copies its tracks.
bool clean(const Part& part)
{
    return part.read && part.written && part.quiet.lines().empty() && !part.quiet.more() &&
           !part.trimmer->latetimes();
}

// The copy in parts, into the output's handle or the memory: 1 when it was
// made, complete; 0 when it was not, touched set once the handle or the
// memory may have been written. The parts' files, blocks and writers are
// gone when it returns.
int copyparts(PauseTrimmer& trimmer, const Joined& into, const std::vector<int32_t>& starts,
              const std::vector<TrackPart>& tracks, uint32_t& settingsdropped, bool& touched)
{
    // Opened, past the header and given their files here, so that the
    // threads only read and write.
    std::vector<Part> parts(tracks.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].tracks = tracks[i];
        touched = true;
        if (!preparepart(parts[i], i == 0, trimmer, into))
            return 0;
    }
    // Each part is joined behind the ones before as soon as they are all
    // done, while the later ones are still being copied.
    const int count = static_cast<int>(parts.size());
    int64_t at = 0;
    bool joining = true;
    runpool(
        count, count, count,
        [&parts, &starts](int i) {
            Part& part = parts[static_cast<size_t>(i)];
            part.read = part.trimmer->readpart(part.tracks.first, part.tracks.last,
                                               starts[static_cast<size_t>(part.tracks.first - 1)]);
            // The first part's writer goes on to count the later parts'
            // tracks into the header.
            if (i == 0) {
                part.writer->flush();
                part.written = !part.writer->ioerror();
            } else {
                part.written = part.writer->finish();
            }
        },
        [&parts, &at, &joining, &into](int i) {
            Part& part = parts[static_cast<size_t>(i)];
            if (!joining || !clean(part)) {
                joining = false;
                return;
            }
            part.length = part.writer->midilength() - part.from;
            part.copied = part.writer->ntracks();
            // The copy in one piece stops at the largest position there is.
            if (part.length > INT32_MAX - at) {
                joining = false;
                return;
            }
            if (i > 0) {
                const bool placed =
                    into.memory ? placeinmemory(*into.memory, at, part.bytes.data + part.from, part.length)
                                : copyrange(fileno(part.file), part.from, into.to, at, part.length) != 0;
                if (!placed) {
                    joining = false;
                    return;
                }
            }
            at += part.length;
            if (i > 0) {
                part.writer.reset();
                if (part.file)
                    fclose(part.file);
                part.file = nullptr;
                free(part.bytes.data);
                part.bytes = MidiBytesOut();
            }
        });
    if (!joining)
        return 0;

    MidiWriter& head = *parts[0].writer;
    for (size_t i = 1; i < parts.size(); ++i)
        head.addpart(parts[i].copied, static_cast<int32_t>(parts[i].length));
    if (!head.finish())
        return 0;

    int16_t shown = -1;
    settingsdropped = 0;
    for (const Part& part : parts) {
        settingsdropped += part.trimmer->settingsdropped;
        trimmer.plainbytes += part.trimmer->plainbytes;
        trimmer.tellpercents(part.percents, shown);
    }
    return 1;
}

}  // namespace

namespace {

// The copy in parts into into, once the song is known to split: 1 when it
// was made, 0 when not, touched as for copyparts().
int splitinto(PauseTrimmer& trimmer, const Joined& into, int threads, uint32_t& settingsdropped,
              int32_t minbytes, bool& touched)
{
    const int32_t length = trimmer.midilength();
    std::vector<int32_t> starts;
    std::vector<TrackPart> tracks;
    if (!splittracks(trimmer.source(), length, threads, minbytes, starts, tracks))
        return 0;
    if (!copyparts(trimmer, into, starts, tracks, settingsdropped, touched))
        return 0;
    // read() ends so when the last chunk ends the data.
    if (starts.back() >= length)
        trimmer.percent(100);
    return 1;
}

}  // namespace

int splitcopy(PauseTrimmer& trimmer, SafeOutput& out, int threads, uint32_t& settingsdropped,
              int32_t minbytes)
{
    if (!trimmer.file() || trimmer.writer() || !out.file())
        return 0;
    Joined into;
    into.out = &out;
    // The parts are placed by position: in a regular file.
    into.to = fileno(out.file());
    struct stat st;
    if (fstat(into.to, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return 0;
    bool touched = false;
    if (splitinto(trimmer, into, threads, settingsdropped, minbytes, touched))
        return 1;
    // The copy in one piece starts from an empty file again.
    if (touched && ftruncate(into.to, 0) != 0)
        return -1;
    return 0;
}

int splitcopy(PauseTrimmer& trimmer, MidiBytesOut& memory, int threads, uint32_t& settingsdropped,
              int32_t minbytes)
{
    if (!trimmer.file() || trimmer.writer() || memory.length != 0)
        return 0;
    Joined into;
    into.memory = &memory;
    bool touched = false;
    if (splitinto(trimmer, into, threads, settingsdropped, minbytes, touched))
        return 1;
    // The copy in one piece starts from empty memory again.
    free(memory.data);
    memory = MidiBytesOut();
    return 0;
}
