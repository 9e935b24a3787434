#include "songrun.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "runs.h"
#include "safeoutput.h"
#include "signals.h"

namespace {

// The largest song read whole into memory for its passes: most songs are
// smaller, and a batch's threads each hold one at a time.
const size_t kSmallSong = 64 * 1024;

// The text report's lines (with reportmode: "File:", the times, the pauses)
// and the already-trimmed line.
void reportlines(const SongReport& report, bool reportmode, Reporter& reporter)
{
    // Values are signed 32-bit; printed through long so the format fits.
    auto value = [](const ReportTime& t) { return static_cast<long>(t.tick); };
    const Stream out = Stream::out;
    if (reportmode) {
        reporter.say(out, true, "File: %s\n", report.input);
        reporter.say(out, false, "first event: %ld\n", value(report.firstevent));
        reporter.say(out, false, "last event: %ld\n", value(report.lastevent));
        reporter.say(out, false, "first note: %ld\n", value(report.firstnote));
        reporter.say(out, false, "last note: %ld\n", value(report.lastnote));
        reporter.say(out, false, "end: %ld\n", value(report.end));
        if (report.startpause())
            reporter.say(out, false, "pause 0-%ld could be trimmed.\n", value(report.reportedstart));
        if (report.endpause())
            reporter.say(out, false, "pause %ld-%ld could be trimmed.\n", value(report.reportedend),
                         value(report.end));
    }
    if (report.alreadytrimmed())
        reporter.say(out, true, "%s is already trimmed.\n", report.input);
}

// Creates the folders of path from character from on, as mkdir -p does.
bool makefolders(const std::string& path, size_t from, Reporter& reporter)
{
    // The song's own folder first: in a batch it is mostly there already,
    // or its parent is. Anything else makes the folders one by one, which
    // reports the first one that cannot be made.
    const size_t last = path.rfind('/');
    if (last != std::string::npos && last >= from && mkdir(path.substr(0, last).c_str(), 0777) == 0)
        return true;
    if (last != std::string::npos && last >= from && errno == EEXIST)
        return true;
    for (size_t slash = path.find('/', from); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            reporter.system(folder.c_str());
            return false;
        }
    }
    return true;
}

// Whether writing the copy would overwrite the song before it is read: the
// same name, or the same file under another name or through a link.
bool ontoitself(const SongSource& song, const char* output)
{
    return !song.inmemory && (strcmp(song.name, output) == 0 || samefile(song.name, output));
}

// What the analysis found wrong with a song it could open: a header that
// cannot be read whole is not a MIDI file's.
Failure readfailure(const SongReport& report)
{
    if (!report.damaged)
        return Failure::none;
    return report.headerwhole ? Failure::damaged : Failure::notmidi;
}

// Why a song without a window has none.
Failure windowfailure(const SongReport& report)
{
    return report.hasheader && report.division < 0 ? Failure::nobars : Failure::unopened;
}


// The steps of a run on a song it may open: analysis, windows, seconds, the
// report's lines and, with a target, the copy.
void runsteps(const SongSource& song, const RunRequest& request, const CopyTarget* target,
              SongRun& run, const std::atomic<bool>* stop)
{
    Reporter& reporter = run.reporter;
    SongReport& report = run.report;
    if (!analyse(song, report, reporter, request.threads, request.fastroads)) {
        run.failure = Failure::unopened;
        return;
    }
    // A copy takes the switches; a report both ends.
    const bool copying = target != nullptr;
    if (!decidewindows(report, copying ? request.trimstart : true, copying ? request.trimend : true,
                       request.cut, reporter)) {
        run.failure = windowfailure(report);
        return;
    }
    if (request.seconds)
        addseconds(report);
    reportlines(report, !copying, reporter);
    run.failure = readfailure(report);
    if (!copying) {
        run.status = 0;
        return;
    }
    if (target->folders && !makefolders(run.output, target->folders, reporter)) {
        run.failure = Failure::copy;
        return;
    }
    CopyTarget local = *target;
    local.threads = request.threads;
    local.fastroads = request.fastroads;
    if (request.forcesplit) {
        report.split = true;
        local.splitbytes = 0;
    }
    if (stop)
        local.stop = stop;
    run.trim = trimmingrun(report, song, local, reporter);
    run.status = run.trim.status;
    if (run.failure == Failure::none && run.status != 0)
        run.failure = Failure::copy;
}

}  // namespace

void runsong(const SongSource& song, const RunRequest& request, const CopyTarget* target,
             SongRun& run, const std::atomic<bool>* stop)
{
    const char* name = song.name;
    Reporter& reporter = run.reporter;
    run.report = SongReport();
    run.report.input = name;
    run.trim = TrimResult();
    run.status = 1;
    run.failure = Failure::none;
    run.abandoned = false;
    // A batch's copy goes below its folder, at the song's own path.
    CopyTarget below;
    if (!target && request.folder) {
        std::string key;
        outputname(request.folder, name, run.output, key);
        below.output = run.output.c_str();
        below.folders = strlen(request.folder) + 1;
        target = &below;
    } else {
        run.output = target && target->output ? target->output : "";
    }
    run.copying = target != nullptr;

    const bool tofile = target && !target->memory;
    if (request.refusal == kLeavesDir) {
        reporter.refuse("%s: a path with a .. component would leave %s", name,
                        request.folder ? request.folder : ".");
        run.failure = Failure::refused;
    } else if (request.refusal == kNamedTwice) {
        reporter.refuse("%s: named more than once", name);
        run.failure = Failure::refused;
    } else if (request.refusal == kStandardInput) {
        reporter.refuse("%s: standard input is for the one-song forms", name);
        run.failure = Failure::refused;
    } else if (song.unreadable) {
        errno = song.unreadable;
        reporter.system(name);
        run.failure = Failure::unopened;
    } else if (tofile && ontoitself(song, target->output)) {
        // Writing onto the input would truncate the song before it is read.
        if (request.namedrefusal)
            reporter.refuse("%s: cannot convert midi to same file", name);
        else
            reporter.failure(true, "cannot convert midi to same file");
        run.failure = Failure::refused;
    } else {
        // Every pass reads the song through one handle, in turn, so that
        // the run opens it once; where it cannot be opened (or is a pipe)
        // the analysis finds why.
        SongSource source = song;
        std::vector<uint8_t> whole;
        if (!song.inmemory && !song.shared && !isfifo(name)) {
            source.shared = song.openfile();
            // A small song is read once, whole, and the passes read it in
            // memory; a larger one keeps memory flat through the handle.
            if (SongSource::readsmall(source.shared, whole, kSmallSong)) {
                fclose(source.shared);
                source.shared = nullptr;
                source.inmemory = true;
                source.bytes = MidiBytes{whole.data(), whole.size()};
            }
        }
        runsteps(source, request, target, run, stop);
        if (source.shared && source.shared != song.shared)
            fclose(source.shared);
        run.report.source = song;
    }
    // A song finished once its copy is in place; the others, as far as a
    // stop lets them come, are left out.
    if ((stoprequested() || (stop && stop->load())) && !run.trim.written)
        run.abandoned = true;
}

RunRequest bindingrequest(bool trimstart, bool trimend, int margin, bool grid)
{
    RunRequest request;
    request.trimstart = trimstart;
    request.trimend = trimend;
    if (margin >= 0)
        request.cut.keep(static_cast<uint32_t>(margin));
    request.cut.grid = grid;
    request.seconds = true;
    return request;
}

bool outputname(const char* dir, const char* input, std::string& output, std::string& key)
{
    key.clear();
    const char* p = input;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == '.'))
            continue;
        if (length == 2 && start[0] == '.' && start[1] == '.')
            return false;
        if (!key.empty())
            key += '/';
        key.append(start, length);
    }
    output = dir;
    if (output.empty() || output.back() != '/')
        output += '/';
    output += key;
    return true;
}

Refusal BatchNames::refusal(const char* name)
{
    if (dash_ && strcmp(name, "-") == 0)
        return kStandardInput;
    std::string output;
    std::string key;
    if (!outputname(dir_.c_str(), name, output, key))
        return kLeavesDir;
    if (!seen_.insert(key).second)
        return kNamedTwice;
    return kNone;
}

const char* versiontext()
{
    return "hushcut v1.2 (Apr 04 1999)";
}
