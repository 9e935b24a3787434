// Where the passes over a song read it from: the file of a name, or bytes
// in memory that a caller holds. Every pass of a run reads the one source it
// was given, so that a song that came as bytes is never looked for by name.
// And where the trimming run writes the copy.
#ifndef HUSHCUT_SONGSOURCE_H
#define HUSHCUT_SONGSOURCE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tavro.h"

struct SongSource {
    // The path, or for bytes only the name that messages give the song.
    const char* name = nullptr;
    bool inmemory = false;
    // The song's bytes, when inmemory; the caller keeps them alive and
    // unchanged while any pass runs.
    MidiBytes bytes{nullptr, 0};
    // For bytes that could not be read whole (standard input): the system's
    // error, which the run reports as for a file it cannot open.
    int unreadable = 0;
    // A file open on the song that the passes read in turn, each from its
    // start, so that one run opens the song once: a reader on it is done
    // before the next one is made, since each trusts the handle to stand
    // where it left it. Passes on threads of their own, and a pass made while
    // another still reads, open the song themselves (own()). The run that
    // opened it closes it.
    FILE* shared = nullptr;
    // Counts each time a pass opens the song's file, when set (for tests).
    std::atomic<int>* opens = nullptr;

    SongSource() = default;
    // The file of that name; implicit, so that a name is a source.
    SongSource(const char* path) : name(path) {}
    SongSource(const char* label, MidiBytes block) : name(label), inmemory(true), bytes(block) {}

    // Opens the reader on the song as its init() does: 1 when it has the song
    // to read, 0 with errno set.
    template <class Reader>
    int open(Reader& reader) const
    {
        if (inmemory)
            return reader.init(bytes, SM_READ);
        if (shared)
            return reader.init(name, shared, SM_READ);
        counted();
        return reader.init(name, nullptr, SM_READ);
    }

    // A handle for passes that read through one: the shared one, the file
    // opened to read, or a read-only file over the bytes; closefile() lets
    // go of it. Null, with errno set, when it cannot be made.
    FILE* openfile() const;
    void closefile(FILE* fp) const;

    // The bytes of a regular file open in fp, when it holds at most most of
    // them: read whole, so that the passes read them in memory rather than
    // seeking and reading the file each in turn. False, with fp back at the
    // file's start, for an empty or a larger file, anything else, or a
    // failed read.
    static bool readsmall(FILE* fp, std::vector<uint8_t>& bytes, size_t most);

    // The same song for a pass on a thread of its own: not through the
    // shared handle, which the passes take in turn.
    SongSource own() const
    {
        SongSource song = *this;
        song.shared = nullptr;
        return song;
    }

private:
    void counted() const
    {
        if (opens)
            ++*opens;
    }
};

// Where the trimming run writes the copy: to the output name through the
// safe output (stream as for SafeOutput), or, with memory set, into memory,
// where output only names it and may be null. A copy not yet in place once
// stop (when given) is set is abandoned, as once a batch was asked to stop.
struct CopyTarget {
    const char* output = nullptr;
    int stream = -1;
    MidiBytesOut* memory = nullptr;
    const std::atomic<bool>* stop = nullptr;
    // The folders of output from this many characters on are made first, as
    // mkdir -p makes them: a batch's copies below its output folder.
    size_t folders = 0;
    // The copy on threads (runs.h): at most threads, for songs of at least
    // splitbytes bytes (-1: the split scan's own limit, kSplitBytes).
    int threads = 1;
    int32_t splitbytes = -1;
    // The plain road of the copy (trimmer.h); off for tests and fuzzing,
    // which compare both roads.
    bool fastroads = true;
};

#endif
