// The byte stream: opening, the reading and writing windows, memory blocks,
// closing, and the default reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keptreports.h"
#include "midibytes.h"
#include "tavro.h"

namespace {

// Lets a test look at the window and write down the reports.
class Probe : public KeepsReports<MidiStream> {
public:
    using KeepsReports::KeepsReports;

    int32_t bufpos() const { return bufpos_; }
    uint16_t buflen() const { return buflen_; }
    bool builtin() const { return buf_ == smallbuf_; }
    bool hasbuffer() const { return buf_ != nullptr; }
};

// Bytes that differ from their neighbours, so that a window at the wrong
// place shows.
Bytes pattern(size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.v.push_back(uint8_t((i * 7 + i / 251) % 256));
    return b;
}

std::string at(const Bytes& b, size_t pos, size_t n) { return tohex(b.data() + pos, n); }

Bytes head(const Bytes& b, size_t n)
{
    Bytes h;
    h.v.assign(b.v.begin(), b.v.begin() + static_cast<std::ptrdiff_t>(n));
    return h;
}

// Makes a file of the given size without writing its bytes.
void sparse(const std::string& path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

TEST(Stream, RefusesADirectoryWithIsADirectory)
{
    TempDir dir;
    for (uint8_t mode : {SM_READ, SM_READWHOLE}) {
        errno = 0;
        Probe s(dir.path().c_str(), nullptr, mode);
        EXPECT_EQ(s.file(), nullptr);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_EQ(s.midilength(), 0);
        EXPECT_TRUE(s.builtin());
        EXPECT_EQ(s.fetch(0, 1), nullptr);
    }
}

TEST(Stream, RefusesANamedPipeWithIllegalSeek)
{
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer held open keeps the reader's open from blocking.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "MThd", 4), 4);

    errno = 0;
    Probe s(fifo.c_str(), nullptr, SM_READ);
    EXPECT_EQ(s.file(), nullptr);
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(s.midilength(), 0);
    ::close(writer);
}

TEST(Stream, RefusesAGivenPipeHandleAndLeavesItToTheCaller)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(write(fds[1], "MThd", 4), 4);

    {
        errno = 0;
        Probe s(nullptr, in, SM_READ);
        EXPECT_EQ(s.file(), nullptr);
        EXPECT_EQ(errno, ESPIPE);
        EXPECT_EQ(s.midilength(), 0);
    }
    // Still open: the stream did not close what it was given.
    char got[4];
    EXPECT_EQ(fread(got, 4, 1, in), 1u);
    EXPECT_EQ(std::string(got, 4), "MThd");
    EXPECT_EQ(fclose(in), 0);
    ::close(fds[1]);
}

TEST(Stream, OpensDevNullAsAnEmptyFile)
{
    for (uint8_t mode : {SM_READ, SM_READWHOLE}) {
        Probe s("/dev/null", nullptr, mode);
        ASSERT_NE(s.file(), nullptr);
        EXPECT_EQ(s.midilength(), 0);
        EXPECT_EQ(s.bufsize(), 1024);
        EXPECT_EQ(s.avail(0), 0);
        EXPECT_EQ(s.fetch(0, 1), nullptr);
    }
}

TEST(Stream, ReadsAnEmptyFileThroughTheWindowAndFetchesNothing)
{
    TempDir dir;
    std::string path = dir.put("empty.mid", Bytes());
    for (uint8_t mode : {SM_READ, SM_READWHOLE}) {
        Probe s(path.c_str(), nullptr, mode);
        ASSERT_NE(s.file(), nullptr);
        EXPECT_EQ(s.midilength(), 0);
        EXPECT_EQ(s.bufsize(), 1024);
        EXPECT_EQ(s.avail(0), 0);
        EXPECT_EQ(s.fetch(0, 1), nullptr);
        EXPECT_EQ(s.fetch(0, 4), nullptr);
    }
}

TEST(Stream, LeavesAMissingFileWithoutHandleAndWithTheBuiltInBuffer)
{
    TempDir dir;
    std::string path = dir.file("absent.mid");
    errno = 0;
    Probe s(path.c_str(), nullptr, SM_READ);
    EXPECT_EQ(s.file(), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(s.midilength(), 0);
    EXPECT_EQ(s.bufsize(), 16);
    EXPECT_TRUE(s.builtin());
    EXPECT_STREQ(s.filename(), path.c_str());
    EXPECT_EQ(s.init(path.c_str(), nullptr, SM_READ), 0);

    Probe none;
    EXPECT_EQ(none.file(), nullptr);
    EXPECT_EQ(none.filename(), nullptr);
    EXPECT_TRUE(none.builtin());
}

TEST(Stream, RefusesFilesOfTwoGibibytesOrMoreWithValueTooLarge)
{
    TempDir dir;
    struct Case {
        off_t size;
        bool opens;
    } cases[] = {
        {0x7FFFFFFFLL, true},
        {0x80000000LL, false},
        {0x120000000LL, false},  // 4.5 GiB: taken modulo 2^32 it would look like 512 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = dir.file("big.mid");
        sparse(path, c.size);
        errno = 0;
        Probe s(path.c_str(), nullptr, SM_READ);
        if (c.opens) {
            ASSERT_NE(s.file(), nullptr);
            EXPECT_EQ(s.midilength(), INT32_MAX);
            ASSERT_NE(s.fetch(INT32_MAX - 4, 4), nullptr);
            EXPECT_EQ(s.fetch(INT32_MAX - 3, 4), nullptr);
        } else {
            EXPECT_EQ(s.file(), nullptr);
            EXPECT_EQ(errno, EOVERFLOW);
            EXPECT_EQ(s.midilength(), 0);
        }
    }
}

TEST(Stream, ReadsWithAGivenHandleFromItsStartAndLeavesItOpen)
{
    Bytes data = pattern(40);
    FILE* fp = openbytes(data);
    ASSERT_EQ(fseek(fp, 25, SEEK_SET), 0);
    {
        Probe s(nullptr, fp, SM_READ);
        ASSERT_EQ(s.file(), fp);
        EXPECT_EQ(s.midilength(), 40);
        EXPECT_EQ(ftell(fp), 0);
        const uint8_t* p = s.fetch(0, 4);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tohex(p, 4), at(data, 0, 4));
        s.close();
        EXPECT_EQ(s.file(), fp);
    }
    // The handle survived both close and destruction.
    EXPECT_EQ(readall(fp), data);
    fclose(fp);
}

TEST(Stream, TreatsEveryModeButTwoAsReading)
{
    TempDir dir;
    Bytes data = pattern(100);
    std::string path = dir.put("song.mid", data);
    for (uint8_t mode : {uint8_t(3), uint8_t(255)}) {
        Probe s(path.c_str(), nullptr, mode);
        ASSERT_NE(s.file(), nullptr);
        EXPECT_EQ(s.midilength(), 100);
        EXPECT_EQ(s.bufsize(), 1024);
        const uint8_t* p = s.fetch(96, 4);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tohex(p, 4), at(data, 96, 4));
    }
    EXPECT_EQ(readfile(path), data);
}

// ---------------------------------------------------------------------------
// Reading

TEST(Stream, LoadsAFileOf32767BytesWholeAtConstruction)
{
    TempDir dir;
    Bytes data = pattern(32767);
    std::string path = dir.put("whole.mid", data);
    Probe s(path.c_str(), nullptr, SM_READWHOLE);
    ASSERT_NE(s.file(), nullptr);
    EXPECT_EQ(s.bufsize(), 32767);
    EXPECT_EQ(s.bufpos(), 0);
    EXPECT_EQ(s.buflen(), 32767);

    // Changing the file now shows that nothing more is read from it.
    writefile(path, repeat(0xEE, 32767));
    const uint8_t* first = s.fetch(0, 1);
    const uint8_t* p = s.fetch(30000, 2767);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, first + 30000);
    EXPECT_EQ(tohex(p, 2767), at(data, 30000, 2767));
    EXPECT_EQ(s.bufpos(), 0);
}

TEST(Stream, ReadsAFileOf32768BytesThroughTheWindow)
{
    TempDir dir;
    Bytes data = pattern(32768);
    std::string path = dir.put("window.mid", data);
    Probe s(path.c_str(), nullptr, SM_READWHOLE);
    ASSERT_NE(s.file(), nullptr);
    EXPECT_EQ(s.bufsize(), 1024);
    EXPECT_EQ(s.buflen(), 0);
    EXPECT_EQ(s.midilength(), 32768);

    const uint8_t* p = s.fetch(32000, 768);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tohex(p, 768), at(data, 32000, 768));
    EXPECT_EQ(s.bufpos(), 32000);
    EXPECT_EQ(s.buflen(), 768);
}

TEST(Stream, ReloadsTheWindowToBeginAtTheRequestedPosition)
{
    TempDir dir;
    Bytes data = pattern(3000);
    std::string path = dir.put("song.mid", data);
    Probe s(path.c_str(), nullptr, SM_READ);
    ASSERT_NE(s.file(), nullptr);
    EXPECT_EQ(s.buflen(), 0);

    struct Step {
        int32_t pos;
        uint16_t count;
        int32_t bufpos;  // the window after the fetch
        uint16_t buflen;
    } steps[] = {
        {0, 10, 0, 1024},
        {1000, 24, 0, 1024},     // inside: kept
        {1023, 2, 1023, 1024},   // straddles the end: reloaded at the first byte
        {1500, 10, 1023, 1024},  // inside the new window
        {1022, 1, 1022, 1024},   // just before it: reloaded
        {2500, 4, 2500, 500},    // near the end: as much as the data holds
        {2999, 1, 2500, 500},
        {100, 1024, 100, 1024},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.pos);
        const uint8_t* p = s.fetch(st.pos, st.count);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tohex(p, st.count), at(data, st.pos, st.count));
        EXPECT_EQ(s.bufpos(), st.bufpos);
        EXPECT_EQ(s.buflen(), st.buflen);
    }
}

TEST(Stream, LimitsReadsToTheDataLength)
{
    TempDir dir;
    Bytes data = pattern(1500);
    std::string path = dir.put("song.mid", data);
    Probe s(path.c_str(), nullptr, SM_READ);
    ASSERT_NE(s.file(), nullptr);

    ASSERT_NE(s.fetch(1496, 4), nullptr);
    EXPECT_EQ(s.fetch(1497, 4), nullptr);
    EXPECT_EQ(s.fetch(1500, 1), nullptr);
    EXPECT_EQ(s.fetch(-1, 1), nullptr);
    EXPECT_EQ(s.fetch(INT32_MAX, 1), nullptr);
    // Larger than the window: refused even inside the data.
    EXPECT_EQ(s.fetch(0, 1025), nullptr);
    ASSERT_NE(s.fetch(0, 1024), nullptr);

    EXPECT_EQ(s.avail(-1), 0);
    EXPECT_EQ(s.avail(0), 1024);
    EXPECT_EQ(s.avail(1000), 500);
    EXPECT_EQ(s.avail(1499), 1);
    EXPECT_EQ(s.avail(1500), 0);
    EXPECT_EQ(s.avail(INT32_MAX), 0);
}

// ---------------------------------------------------------------------------
// Writing

// The window over a handle of the caller's (unbuffered here, so that what
// reaches it shows in the file): its bytes are written each time it moves.
TEST(Stream, WritesAGivenHandleEachTimeTheWindowMovesAndPatchesInPlace)
{
    TempDir dir;
    std::string path = dir.file("out.mid");
    FILE* fp = fopen(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(setvbuf(fp, nullptr, _IONBF, 0), 0);
    Probe s(nullptr, fp, SM_WRITE);
    ASSERT_EQ(s.file(), fp);
    EXPECT_EQ(s.midilength(), 0);
    EXPECT_EQ(s.avail(0), 1024);
    EXPECT_EQ(s.avail(1), 0);
    EXPECT_EQ(s.fetch(1, 1), nullptr);  // no gap before the data

    Bytes first = pattern(1024);
    uint8_t* p = s.fetch(0, 1024);
    ASSERT_NE(p, nullptr);
    memcpy(p, first.data(), 1024);
    EXPECT_EQ(s.midilength(), 1024);
    EXPECT_EQ(readfile(path).size(), 0u);  // still in the window

    // An append that does not fit moves the window to the end.
    p = s.fetch(1024, 4);
    ASSERT_NE(p, nullptr);
    memcpy(p, "\x11\x22\x33\x44", 4);
    EXPECT_EQ(s.bufpos(), 1024);
    EXPECT_EQ(s.buflen(), 4);
    EXPECT_EQ(s.midilength(), 1028);
    EXPECT_EQ(readfile(path), first);

    EXPECT_EQ(s.fetch(1029, 1), nullptr);
    EXPECT_EQ(s.avail(1029), 0);
    p = s.fetch(1028, 1);
    ASSERT_NE(p, nullptr);
    *p = 0x55;
    EXPECT_EQ(s.buflen(), 5);
    EXPECT_EQ(s.midilength(), 1029);

    // A patch far behind writes the window and restarts it at the patch.
    p = s.fetch(10, 4);
    ASSERT_NE(p, nullptr);
    memcpy(p, "ABCD", 4);
    EXPECT_EQ(s.bufpos(), 10);
    EXPECT_EQ(s.buflen(), 4);
    EXPECT_EQ(s.midilength(), 1029);
    Bytes written = first + hex("11 22 33 44 55");
    EXPECT_EQ(readfile(path), written);

    // The next append puts the patch in its place.
    p = s.fetch(1029, 2);
    ASSERT_NE(p, nullptr);
    memcpy(p, "\x66\x77", 2);
    EXPECT_EQ(s.bufpos(), 1029);
    EXPECT_EQ(s.buflen(), 2);
    memcpy(written.v.data() + 10, "ABCD", 4);
    EXPECT_EQ(readfile(path), written);

    // A patch inside the window changes the buffer only.
    p = s.fetch(1029, 1);
    ASSERT_NE(p, nullptr);
    *p = 0x99;
    EXPECT_EQ(s.bufpos(), 1029);
    EXPECT_EQ(s.buflen(), 2);
    EXPECT_EQ(readfile(path), written);

    s.close();
    EXPECT_EQ(readfile(path), written + hex("99 77"));
    EXPECT_TRUE(s.reports.empty());
    EXPECT_EQ(fclose(fp), 0);
}

// Fills a stream from its end in pieces of a window until it holds size
// bytes of the pattern.
void appendpattern(Probe& s, const Bytes& data, int32_t size)
{
    while (s.midilength() < size) {
        const int32_t at = s.midilength();
        const int32_t left = size - at;
        const uint16_t n = static_cast<uint16_t>(left < 1024 ? left : 1024);
        uint8_t* p = s.fetch(at, n);
        ASSERT_NE(p, nullptr);
        memcpy(p, data.data() + at, n);
    }
}

// A file the stream opens itself gets its bytes in blocks: when a block
// fills, at flush() and at close(); each fetch still takes at most a window.
TEST(Stream, WritesAFileItOpensInBlocksAtAFullBlockAFlushAndTheClose)
{
    TempDir dir;
    std::string path = dir.file("out.mid");
    Probe s(path.c_str(), nullptr, SM_WRITE);
    ASSERT_NE(s.file(), nullptr);
    EXPECT_EQ(s.bufsize(), 1024);
    EXPECT_EQ(s.avail(0), 1024);
    EXPECT_EQ(s.fetch(0, 1025), nullptr);

    const int32_t kBlock = 32768;
    Bytes data = pattern(2 * kBlock + 100);
    appendpattern(s, data, kBlock);
    EXPECT_EQ(s.bufpos(), 0);
    EXPECT_EQ(s.buflen(), kBlock);
    EXPECT_EQ(readfile(path).size(), 0u);  // the block is full, not yet written

    // The byte after a full block writes it and starts the next.
    appendpattern(s, data, kBlock + 1);
    EXPECT_EQ(s.bufpos(), kBlock);
    EXPECT_EQ(s.buflen(), 1);
    EXPECT_EQ(readfile(path), head(data, kBlock));

    // A fetch the block has no room for writes it and starts there.
    appendpattern(s, data, 2 * kBlock - 10);
    uint8_t* p = s.fetch(2 * kBlock - 10, 20);
    ASSERT_NE(p, nullptr);
    memcpy(p, data.data() + 2 * kBlock - 10, 20);
    EXPECT_EQ(s.bufpos(), 2 * kBlock - 10);
    EXPECT_EQ(s.buflen(), 20);
    EXPECT_EQ(readfile(path).size(), size_t(2 * kBlock - 10));

    // A patch inside the block stays in it; one behind it writes the block
    // and restarts at the patch, which the next append puts in its place.
    p = s.fetch(2 * kBlock - 5, 2);
    ASSERT_NE(p, nullptr);
    memcpy(p, "PQ", 2);
    memcpy(data.v.data() + 2 * kBlock - 5, "PQ", 2);
    const Bytes unpatched = data;
    p = s.fetch(10, 4);
    ASSERT_NE(p, nullptr);
    memcpy(p, "ABCD", 4);
    memcpy(data.v.data() + 10, "ABCD", 4);
    EXPECT_EQ(s.bufpos(), 10);
    EXPECT_EQ(readfile(path), head(unpatched, 2 * kBlock + 10));
    appendpattern(s, data, 2 * kBlock + 50);
    EXPECT_EQ(s.bufpos(), 2 * kBlock + 10);
    EXPECT_EQ(readfile(path), head(data, 2 * kBlock + 10));

    s.flush();
    EXPECT_EQ(s.buflen(), 0);
    EXPECT_EQ(readfile(path), head(data, 2 * kBlock + 50));

    appendpattern(s, data, 2 * kBlock + 100);
    EXPECT_EQ(readfile(path).size(), size_t(2 * kBlock + 50));
    s.close();
    EXPECT_EQ(readfile(path), data);
    EXPECT_TRUE(s.reports.empty());
}

// Asked for blocks, a handle of the caller's gets them too, and a flush
// empties the handle's own buffer into the file.
TEST(Stream, WritesAGivenHandleInBlocksWhenAskedAndFlushesIt)
{
    TempDir dir;
    std::string path = dir.file("out.mid");
    FILE* fp = fopen(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    {
        Probe s(nullptr, fp, SM_WRITE);
        Bytes data = pattern(5000);
        appendpattern(s, data, 100);
        EXPECT_EQ(s.writeinblocks(), 1);
        EXPECT_EQ(s.writeinblocks(), 1);
        EXPECT_EQ(s.bufsize(), 1024);
        appendpattern(s, data, 5000);
        EXPECT_EQ(s.bufpos(), 0);
        EXPECT_EQ(s.buflen(), 5000);
        EXPECT_EQ(readfile(path).size(), 0u);
        s.flush();
        EXPECT_EQ(readfile(path), data);  // through the handle's buffer too
        s.close();
        EXPECT_TRUE(s.reports.empty());
    }
    EXPECT_EQ(fclose(fp), 0);

    // Only a stream that writes to a file can write in blocks.
    Probe reading(path.c_str(), nullptr, SM_READ);
    EXPECT_EQ(reading.writeinblocks(), 0);
    Probe nowhere(nullptr, nullptr, SM_WRITE);
    EXPECT_EQ(nowhere.writeinblocks(), 0);
}

TEST(Stream, TruncatesANamedFileOpenedForWriting)
{
    TempDir dir;
    std::string path = dir.put("out.mid", pattern(300));
    {
        Probe s(path.c_str(), nullptr, SM_WRITE);
        ASSERT_NE(s.file(), nullptr);
        EXPECT_EQ(s.midilength(), 0);
        uint8_t* p = s.fetch(0, 2);
        ASSERT_NE(p, nullptr);
        p[0] = 0xAB;
        p[1] = 0xCD;
    }
    EXPECT_EQ(readfile(path), hex("AB CD"));
}

TEST(Stream, WritesAGivenHandleFromItsStartAndLeavesItOpen)
{
    FILE* fp = openbytes(hex("F0 F1 F2 F3 F4 F5"));
    ASSERT_EQ(fseek(fp, 4, SEEK_SET), 0);
    {
        Probe s(nullptr, fp, SM_WRITE);
        ASSERT_EQ(s.file(), fp);
        EXPECT_EQ(s.midilength(), 0);
        uint8_t* p = s.fetch(0, 3);
        ASSERT_NE(p, nullptr);
        memcpy(p, "\x01\x02\x03", 3);
        s.close();
        s.close();
    }
    EXPECT_EQ(readall(fp), hex("01 02 03 F3 F4 F5"));
    EXPECT_EQ(fclose(fp), 0);
}

TEST(Stream, ReportsTheFirstFailedWriteBackOnly)
{
    Probe s("/dev/full", nullptr, SM_WRITE);
    ASSERT_NE(s.file(), nullptr);
    uint8_t* p = s.fetch(0, 4);
    ASSERT_NE(p, nullptr);
    memset(p, 0x42, 4);
    EXPECT_TRUE(s.reports.empty());

    s.flush();
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_EQ(s.reports[0], "error write error (maybe disk full)");
    EXPECT_EQ(s.ioerror(), 1);

    // The block goes on filling; the fetch it has no room for writes it
    // back, which fails again without another message, and restarts the
    // window at its own position.
    Bytes data = pattern(40000);
    appendpattern(s, data, 32768);
    EXPECT_EQ(s.reports.size(), 1u);
    p = s.fetch(32768, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.reports.size(), 1u);
    EXPECT_EQ(s.ioerror(), 1);
    EXPECT_EQ(s.bufpos(), 32768);
    EXPECT_EQ(s.buflen(), 1000);

    s.close();
    s.close();
    EXPECT_EQ(s.reports.size(), 1u);
    EXPECT_EQ(s.ioerror(), 1);
}

TEST(Stream, DropsWrittenBytesWhenThereIsNoFile)
{
    Probe s(nullptr, nullptr, SM_WRITE);
    EXPECT_EQ(s.file(), nullptr);
    EXPECT_EQ(s.bufsize(), 16);
    ASSERT_NE(s.fetch(0, 16), nullptr);
    EXPECT_EQ(s.buflen(), 16);
    ASSERT_NE(s.fetch(16, 16), nullptr);
    EXPECT_EQ(s.bufpos(), 16);
    EXPECT_EQ(s.buflen(), 16);
    EXPECT_EQ(s.midilength(), 32);
    s.flush();
    EXPECT_EQ(s.buflen(), 0);
    EXPECT_TRUE(s.reports.empty());
}

// ---------------------------------------------------------------------------
// Memory blocks and closing

TEST(Stream, ReadsAMemoryBlockInPlace)
{
    uint8_t block[] = {0x4D, 0x54, 0x68, 0x64, 0x00};
    Probe s(block, 5, 0);
    EXPECT_EQ(s.file(), nullptr);
    EXPECT_EQ(s.filename(), nullptr);
    EXPECT_EQ(s.midilength(), 5);
    EXPECT_EQ(s.bufsize(), 5);
    EXPECT_EQ(s.avail(2), 3);
    EXPECT_EQ(s.avail(5), 0);
    EXPECT_EQ(s.fetch(1, 3), block + 1);
    EXPECT_EQ(s.fetch(0, 5), block);
    EXPECT_EQ(s.fetch(3, 3), nullptr);
    EXPECT_EQ(s.fetch(0, 6), nullptr);
    s.close();
    EXPECT_EQ(s.fetch(0, 1), nullptr);
    EXPECT_EQ(block[0], 0x4D);  // the caller's block is left alone

    Probe empty(nullptr, 10, 0);
    EXPECT_EQ(empty.midilength(), 0);
    EXPECT_EQ(empty.bufsize(), 0);
    EXPECT_EQ(empty.fetch(0, 0), nullptr);
}

TEST(Stream, FreesAnOwnedMemoryBlockOnce)
{
    // The leak and double-free checks of the sanitizer build watch this one.
    uint8_t* block = static_cast<uint8_t*>(malloc(8));
    ASSERT_NE(block, nullptr);
    memset(block, 0x90, 8);
    Probe s(block, 8, 1);
    EXPECT_EQ(s.fetch(4, 4), block + 4);
    s.close();
    s.close();
    EXPECT_FALSE(s.hasbuffer());
}

TEST(Stream, ClosesOnceWhenClosedTwiceAndDestroyed)
{
    TempDir dir;
    Bytes data = pattern(2000);
    std::string path = dir.put("song.mid", data);
    {
        Probe s(path.c_str(), nullptr, SM_READ);
        ASSERT_NE(s.fetch(0, 8), nullptr);
        s.close();
        EXPECT_EQ(s.file(), nullptr);
        EXPECT_FALSE(s.hasbuffer());
        s.close();
        // Without a buffer nothing is fetched; the length still answers.
        EXPECT_EQ(s.fetch(0, 1), nullptr);
        EXPECT_EQ(s.midilength(), 2000);
        EXPECT_EQ(s.avail(1990), 10);
    }
    std::string out = dir.file("out.mid");
    {
        Probe w(out.c_str(), nullptr, SM_WRITE);
        uint8_t* p = w.fetch(0, 3);
        ASSERT_NE(p, nullptr);
        memcpy(p, "abc", 3);
        w.close();
        w.close();
        EXPECT_EQ(w.fetch(3, 1), nullptr);
        EXPECT_TRUE(w.reports.empty());
    }
    EXPECT_EQ(readfile(out), text("abc"));
}

// ---------------------------------------------------------------------------
// Reports and version

TEST(Stream, PrintsErrorsAndWarningsOnStandardError)
{
    MidiStream s;
    testing::internal::CaptureStderr();
    s.error("missing midi header MThd");
    s.warning("wrong midi type");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: missing midi header MThd\nwarning: wrong midi type\n");
}

TEST(Stream, NamesItsVersion)
{
    EXPECT_STREQ(MidiStream::version(), "tavro v1.15 (Apr 04 1999)");
    EXPECT_STREQ(MidiReader::version(), "tavro v1.15 (Apr 04 1999)");
}
