// hushcut: removes the pause before the first note and after the last note
// of a Standard MIDI File, or reports them; many songs at once with -out or
// -json.
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "options.h"
#include "runs.h"

int main(int argc, char** argv)
{
    Options options;
    int end = parseoptions(argc, argv, options);
    if (end >= 0)
        return end;
    if (!options.trimstart && !options.trimend) {
        options.trimstart = 1;
        options.trimend = 1;
    }
    if (options.outdir || options.json)
        return batchrun(options, argc - options.first, argv + options.first);

    const char* input = argv[options.first];
    const char* output = options.first + 1 < argc ? argv[options.first + 1] : nullptr;
    // Writing onto the input would truncate the song before it is read.
    if (output && (strcmp(input, output) == 0 || samefile(input, output))) {
        fputs("cannot convert midi to same file\n", stderr);
        return 1;
    }
    return analysisrun(input, output, options.trimstart, options.trimend);
}
