// Reading a song from a block of memory: the reader, the merged reader and the
// copier take it on the same road as a file, with the same callbacks,
// messages and results, and hand large events a file over the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midibytes.h"
#include "recorder.h"
#include "tavro.h"

namespace {

struct MemoryCase {
    const char* name;
    Bytes song;
};

// A sysex body longer than the window, so that it is handed over as a file.
Bytes largesysex()
{
    return hex("00 F0") + varlen(1500) + repeat(0x11, 1499) + hex("F7");
}

std::vector<MemoryCase> memorycases()
{
    const Bytes notes = hex("00 90 3C 40  60 3C 00  00 C0 05  00 B0 07 64  00 E0 00 40");
    const Bytes tempo = hex("00 FF 51 03 07 A1 20  00 FF 58 04 03 02 18 08  00 FF 03 04") + text("Lead");
    const Bytes song = mthd(1, 2, 96) + mtrk(tempo + endtrack()) + mtrk(notes + endtrack(96));
    std::vector<MemoryCase> cases = {
        {"AWellFormedSongOfTwoTracks", song},
        {"ALargeSysexAmongNotes",
         mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + largesysex() + hex("10 80 3C 00") + endtrack())},
        {"ALargeMetaEvent", mthd(0, 1, 96) + mtrk(hex("00 FF 01") + varlen(2000) + repeat('a', 2000) +
                                                   hex("00 90 3C 40") + endtrack())},
        {"ASongCutInsideItsLastTrack", song},
        {"ASongCutInsideALargeSysex",
         mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + largesysex() + endtrack()) },
        {"AHeaderOnly", mthd(0, 1, 96)},
        {"NoHeaderAtAll", text("just some text, no song")},
        {"NothingAtAll", Bytes()},
    };
    cases[3].song.v.resize(song.size() - 9);
    // The block ends 700 bytes into the sysex body.
    cases[4].song.v.resize(14 + 8 + 4 + 2 + 2 + 700);
    return cases;
}

class ReadsFromMemory : public testing::TestWithParam<MemoryCase> {};

template <class R>
std::string logof(R& r, uint16_t mode)
{
    r.setmode(mode);
    r.withtime = true;
    r.stoponerror = true;
    const int16_t result = r.read();
    return "result " + std::to_string(result) + "\n" + r.joined();
}

const uint16_t kModes[] = {0x000, 0x3E9, 0x3F9, RM_RAWSYSTEM | RM_METAGENERIC, RM_SYSEXPLAIN};

TEST_P(ReadsFromMemory, AsTheReaderReadsTheSameBytesFromAFile)
{
    const Bytes& b = GetParam().song;
    for (uint16_t mode : kModes) {
        for (uint8_t open : {SM_READ, SM_READWHOLE}) {
            FILE* fp = openbytes(b);
            Recorder fromfile(nullptr, fp, open);
            Recorder frommemory(MidiBytes{b.data(), b.size()}, open);
            EXPECT_EQ(logof(frommemory, mode), logof(fromfile, mode)) << "mode " << mode;
            EXPECT_EQ(frommemory.midilength(), static_cast<int32_t>(b.size()));
            fclose(fp);
        }
    }
}

TEST_P(ReadsFromMemory, AsTheMergedReaderReadsTheSameBytesFromAFile)
{
    const Bytes& b = GetParam().song;
    for (uint16_t mode : kModes) {
        FILE* fp = openbytes(b);
        RecorderOf<MidiMergeReader> fromfile(nullptr, fp);
        RecorderOf<MidiMergeReader> frommemory(MidiBytes{b.data(), b.size()});
        EXPECT_EQ(logof(frommemory, mode), logof(fromfile, mode)) << "mode " << mode;
        fclose(fp);
    }
}

// A copier that writes down its messages.
class TalkingCopier : public MidiCopier {
public:
    using MidiCopier::MidiCopier;
    std::string log;
    void error(const char* t) override { log += std::string("error ") + t + "\n"; }
    void warning(const char* t) override { log += std::string("warning ") + t + "\n"; }
};

std::string copy(TalkingCopier& copier, const std::string& output, Bytes& copied)
{
    std::string log;
    {
        MidiWriter writer(output.c_str());
        copier.attach(&writer);
        log = std::to_string(copier.read()) + "\n" + copier.log;
    }
    copied = readfile(output);
    return log;
}

TEST_P(ReadsFromMemory, AsTheCopierCopiesTheSameBytesFromAFile)
{
    const Bytes& b = GetParam().song;
    TempDir dir;
    const std::string input = dir.put("in.mid", b);
    TalkingCopier fromfile(input.c_str());
    TalkingCopier frommemory(MidiBytes{b.data(), b.size()});
    Bytes filecopy, memorycopy;
    EXPECT_EQ(copy(frommemory, dir.file("memory.mid"), memorycopy), copy(fromfile, dir.file("file.mid"), filecopy));
    EXPECT_EQ(tohex(memorycopy), tohex(filecopy));
}

// The same copy written into memory: the writer's bytes and messages are
// those it writes to a file.
TEST_P(ReadsFromMemory, AsTheCopierCopiesIntoMemoryWhatItCopiesIntoAFile)
{
    const Bytes& b = GetParam().song;
    TempDir dir;
    TalkingCopier fromfile(MidiBytes{b.data(), b.size()});
    Bytes filecopy;
    const std::string filelog = copy(fromfile, dir.file("file.mid"), filecopy);
    TalkingCopier tomemory(MidiBytes{b.data(), b.size()});
    MidiBytesOut out;
    std::string log;
    {
        MidiWriter writer(out);
        tomemory.attach(&writer);
        log = std::to_string(tomemory.read()) + "\n" + tomemory.log;
        EXPECT_EQ(writer.finish(), 1);
    }
    EXPECT_EQ(log, filelog);
    EXPECT_EQ(tohex(out.data, out.length), tohex(filecopy));
    free(out.data);
}

INSTANTIATE_TEST_SUITE_P(Songs, ReadsFromMemory, testing::ValuesIn(memorycases()),
                         [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// Reads a large event's bytes through the file it is handed.
class LargeReader : public Recorder {
public:
    using Recorder::Recorder;
    std::vector<uint8_t> body;
    void largesysex(FILE* f, int32_t pos, int32_t len) override
    {
        Recorder::largesysex(f, pos, len);
        body.assign(static_cast<size_t>(len), 0);
        if (!f || fseek(f, pos, SEEK_SET) != 0 || fread(body.data(), body.size(), 1, f) != 1)
            body.clear();
    }
};

TEST(Memory, HandsALargeEventAFileOverTheBlockThatHoldsItsBytes)
{
    const Bytes b = mthd(0, 1, 96) + mtrk(largesysex() + endtrack());
    LargeReader r(MidiBytes{b.data(), b.size()});
    ASSERT_NE(r.file(), nullptr);
    EXPECT_EQ(r.read(), 1);
    ASSERT_EQ(r.body.size(), 1500u);
    EXPECT_EQ(r.body[0], 0x11);
    EXPECT_EQ(r.body[1498], 0x11);
    EXPECT_EQ(r.body[1499], 0xF7);
}

TEST(Memory, ReadsABlockPastTheSixteenBitLengthsOfTheBlockStream)
{
    // 70000 bytes of text in one meta event, and a note behind them.
    const Bytes b = mthd(0, 1, 96) + mtrk(hex("00 FF 01") + varlen(70000) + repeat('x', 70000) +
                                          hex("00 90 3C 40") + endtrack());
    Recorder r(MidiBytes{b.data(), b.size()});
    EXPECT_EQ(r.read(), 1);
    EXPECT_EQ(r.midilength(), static_cast<int32_t>(b.size()));
    EXPECT_NE(r.joined().find("largemeta 01 file 28 70000\npercent 99\ntime 0\nnoteon 0 60 64"), std::string::npos) << r.joined();
}

TEST(Memory, BehavesAsAFileThatCannotBeOpenedWhereNoFileCanBeMadeOverTheBlock)
{
    static const uint8_t byte = 0;
    const MidiBytes refused[] = {
        {nullptr, 10},                                        // no bytes where ten are claimed
        {&byte, static_cast<size_t>(INT32_MAX) + 1},          // past 32-bit positions
    };
    for (const MidiBytes& block : refused) {
        Recorder r(block);
        EXPECT_EQ(r.file(), nullptr);
        EXPECT_EQ(r.midilength(), 0);
        EXPECT_EQ(r.read(), 0);
        EXPECT_EQ(r.joined(), "");
    }
    // No block at all is an empty one: there is a file, and no header in it.
    Recorder empty(MidiBytes{nullptr, 0});
    EXPECT_NE(empty.file(), nullptr);
    EXPECT_EQ(empty.read(), 0);
    EXPECT_EQ(empty.joined(), "error missing midi header MThd");
}

TEST(Memory, LeavesTheNullConstructorMeaningNoFile)
{
    // Both nulls still mean no name and no handle, not a block.
    Recorder r(nullptr, 0);
    EXPECT_EQ(r.file(), nullptr);
    EXPECT_EQ(r.filename(), nullptr);
    EXPECT_EQ(r.read(), 0);
}

TEST(Memory, WritesASongOfManyBlocksIntoMemoryWithItsLengthsPatched)
{
    // Three tracks, the middle one 200000 bytes long: the block grows and
    // the lengths are patched behind the written windows.
    MidiBytesOut out;
    {
        MidiWriter writer(out);
        writer.header(1, 0, 96);
        for (int track = 0; track < 3; ++track) {
            writer.trackstart();
            for (int i = 0; i < (track == 1 ? 50000 : 10); ++i) {
                writer.time(1);
                writer.noteon(0, 60, 64);
            }
            writer.trackend();
        }
        EXPECT_EQ(writer.finish(), 1);
        EXPECT_EQ(writer.file(), nullptr);
    }
    ASSERT_NE(out.data, nullptr);
    Bytes expected = mthd(1, 3, 96);
    for (int track = 0; track < 3; ++track) {
        Bytes body = hex("01 90 3C 40");
        for (int i = 1; i < (track == 1 ? 50000 : 10); ++i)
            body += hex("01 3C 40");
        expected = expected + mtrk(body + endtrack());
    }
    EXPECT_EQ(out.length, expected.size());
    EXPECT_LE(out.length, out.capacity);
    EXPECT_EQ(tohex(out.data, out.length), tohex(expected));
    free(out.data);
}

TEST(Memory, ReadsAnotherBlockAfterInit)
{
    const Bytes first = mthd(0, 1, 96) + mtrk(hex("00 90 3C 40") + endtrack());
    const Bytes second = mthd(0, 1, 480) + mtrk(hex("00 91 3E 41") + endtrack());
    Recorder r(MidiBytes{first.data(), first.size()});
    r.recordpercent = false;
    EXPECT_EQ(r.read(), 1);
    r.log.clear();
    EXPECT_EQ(r.init(MidiBytes{second.data(), second.size()}), 1);
    EXPECT_EQ(r.read(), 1);
    EXPECT_EQ(r.log[0], "header 0 1 480");
    EXPECT_EQ(r.log[3], "noteon 1 62 65");
}

}  // namespace
