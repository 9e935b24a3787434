#include "songsource.h"

#include <cerrno>
#include <cstdint>

FILE* SongSource::openfile() const
{
    if (!inmemory)
        return fopen(name, "rb");
    // As the library reads a block: through an unbuffered file over it, so
    // that the stream's window is the only copy of the bytes.
    static uint8_t empty[1];
    if (bytes.length > static_cast<size_t>(INT32_MAX)) {
        errno = EOVERFLOW;
        return nullptr;
    }
    if (!bytes.data && bytes.length > 0) {
        errno = EINVAL;
        return nullptr;
    }
    // Opened for reading only: the bytes are never written through it.
    void* data = bytes.data ? const_cast<uint8_t*>(bytes.data) : empty;
    FILE* fp = fmemopen(data, bytes.length, "rb");
    if (fp)
        setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
}
