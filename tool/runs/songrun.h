// The run of one song: the one that the command line's one-song and batch
// forms, the Python module and the page all make. It reads the song, decides
// its windows, times them and, when asked, writes its copy; it prints
// nothing. Its result holds every value and every line a printer needs: the
// text forms print its lines, the JSON form and the bindings its values.
#ifndef HUSHCUT_SONGRUN_H
#define HUSHCUT_SONGRUN_H

#include <atomic>
#include <string>
#include <unordered_set>

#include "runlines.h"
#include "analysis.h"
#include "songsource.h"
#include "window.h"

// The most threads a run or a batch works on.
const int kMaxThreads = 1024;

// What -version prints: "hushcut v1.2 (Apr 04 1999)".
const char* versiontext();

// Why a song of a batch is refused before anything is opened: a path with a
// ".." component, which would lead out of the output folder, or a song named
// twice, whose second copy would overwrite the first, or standard input
// ("-"), which only the one-song forms read.
enum Refusal : char { kNone, kLeavesDir, kNamedTwice, kStandardInput };

// What made a song fail, the first thing that did.
enum class Failure : char {
    none,
    refused,   // refused before anything was opened, or its copy would overwrite it
    unopened,  // the song cannot be opened or read at all (the system's error)
    notmidi,   // its header cannot be read whole: not a MIDI file
    damaged,   // the read stopped at damage after the header
    nobars,    // a grid was asked of a time-code division
    copy,      // the copy could not be made or written
};

// What a run is asked to do. A report takes both ends whatever the
// switches; a copy takes the switches.
struct RunRequest {
    bool trimstart = true;
    bool trimend = true;
    CutOptions cut;
    // Every time with its playing time (the JSON form); the windows' own
    // walk times them anyway when the options need one.
    bool seconds = false;
    // Threads for one large song's scan and copy (splitscan.h, splitcopy.h).
    int threads = 1;
    // For tests and fuzzing: the copy on threads tried whatever the scan
    // found and whatever the song's size; its own rules still decline what
    // cannot be copied in parts.
    bool forcesplit = false;
    // For tests, fuzzing and benchmarks: with fastroads off, both passes
    // decode every event and the copy writes every one anew (readerinline.h:
    // the quiet and the plain road), for the same report and copy.
    bool fastroads = true;
    // The refusal of a copy onto the song itself names the song, as a
    // batch's messages do; the one-song form's does not.
    bool namedrefusal = false;
    // A song of a batch into a folder: copied below it at the song's own
    // path (outputname()), or refused as refusal says before anything is
    // opened.
    const char* folder = nullptr;
    Refusal refusal = kNone;
};

// One song's run. The reporter is the caller's choice: a live one (with a
// sink) hands each line on at once, a kept one holds them in order with
// their streams, and its texts the errors and warnings.
struct SongRun {
    SongReport report;
    Reporter reporter;
    TrimResult trim;
    // Where the copy went, when one was asked for ("" for memory).
    std::string output;
    bool copying = false;
    int status = 1;
    Failure failure = Failure::none;
    // Left unfinished when the run was asked to stop: nothing of it is to be
    // printed, and no copy of it appears.
    bool abandoned = false;

    SongRun() = default;
    explicit SongRun(const Reporter& with) : reporter(with) {}
    // Whether the song is already trimmed, as a batch counts it.
    bool alreadytrimmed() const { return status == 0 && report.alreadytrimmed(); }
};

// A request as the bindings (Python, JavaScript) take their options: the
// switches, a margin in milliseconds or -1 for none, the grid; every time
// with its seconds, as their objects hold them.
RunRequest bindingrequest(bool trimstart, bool trimend, int margin, bool grid);

// Whether the song was read without an error (warnings allowed) and, for a
// copy, the copy is in place.
inline bool songok(const SongRun& run)
{
    return run.failure == Failure::none && (!run.copying || run.trim.written);
}

// Runs the song as asked: a copy into the target, or with target null below
// the request's folder, or without either a report. Once stop (when given, or the batch's signal: signals.h) is set, a
// song whose copy is not in place is abandoned. The run's reporter must be
// set before; everything else of run is filled in.
void runsong(const SongSource& song, const RunRequest& request, const CopyTarget* target,
             SongRun& run, const std::atomic<bool>* stop = nullptr);

// The output name of input below dir, keeping the input's path as given (a
// leading / dropped, empty and "." components left out); key is that path
// below dir. Returns false for a path with a ".." component, which would
// lead out of dir.
bool outputname(const char* dir, const char* input, std::string& output, std::string& key);

// The refusals of a batch into one folder, decided name by name in the
// batch's order before anything is opened, so that the answer does not
// depend on which thread comes first.
// With dashisinput (the command line), "-" stands for standard input and
// is refused.
class BatchNames {
public:
    explicit BatchNames(const char* dir, bool dashisinput = false) : dir_(dir), dash_(dashisinput) {}
    Refusal refusal(const char* name);

private:
    std::string dir_;
    bool dash_;
    std::unordered_set<std::string> seen_;
};

#endif
