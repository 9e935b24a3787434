// Writes a large generated song for speed and memory measurements.
//
// usage: makesong [-twin] FILE SIZE [SEED]
// SIZE is in bytes, or with a suffix k or M (1000-based: 22M is 22000000).
// -twin writes the same song with its first tempo again at tick 0 of track 2,
// for timing a tempo map that lies in more than one track.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song.h"

int main(int argc, char** argv)
{
    SongShape shape;
    if (argc > 1 && strcmp(argv[1], "-twin") == 0) {
        shape.twin = true;
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: makesong [-twin] FILE SIZE [SEED]\n");
        return 2;
    }
    char* end = nullptr;
    double size = strtod(argv[2], &end);
    if (end && (*end == 'M' || *end == 'm'))
        size *= 1e6;
    else if (end && (*end == 'k' || *end == 'K'))
        size *= 1e3;
    if (!(size >= 1000 && size <= 2e9)) {
        fprintf(stderr, "makesong: size %s out of range (1k to 2000M)\n", argv[2]);
        return 2;
    }
    uint32_t seed = argc == 4 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)) : 1;

    SongStats stats;
    if (!writesong(argv[1], static_cast<uint64_t>(size), seed, stats, shape)) {
        perror(argv[1]);
        return 1;
    }
    printf("%s: %llu bytes, %llu events, %llu notes\n", argv[1],
           static_cast<unsigned long long>(stats.bytes),
           static_cast<unsigned long long>(stats.events),
           static_cast<unsigned long long>(stats.notes));
    return 0;
}
