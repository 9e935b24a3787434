#include "batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "errortext.h"
#include "pool.h"
#include "signals.h"
#include "songjson.h"
#include "standardoutput.h"

namespace {

using Song = BatchSong;

class Batch {
public:
    Batch(const Options& options, int count, char** names)
        : options_(options), count_(count), names_(names)
    {
    }

    int run();

private:
    const Options& options_;
    int count_;
    char** names_;
    std::vector<char> refusals_;
    std::vector<Song> songs_;
    // Standard input, read whole when -json names "-": its bytes, or why
    // they could not be read.
    std::vector<uint8_t> input_;
    int inputerror_ = 0;
    bool terminal_ = false;
    bool countershown_ = false;
    // The threads of one song's scan and copy: the pool's own for a batch of
    // one, none while the pool works on several songs at once.
    int scanthreads_ = 1;
    int trimmed_ = 0;
    int already_ = 0;
    int failed_ = 0;

    void work(int i);
    void deliver(int i);
    void print(const Song& song, const char* name);
    void erasecounter();
};

void Batch::work(int i)
{
    Song& song = songs_[static_cast<size_t>(i) % songs_.size()];
    const Refusal refusal =
        options_.outdir ? static_cast<Refusal>(refusals_[static_cast<size_t>(i)]) : kNone;
    SongSource source(names_[i]);
    if (!options_.outdir && strcmp(names_[i], "-") == 0) {
        source = SongSource(names_[i], MidiBytes{input_.data(), input_.size()});
        source.unreadable = inputerror_;
    }
    batchsong(options_, source, refusal, scanthreads_, nullptr, song);
}

void Batch::erasecounter()
{
    if (countershown_)
        fputs("\r\033[K", stderr);
    countershown_ = false;
}

void Batch::print(const Song& song, const char* name)
{
    const Reporter& reporter = song.run.reporter;
    const std::vector<ReportLine>& lines = reporter.lines();
    for (size_t k = 0; k <= lines.size(); ++k) {
        if (reporter.more() && k == reporter.moreat() && !options_.json)
            outline(std::string(name) + ": and " + std::to_string(reporter.more()) + " more\n");
        if (k == lines.size())
            break;
        const ReportLine& line = lines[k];
        // With -json the report's lines are in the object; with -out what
        // went to standard error still goes there.
        if (options_.json && (line.stream != Stream::err || !options_.outdir))
            continue;
        const std::string text = line.namesinput ? line.text : std::string(name) + ": " + line.text;
        if (line.stream == Stream::out)
            outline(text);
        else
            fputs(text.c_str(), stderr);
    }
}

void Batch::deliver(int i)
{
    Song& song = songs_[static_cast<size_t>(i) % songs_.size()];
    if (song.run.abandoned) {
        song = Song();
        return;
    }
    erasecounter();
    print(song, names_[i]);
    if (options_.json)
        outline(song.json);
    if (song.run.status != 0)
        ++failed_;
    else if (song.run.report.alreadytrimmed())
        ++already_;
    else
        ++trimmed_;
    // The slot's memory goes back before the next song takes it.
    song = Song();
    if (terminal_) {
        fflush(stdout);
        fprintf(stderr, "%d/%d songs", i + 1, count_);
        countershown_ = true;
    }
}

int Batch::run()
{
    if (options_.outdir) {
        struct stat folder;
        if (stat(options_.outdir, &folder) != 0) {
            perror(options_.outdir);
            return 1;
        }
        if (!S_ISDIR(folder.st_mode)) {
            fprintf(stderr, "%s: %s\n", options_.outdir, errortext(ENOTDIR).c_str());
            return 1;
        }
        // Decided before any song starts, so that the answer does not depend
        // on which thread comes first.
        refusals_.assign(static_cast<size_t>(count_), kNone);
        BatchNames places(options_.outdir, true);
        for (int i = 0; i < count_; ++i)
            refusals_[static_cast<size_t>(i)] = places.refusal(names_[i]);
    }

    for (int i = 0; i < count_ && !options_.outdir; ++i) {
        if (strcmp(names_[i], "-") == 0) {
            if (!readstandardinput(input_))
                inputerror_ = errno;
            break;
        }
    }

    int threads = options_.threads > 0 ? options_.threads : processors();
    if (count_ == 1)
        scanthreads_ = threads;
    int ahead = 2 * threads;
    songs_.resize(static_cast<size_t>(ahead < count_ ? ahead : count_));
    terminal_ = isatty(2) != 0;
    // The first SIGINT or SIGTERM from here on stops the batch in good
    // order: no new song starts, and the songs in progress are abandoned.
    askstopfirst(true);
    runpool(threads, count_, static_cast<int>(songs_.size()), [this](int i) { work(i); },
            [this](int i) { deliver(i); }, [] { return stoprequested() != 0; });
    askstopfirst(false);
    erasecounter();
    fflush(stdout);

    const int stop = stoprequested();
    const int finished = trimmed_ + already_ + failed_;
    if (stop && options_.outdir)
        fprintf(stderr, "interrupted after %d of %d song%s: %d trimmed, %d already trimmed, %d failed\n",
                finished, count_, count_ == 1 ? "" : "s", trimmed_, already_, failed_);
    else if (options_.outdir)
        fprintf(stderr, "%d song%s: %d trimmed, %d already trimmed, %d failed\n", count_,
                count_ == 1 ? "" : "s", trimmed_, already_, failed_);
    if (stop) {
        fflush(stderr);
        endbysignal(stop);
    }
    return failed_ ? 1 : 0;
}

}  // namespace

void batchsong(const Options& options, const SongSource& source, Refusal refusal, int scanthreads,
               const std::atomic<bool>* stop, BatchSong& song)
{
    // With -json the object holds the song's errors and warnings, and with
    // -out also why its copy failed.
    ReporterMode mode;
    mode.progress = false;
    mode.texts = options.json;
    mode.failuretexts = options.json;
    song = Song();
    song.run = SongRun(Reporter(mode));
    RunRequest request;
    request.trimstart = options.trimstart;
    request.trimend = options.trimend;
    request.cut = options.cut;
    request.seconds = options.json;
    request.threads = scanthreads;
    request.fastroads = options.fastroads;
    request.namedrefusal = true;
    request.refusal = refusal;
    request.folder = options.outdir;
    runsong(source, request, nullptr, song.run, stop);
    if (options.json && !song.run.abandoned)
        song.json = songjson(song.run);
}

int batchrun(const Options& options, int count, char** names)
{
    Batch batch(options, count, names);
    return batch.run();
}
