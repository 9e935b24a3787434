// Reads a song once through a reader that overrides nothing, so that an
// instruction count of it (callgrind) is the cost of the decoder alone.
//
// usage: emptyread FILE [READMODE]
// READMODE defaults to the trimmer's (0x3F9); 0 decodes every event.
#include <cstdio>
#include <cstdlib>

#include "tavro.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: emptyread FILE [READMODE]\n");
        return 2;
    }
    MidiReader reader(argv[1]);
    if (!reader.file()) {
        perror(argv[1]);
        return 1;
    }
    reader.readmode = static_cast<uint16_t>(argc == 3 ? strtoul(argv[2], nullptr, 0) : 0x3F9);
    return reader.read() ? 0 : 1;
}
