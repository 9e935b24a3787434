// Writes many small generated songs for the batch measurements, in folders
// of a hundred: DIR/000/song00000.mid, DIR/000/song00001.mid, ...
//
// usage: makesongs DIR COUNT SIZE
// SIZE is in bytes, or with a suffix k (1000-based); each song has its own
// seed, so no two are alike.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "song.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: makesongs DIR COUNT SIZE\n");
        return 2;
    }
    long count = strtol(argv[2], nullptr, 10);
    char* end = nullptr;
    double size = strtod(argv[3], &end);
    if (end && (*end == 'k' || *end == 'K'))
        size *= 1e3;
    if (count < 1 || count > 10000000 || !(size >= 1000 && size <= 1e8)) {
        fprintf(stderr, "makesongs: COUNT 1 to 10000000, SIZE 1k to 100000k\n");
        return 2;
    }
    std::string dir = argv[1];
    uint64_t bytes = 0;
    for (long i = 0; i < count; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/%03ld", i / 100);
        std::string folder = dir + name;
        if (i % 100 == 0 && mkdir(folder.c_str(), 0777) != 0) {
            perror(folder.c_str());
            return 1;
        }
        snprintf(name, sizeof name, "/song%05ld.mid", i);
        std::string path = folder + name;
        SongStats stats;
        if (!writesong(path.c_str(), static_cast<uint64_t>(size), static_cast<uint32_t>(i + 1), stats)) {
            perror(path.c_str());
            return 1;
        }
        bytes += stats.bytes;
    }
    printf("%s: %ld songs, %llu bytes\n", argv[1], count, static_cast<unsigned long long>(bytes));
    return 0;
}
