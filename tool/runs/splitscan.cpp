#include "splitscan.h"

#include <memory>
#include <new>
#include <vector>

#include "midiformat.h"
#include "pool.h"
#include "runlines.h"

namespace {

// The walk over the chunk headers that read() makes from track to track, in
// silence: where anything is unusual the song is not split.
class ChunkWalk final : public MidiReader {
public:
    explicit ChunkWalk(const SongSource& song) { song.open(*this); }

    void error(const char*) override
    {
        said_ = true;
        failed_ = true;
    }
    void warning(const char*) override { said_ = true; }
    void header(int16_t, int16_t ntracks, int16_t) override { tracks_ = ntracks; }

    // Fills starts with the position of each track's chunk and, last, the
    // end of the last chunk. False unless every chunk is whole and tagged.
    bool walk(std::vector<int32_t>& starts)
    {
        if (!readheader() || said_)
            return false;
        int32_t pos = tell();
        for (int32_t track = 1; track <= tracks_; ++track) {
            starts.push_back(pos);
            if (static_cast<int64_t>(pos) + 8 > midilength())
                return false;
            seek(pos);
            if (get32() != midiformat::kMTrk)
                return false;
            const int64_t end = static_cast<int64_t>(pos) + 8 + get32();
            if (said_ || end > midilength())
                return false;
            pos = static_cast<int32_t>(end);
        }
        starts.push_back(pos);
        return true;
    }

private:
    bool said_ = false;
    // The header's track count.
    int16_t tracks_ = 0;
};

// One part of the song, read on a thread of its own.
struct Part {
    std::unique_ptr<PauseScanner> scanner;
    Reporter quiet;  // keeps whatever the part would have said
    std::vector<int16_t> percents;
    int16_t first = 0;
    int16_t last = 0;
    int16_t read = 0;
};

}  // namespace

bool splittracks(const SongSource& song, int32_t length, int threads, int32_t minbytes,
                 std::vector<int32_t>& starts, std::vector<TrackPart>& parts)
{
    starts.clear();
    parts.clear();
    if (threads > kSplitThreads)
        threads = kSplitThreads;
    if (threads < 2 || !poolthreads() || length < minbytes)
        return false;
    {
        // Its own handle: the reader that asks is still reading the shared one.
        ChunkWalk chunks(song.own());
        if (chunks.midilength() != length || !chunks.walk(starts))
            return false;
    }
    const int32_t ntracks = static_cast<int32_t>(starts.size()) - 1;
    if (ntracks < 2)
        return false;

    // Parts of whole tracks in order, of about equal bytes. Each chunk has
    // its 8 bytes of header, so no track starts at the total.
    const int32_t count = threads < ntracks ? threads : ntracks;
    const int64_t total = static_cast<int64_t>(starts[static_cast<size_t>(ntracks)]) - starts[0];
    parts.reserve(static_cast<size_t>(count));
    int64_t current = -1;
    for (int32_t track = 1; track <= ntracks; ++track) {
        const int64_t at = static_cast<int64_t>(starts[static_cast<size_t>(track - 1)]) - starts[0];
        const int64_t share = at * count / total;
        if (share > current) {
            current = share;
            parts.emplace_back();
            parts.back().first = static_cast<int16_t>(track);
        }
        parts.back().last = static_cast<int16_t>(track);
    }
    // A track of almost all the bytes leaves nothing to share.
    return parts.size() >= 2;
}

int splitscan(PauseScanner& scanner, int threads, int32_t minbytes)
{
    if (!scanner.file())
        return 0;
    const SongSource& song = scanner.source();
    const int32_t length = scanner.midilength();
    std::vector<int32_t> starts;
    std::vector<TrackPart> tracks;
    if (!splittracks(song, length, threads, minbytes, starts, tracks))
        return 0;
    const int32_t ntracks = static_cast<int32_t>(starts.size()) - 1;
    std::vector<Part> parts(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        parts[i].first = tracks[i].first;
        parts[i].last = tracks[i].last;
    }

    // Opened and past the header here, so that the threads only read.
    for (Part& part : parts) {
        part.scanner.reset(new (std::nothrow) PauseScanner(song.own()));
        if (!part.scanner)
            return 0;
        PauseScanner& s = *part.scanner;
        s.reporter = &part.quiet;
        s.quietroad = scanner.quietroad;
        part.percents.reserve(128);
        s.keptpercents = &part.percents;
        if (!s.file() || s.midilength() != length || !s.readheader())
            return 0;
    }
    runpool(
        static_cast<int>(parts.size()), static_cast<int>(parts.size()), static_cast<int>(parts.size()),
        [&parts, &starts](int i) {
            Part& part = parts[static_cast<size_t>(i)];
            part.read = part.scanner->readpart(part.first, part.last,
                                               starts[static_cast<size_t>(part.first - 1)]);
        },
        [](int) {});
    for (const Part& part : parts) {
        if (!part.read || !part.quiet.lines().empty() || part.quiet.more() ||
            part.scanner->latetimes())
            return 0;
    }

    const PauseScanner& head = *parts[0].scanner;
    scanner.hasheader = head.hasheader;
    scanner.format = head.format;
    scanner.tracks = head.tracks;
    scanner.division = head.division;
    int16_t shown = -1;
    for (const Part& part : parts) {
        scanner.join(*part.scanner);
        scanner.tellpercents(part.percents, shown);
    }
    // read() ends so when the last chunk ends the data.
    if (starts[static_cast<size_t>(ntracks)] >= length)
        scanner.percent(100);
    return 1;
}
