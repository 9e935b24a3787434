#include "songsource.h"

#include <cerrno>
#include <cstdint>

namespace {

// As the library buffers a file it opens to read: the window it reads
// through moves often, and the file should be asked for data rarely.
const size_t kFileBuffer = 32768;

}  // namespace

FILE* SongSource::openfile() const
{
    if (shared)
        return shared;
    if (!inmemory) {
        counted();
        FILE* fp = fopen(name, "rb");
        if (fp)
            setvbuf(fp, nullptr, _IOFBF, kFileBuffer);
        return fp;
    }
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
    // Buffered as the library buffers a file it opens to read: unbuffered,
    // the file would hand its bytes over one at a time.
    if (fp)
        setvbuf(fp, nullptr, _IOFBF, kFileBuffer);
    return fp;
}

void SongSource::closefile(FILE* fp) const
{
    if (fp && fp != shared)
        fclose(fp);
}
