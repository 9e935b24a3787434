// Reading a stretch of a file in small blocks, for the writer's copies and
// measurements of large events. Internal to the library; not installed.
#ifndef TAVRO_FILEBLOCKS_H
#define TAVRO_FILEBLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fileblocks {

// Reads up to count bytes from the file's current position in blocks of at
// most 256 bytes and hands each to take(block, size), which returns whether
// to go on. Reading also stops where the file ends or a read fails. Returns
// the bytes read.
template <class Take>
int32_t read(FILE* file, int32_t count, Take take)
{
    uint8_t block[256];
    int32_t done = 0;
    while (done < count) {
        const int32_t left = count - done;
        const size_t want = left < 256 ? static_cast<size_t>(left) : sizeof block;
        const size_t got = fread(block, 1, want, file);
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
        if (!take(static_cast<const uint8_t*>(block), got))
            break;
    }
    return done;
}

}  // namespace fileblocks

#endif
