#include "songsource.h"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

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

bool SongSource::readsmall(FILE* fp, std::vector<uint8_t>& bytes, size_t most)
{
    // An empty file is read through the handle: as bytes in memory it would
    // be no song at all rather than one without a header.
    struct stat st;
    if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > most)
        return false;
    // Straight from the descriptor, the handle's buffer left unused: a
    // regular file gives its bytes in one read.
    const size_t size = static_cast<size_t>(st.st_size);
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fileno(fp), bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got == size)
        return true;
    bytes.clear();
    // The passes read the file through the handle, from its start.
    rewind(fp);
    return false;
}

void SongSource::closefile(FILE* fp) const
{
    if (fp && fp != shared)
        fclose(fp);
}
