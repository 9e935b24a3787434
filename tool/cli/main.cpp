// hushcut: removes the pause before the first note and after the last note
// of a Standard MIDI File, or reports them; many songs at once with -out or
// -json.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "batch.h"
#include "errortext.h"
#include "options.h"
#include "pool.h"
#include "safeoutput.h"
#include "signals.h"
#include "standardoutput.h"
#include "onesong.h"

namespace {

int command(int argc, char** argv)
{
    Options options;
    int end = parseoptions(argc, argv, options);
    if (end >= 0)
        return end;
    if (!options.trimstart && !options.trimend) {
        options.trimstart = true;
        options.trimend = true;
    }
    if (options.outdir || options.json)
        return batchrun(options, argc - options.first, argv + options.first);

    const char* input = argv[options.first];
    const char* output = options.first + 1 < argc ? argv[options.first + 1] : nullptr;
    // A third name is most often a shell pattern that matched more songs
    // than meant: the second would be overwritten.
    if (options.first + 2 < argc) {
        fputs("too many file names\n", stderr);
        usage();
        return 1;
    }
    int stream = -1;
    if (output && strcmp(output, "-") == 0) {
        stream = divertstdoutforsong();
        if (stream < 0) {
            fprintf(stderr, "-: %s\n", errortext(errno).c_str());
            return 1;
        }
    } else if (output) {
        stream = divertstdout(output);
    }
    // Standard input is read whole first: the passes read the song more
    // than once.
    std::vector<uint8_t> bytes;
    SongSource song(input);
    if (strcmp(input, "-") == 0) {
        const int reason = readstandardinput(bytes) ? 0 : errno;
        song = SongSource(input, MidiBytes{bytes.data(), bytes.size()});
        song.unreadable = reason;
    }
    // A large song's tracks are scanned and copied on several threads where
    // that gives the same answer.
    int threads = options.threads > 0 ? options.threads : processors();
    return onesongrun(song, output, options.trimstart, options.trimend, options.cut, threads, stream,
                      options.fastroads);
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's own handlers, so that a signal removes the temporary
    // files of the outputs in progress.
    guardsignals();
    int status = command(argc, argv);
    // A report that could not be written is no success.
    if (!closestdout())
        status = 1;
    return status;
}
