// Builds Standard MIDI File bytes in tests so that fixtures read like the file:
//   mthd(0, 1, 96) + mtrk(hex("00 90 3C 40   # note on") + ...)
#ifndef TESTS_MIDIBYTES_H
#define TESTS_MIDIBYTES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "rawbytes.h"

struct Bytes {
    std::vector<uint8_t> v;

    Bytes() = default;
    Bytes(std::initializer_list<uint8_t> list) : v(list) {}
    explicit Bytes(std::vector<uint8_t> bytes) : v(std::move(bytes)) {}

    size_t size() const { return v.size(); }
    const uint8_t* data() const { return v.data(); }
    uint8_t operator[](size_t i) const { return v[i]; }

    Bytes& operator+=(const Bytes& other)
    {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
    friend Bytes operator+(Bytes a, const Bytes& b) { return a += b; }
    bool operator==(const Bytes& other) const { return v == other.v; }
    bool operator!=(const Bytes& other) const { return v != other.v; }
};

// Hex pairs; white space separates, '#' starts a comment to the end of the line.
inline Bytes hex(const char* text)
{
    Bytes b;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        if (*p == '#') {
            while (*p && *p != '\n')
                ++p;
            if (!*p)
                break;
            continue;
        }
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = d;
        } else {
            b.v.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    return b;
}

inline Bytes text(const std::string& s)
{
    Bytes b;
    b.v.assign(s.begin(), s.end());
    return b;
}

inline Bytes repeat(uint8_t byte, size_t count)
{
    Bytes b;
    b.v.assign(count, byte);
    return b;
}

inline Bytes be16(uint32_t x) { return Bytes{uint8_t(x >> 8), uint8_t(x)}; }
inline Bytes be32(uint32_t x) { return Bytes{uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}; }

// A variable-length quantity of up to four bytes.
inline Bytes varlen(uint32_t x) { return Bytes(varlenbytes(x)); }

inline Bytes chunk(const char* tag, const Bytes& body)
{
    return text(tag) + be32(uint32_t(body.size())) + body;
}

inline Bytes mthd(int format, int ntracks, int division)
{
    return chunk("MThd", be16(format) + be16(ntracks) + be16(division));
}

inline Bytes mtrk(const Bytes& body) { return chunk("MTrk", body); }

inline Bytes endtrack(uint32_t delta = 0) { return varlen(delta) + hex("FF 2F 00"); }

// An anonymous temporary file holding the bytes, positioned at its start.
inline FILE* openbytes(const Bytes& b)
{
    FILE* fp = tmpfile();
    if (!fp)
        abort();
    if (b.size() && fwrite(b.data(), b.size(), 1, fp) != 1)
        abort();
    fflush(fp);
    rewind(fp);
    return fp;
}

// The whole file behind the handle, from its start.
inline Bytes readall(FILE* fp)
{
    fflush(fp);
    rewind(fp);
    return Bytes(readbytes(fp));
}

inline Bytes readfile(const std::string& path) { return Bytes(readbytes(path)); }

inline void writefile(const std::string& path, const Bytes& b) { writefile(path, b.data(), b.size()); }

// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/tavro-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            abort();
        path_ = made;
    }
    ~TempDir()
    {
        std::string command = "rm -rf '" + path_ + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes the bytes to a file of that name and returns its path.
    std::string put(const std::string& name, const Bytes& b) const
    {
        std::string p = file(name);
        writefile(p, b);
        return p;
    }

private:
    std::string path_;
};

// What a shell command prints on its standard output.
inline std::string commandoutput(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return std::string();
    const std::vector<uint8_t> out = readbytes(p);
    pclose(p);
    return std::string(out.begin(), out.end());
}

inline std::string tohex(const uint8_t* p, size_t n) { return hexbytes(p, n, " "); }

inline std::string tohex(const Bytes& b) { return tohex(b.data(), b.size()); }

#endif
