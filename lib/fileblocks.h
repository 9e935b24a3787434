// Reading a stretch of a file in small blocks, for the writer's copies and
// measurements of large events. Internal to the library; not installed.
#ifndef TAVRO_FILEBLOCKS_H
#define TAVRO_FILEBLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fileblocks {

// Reads up to count bytes from the file's current position in blocks of at
// most 256 bytes and hands each to take(block, size), which returns how many
// of them it took: all of them to go on, fewer to stop there. Reading also
// stops where the file ends or a read fails. Returns the bytes taken.
template <class Take>
int32_t read(FILE* file, int32_t count, Take take)
{
    uint8_t block[256];
    int32_t taken = 0;
    while (taken < count) {
        const int32_t left = count - taken;
        const size_t want = left < 256 ? static_cast<size_t>(left) : sizeof block;
        const size_t got = fread(block, 1, want, file);
        if (got == 0)
            break;
        const size_t took = take(static_cast<const uint8_t*>(block), got);
        taken += static_cast<int32_t>(took);
        if (took < got)
            break;
    }
    return taken;
}

}  // namespace fileblocks

#endif
