// hushcut: removes the pause before the first note and after the last note
// of a Standard MIDI File, or reports them.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runs.h"
#include "window.h"

namespace {

const char kVersion[] = "hushcut v1.2 (Apr 04 1999)";

void usage()
{
    fputs("hushcut removes pauses at beginning and end of song\n"
          "usage: hushcut [-start] [-end] [-both] [-margin MS] [-grid] file.mid newfile.mid\n"
          "-version\tget program version\n"
          "-start\t\tremove pauses before first note in song is played\n"
          "-end\t\tremove pauses after last note in song has stopped\n"
          "-both\t\ttrim start and end of song (is default)\n"
          "-margin MS\tkeep up to MS milliseconds of each pause that is cut\n"
          "-grid\t\tcut whole bars only, on the bar lines around the cut\n",
          stdout);
}

// Options are told apart by their first two characters only.
bool matches(const char* argument, const char* option)
{
    return strncmp(argument, option, 2) == 0;
}

// The newer options are refused with a value or digits run into their own
// text (-margin=250, -m250): the value is the next argument.
bool runtogether(const char* argument)
{
    return strpbrk(argument, "=0123456789") != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    int16_t trimstart = 0;
    int16_t trimend = 0;
    CutOptions cut;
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
        } else if (matches(option, "-margin") && !runtogether(option)) {
            if (next + 1 == argc) {
                fprintf(stderr, "missing value for %s\n", option);
                usage();
                return 1;
            }
            if (!parsemargin(argv[next + 1], cut.margin)) {
                fprintf(stderr, "invalid value for %s: %s\n", option, argv[next + 1]);
                usage();
                return 1;
            }
            next += 2;
        } else if (matches(option, "-grid") && !runtogether(option)) {
            cut.grid = true;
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
    // Writing onto the input would truncate the song before it is read.
    if (output && (strcmp(input, output) == 0 || samefile(input, output))) {
        fputs("cannot convert midi to same file\n", stderr);
        return 1;
    }
    if (!trimstart && !trimend) {
        trimstart = 1;
        trimend = 1;
    }
    return analysisrun(input, output, trimstart, trimend, cut);
}
