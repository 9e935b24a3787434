// Reads a song once through a reader that overrides nothing, so that an
// instruction count of it (callgrind) is the cost of the decoder alone: on
// the virtual road every class derived from MidiReader takes, or with
// "direct" on the road of a final class (readerinline::readdirect).
//
// usage: emptyread FILE [READMODE [direct]]
// READMODE defaults to the trimmer's (0x3F9); 0 decodes every event.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "readerinline.h"
#include "tavro.h"

namespace {

class Empty final : public MidiReader {
public:
    using MidiReader::MidiReader;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4 || (argc == 4 && strcmp(argv[3], "direct") != 0)) {
        fprintf(stderr, "usage: emptyread FILE [READMODE [direct]]\n");
        return 2;
    }
    Empty reader(argv[1]);
    if (!reader.file()) {
        perror(argv[1]);
        return 1;
    }
    reader.readmode = static_cast<uint16_t>(argc >= 3 ? strtoul(argv[2], nullptr, 0) : 0x3F9);
    const int16_t done = argc == 4 ? readerinline::readdirect(reader) : reader.read();
    return done ? 0 : 1;
}
