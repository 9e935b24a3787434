// hushcut: removes the pause before the first note and after the last note
// of a Standard MIDI File, or reports them.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runs.h"
#include "safeoutput.h"

namespace {

const char kVersion[] = "hushcut v1.2 (Apr 04 1999)";

void usage()
{
    fputs("hushcut removes pauses at beginning and end of song\n"
          "usage: hushcut [-start] [-end] [-both] file.mid newfile.mid\n"
          "-version\tget program version\n"
          "-start\t\tremove pauses before first note in song is played\n"
          "-end\t\tremove pauses after last note in song has stopped\n"
          "-both\t\ttrim start and end of song (is default)\n",
          stdout);
}

// Options are told apart by their first two characters only.
bool matches(const char* argument, const char* option)
{
    return strncmp(argument, option, 2) == 0;
}

int command(int argc, char** argv)
{
    int16_t trimstart = 0;
    int16_t trimend = 0;
    int next = 1;

    while (next < argc && argv[next][0] == '-') {
        const char* option = argv[next];
        if (matches(option, "-version")) {
            fprintf(stderr, "%s\n", kVersion);
            ++next;
            if (next == argc)
                return 0;
        } else if (matches(option, "-start")) {
            trimstart = 1;
            ++next;
        } else if (matches(option, "-end")) {
            trimend = 1;
            ++next;
        } else if (matches(option, "-both")) {
            trimstart = 1;
            trimend = 1;
            ++next;
        } else {
            fprintf(stderr, "invalid option %s\n", option);
            usage();
            return 1;
        }
    }
    if (next == argc) {
        usage();
        return 1;
    }

    const char* input = argv[next];
    const char* output = next + 1 < argc ? argv[next + 1] : nullptr;
    // A third name is most often a shell pattern that matched more songs
    // than meant: the second would be overwritten.
    if (next + 2 < argc) {
        fputs("too many file names\n", stderr);
        usage();
        return 1;
    }
    // Writing onto the input would truncate the song before it is read.
    if (output && (strcmp(input, output) == 0 || samefile(input, output))) {
        fputs("cannot convert midi to same file\n", stderr);
        return 1;
    }
    if (!trimstart && !trimend) {
        trimstart = 1;
        trimend = 1;
    }
    if (output)
        divertstdout(output);
    return analysisrun(input, output, trimstart, trimend);
}

}  // namespace

int main(int argc, char** argv)
{
    int status = command(argc, argv);
    // A report that could not be written is no success.
    if (!closestdout())
        status = 1;
    return status;
}
