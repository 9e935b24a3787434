/*
 * Turns the argument list into an Options. parseoptions walks the leading arguments that begin
 * with '-', sets a switch or takes the next argument as a value, and stops at the first file name,
 * whose index it stores for the caller. A result of -1 means carry on, while 0 or 1 is the exit
 * status of a program that is done. Refusals name their reason on standard error and print the
 * usage text on standard output.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Options are told apart by their first two characters only.
bool matches(const char* argument, const char* option)
{
    // The second character decides, so each option here needs its own: a new -grow would be taken
    // for -grid, or the reverse, depending on which is tested first.
    return strncmp(argument, option, 2) == 0;
}

// An option that takes a value is spelt alone, its value the next argument:
// "-t8" or "-out=x" would read as an option and a value glued together.
bool plain(const char* option)
{
    for (const char* p = option; *p; ++p)
        if (*p == '=' || (*p >= '0' && *p <= '9'))
            return false;
    return true;
}

int invalid(const char* option)
{
    fprintf(stderr, "invalid option %s\n", option);
    usage();
    return 1;
}

}  // namespace

// The bound is checked after every digit, so n cannot run away on a long number: with high 20,
// "215" is refused at 21, before the 5 is read. Signs, spaces and empty text are refused too,
// while leading zeros pass.
bool wholenumber(const char* text, int low, int high, int& value)
{
    if (!*text)
        return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
        if (n > high)
            return false;
    }
    if (n < low)
        return false;
    value = static_cast<int>(n);
    return true;
}

void usage()
{
    fputs("hushcut removes pauses at beginning and end of song\n"
          "usage: hushcut [options] file.mid                report one song\n"
          "       hushcut [options] file.mid newfile.mid    trim one song\n"
          "       hushcut [options] -out DIR file.mid...    trim every song into DIR\n"
          "       hushcut [options] -json file.mid...       report every song as JSON\n"
          "-version\tget program version\n"
          "-start\t\tremove pauses before first note in song is played\n"
          "-end\t\tremove pauses after last note in song has stopped\n"
          "-both\t\ttrim start and end of song (is default)\n"
          "-out DIR\twrite each trimmed song below DIR, keeping its path\n"
          "-json\t\treport each song as one JSON object per line\n"
          "-threads N\twork on N songs at once (default: one per processor)\n"
          "-margin MS\tkeep up to MS milliseconds of each pause that is cut\n"
          "-grid\t\tcut whole bars only, on the bar lines around the cut\n"
          "--help\t\tshow this text\n"
          "--version\tget program version\n",
          stdout);
    // The limits are printed from the constants that parseoptions checks against, so the text
    // follows when they change.
    printf("N is 1 to %d, MS 0 to %ld. An option is known by its first two\n", kMaxThreads,
           static_cast<long>(kMaxMargin));
    fputs("characters (-o is -out), and its value is the next argument.\n"
          "A file name - is standard input as the song, standard output as the\n"
          "trimmed song (then the messages go to standard error); a file named -\n"
          "is ./-. See man hushcut.\n",
          stdout);
}

int parseoptions(int argc, char** argv, Options& options)
{
    const char* roads = getenv("HUSHCUT_ROADS");
    options.fastroads = !(roads && strcmp(roads, "decode") == 0);
    int next = 1;
    // "-" alone is a file name: standard input or output.
    while (next < argc && argv[next][0] == '-' && argv[next][1]) {
        const char* option = argv[next];
        // The two long forms are compared whole and come first; any other argument starting with
        // "--" matches no option below and is refused.
        if (strcmp(option, "--help") == 0) {
            usage();
            return 0;
        }
        // As GNU tools do: on standard output, and the program ends.
        if (strcmp(option, "--version") == 0) {
            printf("%s\n", versiontext());
            return 0;
        }
        if (matches(option, "-version")) {
            fprintf(stderr, "%s\n", versiontext());
            ++next;
            // With something after it, -version prints and parsing goes on, so a song named next
            // is still run.
            if (next == argc)
                return 0;
        } else if (matches(option, "-start")) {
            // The switches add up: -start with -end equals -both. When neither is set, command in
            // main.cpp turns both on.
            options.trimstart = true;
            ++next;
        } else if (matches(option, "-end")) {
            options.trimend = true;
            ++next;
        } else if (matches(option, "-both")) {
            options.trimstart = true;
            options.trimend = true;
            ++next;
        } else if (matches(option, "-json")) {
            options.json = true;
            ++next;
        } else if (matches(option, "-grid")) {
            // This check makes -g4 invalid, whereas -s4 still counts as -start.
            if (!plain(option))
                return invalid(option);
            options.cut.grid = true;
            ++next;
        } else if (matches(option, "-out") || matches(option, "-threads") || matches(option, "-margin")) {
            if (!plain(option))
                return invalid(option);
            if (next + 1 == argc) {
                fprintf(stderr, "missing value for %s\n", option);
                usage();
                return 1;
            }
            // The value is taken as it stands, even with a leading '-': "-out -json" names a
            // directory -json.
            const char* value = argv[next + 1];
            int margin = 0;
            if (matches(option, "-out")) {
                options.outdir = value;
            } else if (matches(option, "-margin") ? !wholenumber(value, 0, kMaxMargin, margin)
                                                  : !wholenumber(value, 1, kMaxThreads, options.threads)) {
                fprintf(stderr, "invalid value for %s: %s\n", option, value);
                usage();
                return 1;
            }
            // keep is called once the value has passed its check, so the cast never sees a
            // negative number.
            if (matches(option, "-margin"))
                options.cut.keep(static_cast<uint32_t>(margin));
            next += 2;
        } else {
            return invalid(option);
        }
    }
    if (next == argc) {
        usage();
        return 1;
    }
    options.first = next;
    // A later name that looks like an option is most often one put after
    // the names; only the two-name trim takes it, as its output.
    const bool trimform = !options.outdir && !options.json && argc - next == 2;
    // The name at next already ended the option loop, so the check starts one later. "a.mid -end"
    // passes as a trim into -end, but "a.mid b.mid -end" is refused.
    for (int name = next + 1; name < argc && !trimform; ++name) {
        if (argv[name][0] == '-' && argv[name][1]) {
            fprintf(stderr, "options come before the file names: %s\n", argv[name]);
            usage();
            return 1;
        }
    }
    return -1;
}
