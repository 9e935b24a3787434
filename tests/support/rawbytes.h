// Bytes as plain vectors: reading and writing whole files, variable-length
// numbers and hex text. Shared by the tests (through midibytes.h, which
// builds on them) and the fuzz targets, so that each is written once.
#ifndef TESTS_RAWBYTES_H
#define TESTS_RAWBYTES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Everything the stream yields from where it stands to its end.
inline std::vector<uint8_t> readbytes(FILE* fp)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

// The bytes of the named file; none when it cannot be opened.
inline std::vector<uint8_t> readbytes(const std::string& path)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return {};
    std::vector<uint8_t> bytes = readbytes(fp);
    fclose(fp);
    return bytes;
}

// Writes size bytes to the named file, created or truncated; false, with
// errno set, when it cannot be opened, written or closed.
inline bool writebytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    const bool written = !size || fwrite(data, size, 1, fp) == 1;
    return fclose(fp) == 0 && written;
}

// As writebytes, for a file the caller cannot go on without: a failure is
// printed and aborts.
inline void writefile(const std::string& path, const uint8_t* data, size_t size)
{
    if (!writebytes(path, data, size)) {
        perror(path.c_str());
        abort();
    }
}

// A variable-length quantity of up to four bytes: the low 28 bits, seven a
// byte, most significant first.
inline std::vector<uint8_t> varlenbytes(uint32_t value)
{
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value && n < 4);
    std::vector<uint8_t> bytes;
    while (n > 0) {
        --n;
        bytes.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    }
    return bytes;
}

// Each byte as two hex digits in capitals, with between between them.
inline std::string hexbytes(const uint8_t* data, size_t size, const char* between)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            s += between;
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

#endif
