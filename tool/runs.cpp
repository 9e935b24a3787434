#include "runs.h"

#include <cstdio>
#include <new>

#include <sys/stat.h>

#include "safeoutput.h"
#include "scanner.h"
#include "settings.h"
#include "trimmer.h"

namespace {

// Values are signed 32-bit; print them through long so the format fits.
long value(int32_t t) { return static_cast<long>(t); }

void zeroifnone(int32_t& t)
{
    if (t < 0)
        t = 0;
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

int analysisrun(const char* input, const char* output, int16_t trimstart, int16_t trimend)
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

    if (!output) {
        printf("File: %s\n", input);
        printf("first event: %ld\n", value(scanner.firstevent));
        printf("last event: %ld\n", value(scanner.lastevent));
        printf("first note: %ld\n", value(scanner.firstnote));
        printf("last note: %ld\n", value(scanner.lastnote));
        printf("end: %ld\n", value(scanner.endtime));
        if (scanner.firstnote > 0)
            printf("pause 0-%ld could be trimmed.\n", value(scanner.firstnote));
        if (scanner.lastnote < scanner.endtime)
            printf("pause %ld-%ld could be trimmed.\n", value(scanner.lastnote),
                   value(scanner.endtime));
    }
    if (scanner.firstnote == 0 && scanner.lastnote == scanner.endtime)
        printf("%s is already trimmed.\n", input);

    if (!output)
        return 0;
    return trimmingrun(scanner, input, output, trimstart, trimend);
}

int trimmingrun(const PauseScanner& scanner, const char* input, const char* output,
                int16_t trimstart, int16_t trimend)
{
    PauseTrimmer trimmer(input);
    if (!trimmer.file()) {
        perror(input);
        return 1;
    }

    // Nothing before this point touches the output. The copy is written
    // where the safe output says (mostly a temporary file beside it) and
    // reaches the output name only once complete.
    SafeOutput out(output);
    if (!out.open())
        return 1;
    MidiWriter* writer = new (std::nothrow) MidiWriter(output, out.file());
    if (!writer) {
        fputs("out of memory\n", stderr);
        return 1;
    }
    // The handle is the safe output's: written in blocks, as a file the
    // writer opened itself would be.
    writer->writeinblocks();
    trimmer.attach(writer);

    trimmer.windowstart = static_cast<uint32_t>(trimstart ? scanner.firstnote : 0);
    trimmer.windowend =
        static_cast<uint32_t>(trimend ? scanner.lastnote : scanner.lastevent);

    // The settings in force at the window's start stay the original's.
    SettingsChase chase;
    if (chase.read(input, trimmer.windowstart) && chase.conflicts())
        trimmer.chase = &chase;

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
    // A shortened copy after a failed read is put in place all the same:
    // it is well-formed, and the status says it is short.
    if (written)
        written = out.commit();
    if (!written)
        status = 1;
    else if (copied)
        printf("output written to %s\n", output);
    return status;
}
