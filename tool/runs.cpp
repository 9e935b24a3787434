#include "runs.h"

#include <cstdio>
#include <new>

#include <sys/stat.h>

#include "scanner.h"
#include "trimmer.h"
#include "window.h"

namespace {

// Values are signed 32-bit; print them through long so the format fits.
long value(int32_t t) { return static_cast<long>(t); }

void zeroifnone(int32_t& t)
{
    if (t < 0)
        t = 0;
}

SongTimes timesof(const PauseScanner& scanner)
{
    SongTimes times;
    times.firstevent = scanner.firstevent;
    times.lastevent = scanner.lastevent;
    times.firstnote = scanner.firstnote;
    times.lastnote = scanner.lastnote;
    times.endtime = scanner.endtime;
    times.firstnotetrack = scanner.firstnotetrack;
    times.lastnotetrack = scanner.lastnotetrack;
    times.division = scanner.division();
    return times;
}

// Says why the window could not be decided; the song then fails.
int windowfailed(const char* input, WindowResult result)
{
    if (result == WINDOW_NOBARS)
        fprintf(stderr, "%s: %s\n", input, windowproblem(result));
    else
        perror(input);
    return 1;
}

}  // namespace

bool samefile(const char* first, const char* second)
{
    struct stat a;
    struct stat b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int analysisrun(const char* input, const char* output, int16_t trimstart, int16_t trimend,
                const CutOptions& options)
{
    PauseScanner scanner(input);
    if (!scanner.file()) {
        perror(input);
        return 1;
    }
    // A damaged file still has an answer: the times found up to the damage.
    scanner.read();

    zeroifnone(scanner.firstevent);
    zeroifnone(scanner.lastevent);
    zeroifnone(scanner.firstnote);
    zeroifnone(scanner.lastnote);

    // What would be cut at both ends, which the report describes; the copy
    // cuts where the switches say.
    const SongTimes times = timesof(scanner);
    Window both;
    WindowResult decided = decidewindow(input, times, 1, 1, options, both);
    if (decided != WINDOW_OK)
        return windowfailed(input, decided);
    Window window = both;
    if (output && !(trimstart && trimend)) {
        decided = decidewindow(input, times, trimstart, trimend, options, window);
        if (decided != WINDOW_OK)
            return windowfailed(input, decided);
    }

    if (!output) {
        printf("File: %s\n", input);
        printf("first event: %ld\n", value(scanner.firstevent));
        printf("last event: %ld\n", value(scanner.lastevent));
        printf("first note: %ld\n", value(scanner.firstnote));
        printf("last note: %ld\n", value(scanner.lastnote));
        printf("end: %ld\n", value(scanner.endtime));
        if (both.start > 0)
            printf("pause 0-%ld could be trimmed.\n", value(both.start));
        if (both.end < scanner.endtime)
            printf("pause %ld-%ld could be trimmed.\n", value(both.end), value(scanner.endtime));
    }
    if (both.start == 0 && both.end == scanner.endtime)
        printf("%s is already trimmed.\n", input);

    if (!output)
        return 0;
    return trimmingrun(input, output, window);
}

int trimmingrun(const char* input, const char* output, const Window& window)
{
    PauseTrimmer trimmer(input);
    if (!trimmer.file()) {
        perror(input);
        return 1;
    }

    // Creating the writer creates (or truncates) the output: nothing before
    // this point touches it.
    MidiWriter* writer = new (std::nothrow) MidiWriter(output);
    if (!writer) {
        fputs("out of memory\n", stderr);
        return 1;
    }
    if (!writer->file()) {
        perror(output);
        delete writer;
        return 1;
    }
    trimmer.attach(writer);

    trimmer.windowstart = static_cast<uint32_t>(window.start);
    trimmer.windowend = static_cast<uint32_t>(window.end);

    int status = 0;
    int16_t copied = trimmer.read();
    if (!copied) {
        // A shortened copy must not pass for a trimmed one.
        fprintf(stderr, "%s: midi read error at %04lX\n", input,
                static_cast<unsigned long>(static_cast<uint32_t>(trimmer.eventpos())));
        status = 1;
    }

    // Complete and close the copy before saying it was written, so that a
    // failed write is known by then.
    int written = writer->finish();
    trimmer.detach();
    delete writer;
    if (!written)
        status = 1;
    else if (copied)
        printf("output written to %s\n", output);
    return status;
}
