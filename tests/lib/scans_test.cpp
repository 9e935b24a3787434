// The look-aheads: where a system exclusive body ends, and which channel a
// track's channel messages use before its first event is decoded.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "recorder.h"

namespace {

// A reader positioned anywhere in a block of bytes, for the look-aheads
// called on their own.
class Probe : public Recorder {
public:
    using Recorder::Recorder;
    void at(int32_t pos) { seek(pos); }
    int32_t position() const { return readpos_; }
};

struct Extent {
    const char* name;
    const char* bytes;  // what follows the status byte
    int32_t count;      // -1: every byte after the status
    int32_t length;     // expected result
    int32_t body;       // expected read position, counted from the byte after the status
};

void PrintTo(const Extent& e, std::ostream* os)
{
    *os << e.name;
}

// The status byte F0 stands at position 0, so the search starts at 1.
const Extent kExtents[] = {
    {"TrustsALengthWhoseBodyEndsWithF7", "05 7E 7F 09 01 F7", -1, 5, 1},
    {"SearchesFromTheLengthFieldWhenTheBodyDoesNotEndThere", "05 7E 7F 09 01 02 03 F7 00", -1, 8, 0},
    {"SearchesWhenTheLengthIsMoreThanTheCount", "7E 7F 09 01 F7 00 FF 2F 00", -1, 5, 0},
    {"NeverTrustsALengthOfZero", "00 F7", -1, 2, 0},
    {"TrustsAThreeByteFieldByItsLastByte", "80 80 05 01 02 03 04 F7", -1, 5, 3},
    {"TrustsAFourByteFieldByItsLastByte", "80 80 80 05 01 02 03 04 F7", -1, 5, 4},
    {"SearchesAFieldOfFourBytesAllWithTheTopBitSet", "81 81 81 81 01 F7", -1, 6, 0},
    {"SearchesAFieldThatDoesNotEndWithinTheCount", "83 F7 00 00", 2, 2, 0},
    {"FindsNothingWhenTheF7LiesBeyondTheCount", "03 01 02 03 F7", 4, 0, 0},
    {"FindsNothingWithoutAnyF7", "03 01 02 03 04", -1, 0, 0},
};

class SysexExtentRows : public ::testing::TestWithParam<Extent> {};

TEST_P(SysexExtentRows, GiveTheBodyLengthAndWhereItStarts)
{
    const Extent& e = GetParam();
    Bytes data = hex("F0") + hex(e.bytes);
    FILE* fp = openbytes(data);
    Probe probe(nullptr, fp);
    probe.at(1);
    int32_t count = e.count < 0 ? int32_t(data.size()) - 1 : e.count;
    EXPECT_EQ(probe.sysexextent(count), e.length);
    EXPECT_EQ(probe.position(), 1 + e.body);
    EXPECT_FALSE(probe.failed());
    EXPECT_TRUE(probe.log.empty()) << probe.joined("; ");
    fclose(fp);
}

INSTANTIATE_TEST_SUITE_P(SysexExtent, SysexExtentRows, ::testing::ValuesIn(kExtents),
                         [](const ::testing::TestParamInfo<Extent>& info) { return info.param.name; });

// Two- and three-byte fields; from 1024 bytes on the body is longer than
// the window, and the field is checked at the announced last byte instead
// of among the bytes at hand.
TEST(SysexExtent, TrustsTheFieldOfALongBody)
{
    for (uint32_t length : {128u, 1023u, 1024u, 1025u, 16384u}) {
        Bytes data = hex("F0") + varlen(length) + repeat(0x11, length - 1) + hex("F7 00");
        FILE* fp = openbytes(data);
        Probe probe(nullptr, fp);
        probe.at(1);
        EXPECT_EQ(probe.sysexextent(int32_t(data.size()) - 1), int32_t(length));
        EXPECT_EQ(probe.position(), 1 + int32_t(varlen(length).size())) << length;
        EXPECT_TRUE(probe.log.empty());
        fclose(fp);
    }
}

TEST(SysexExtent, ReportsTheEndOfTheDataDuringTheSearch)
{
    FILE* fp = openbytes(hex("F0 05 01 02"));
    Probe probe(nullptr, fp);
    probe.at(1);
    EXPECT_EQ(probe.sysexextent(10), 0);
    EXPECT_EQ(probe.position(), 1);
    EXPECT_TRUE(probe.failed());
    EXPECT_EQ(probe.joined("; "), "error unexpected end of file");
    fclose(fp);
}

struct Scan {
    const char* name;
    const char* track;
    int channel;
};

void PrintTo(const Scan& s, std::ostream* os)
{
    *os << s.name;
}

const Scan kScans[] = {
    {"FindsTheOneChannelOfAllChannelMessages",
     "00 99 24 40  00 C9 05  00 89 24 00  00 FF 2F 00", 9},
    {"FindsTwoChannels", "00 90 3C 40  00 91 3C 40  00 FF 2F 00", -2},
    {"FindsNoChannelInATrackOfMetaEvents", "00 FF 03 01 41  00 FF 51 03 07 A1 20  00 FF 2F 00", -1},
    {"CountsRunningStatusForItsChannel", "00 90 3C 40  00 3C 00  00 FF 2F 00", 0},
    {"StepsOverARunningStatusEvent", "00 90 3C 40  00 3C 00  00 91 3C 40  00 FF 2F 00", -2},
    {"StepsOverEveryChannelMessageByItsSize",
     "00 C1 05  00 D1 10  00 E1 00 40  00 A1 3C 10  00 B1 07 64  00 81 3C 00  00 FF 2F 00", 1},
    {"StepsOverAProgramChangeByItsOneByte", "00 C1 05  00 92 3C 40  00 FF 2F 00", -2},
    {"StepsOverAChannelPressureByItsOneByte", "00 D1 10  00 92 3C 40  00 FF 2F 00", -2},
    {"StepsOverMetaDataThatLooksLikeChannelMessages",
     "00 FF 01 03 91 3C 40  00 90 3C 40  00 FF 2F 00", 0},
    {"StepsOverASysexBody", "00 F0 03 01 92 F7  00 93 3C 40  00 FF 2F 00", 3},
    {"StepsOverASearchedSysexBody", "00 F0 05 01 02 F7  00 94 3C 40  00 FF 2F 00", 4},
    {"StepsOverSystemCommonAndRealTimeMessages",
     "00 F2 01 02  00 F3 05  00 F6  00 F8  00 FA  00 FB  00 FC  00 FE  00 9A 3C 40  00 FF 2F 00", 10},
    {"StopsAtAnF7Event", "00 F7 01 F7  00 90 3C 40  00 FF 2F 00", -1},
    {"StopsAtASysexWithoutF7", "00 92 3C 40  00 F0 03 01 02 03  00 93 3C 40  00 FF 2F 00", 2},
    {"StopsAtAnUndefinedStatus", "00 90 3C 40  00 F4  00 91 3C 40  00 FF 2F 00", 0},
    {"StopsAtADataByteWithoutRunningStatus", "00 3C 40  00 91 3C 40  00 FF 2F 00", -1},
};

// Reads the file and gives the channel that trackstart received for each track.
std::vector<int> trackchannels(const Bytes& file, uint16_t mode = 0)
{
    FILE* fp = openbytes(file);
    Recorder rec(nullptr, fp);
    rec.setmode(mode);
    rec.read();
    fclose(fp);
    std::vector<int> channels;
    for (const std::string& line : rec.log) {
        int track, length, channel;
        if (sscanf(line.c_str(), "trackstart %d %d %d", &track, &length, &channel) == 3)
            channels.push_back(channel);
    }
    return channels;
}

class ChannelScanRows : public ::testing::TestWithParam<Scan> {};

TEST_P(ChannelScanRows, GiveTrackstartItsChannel)
{
    const Scan& s = GetParam();
    EXPECT_EQ(trackchannels(mthd(0, 1, 96) + mtrk(hex(s.track))), std::vector<int>{s.channel})
        << s.track;
}

INSTANTIATE_TEST_SUITE_P(ChannelScan, ChannelScanRows, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<Scan>& info) { return info.param.name; });

TEST(ChannelScan, DoesNotLookAtTheDataUnderSkipEvents)
{
    FILE* fp = openbytes(mthd(0, 1, 96) + mtrk(hex("00 99 24 40  00 3C  00 FF 2F 00")));
    Recorder rec(nullptr, fp);
    rec.recordpercent = false;
    rec.setmode(RM_SKIPEVENTS);
    EXPECT_EQ(rec.read(), 1);
    fclose(fp);
    EXPECT_EQ(rec.joined("; "), "header 0 1 96; trackstart 1 10 -1; trackend 1; endofread");
}

// The first track's last meta event announces more data than the track
// holds; stepping over it past the track's end would land on the second
// track's note on channel 1.
TEST(ChannelScan, StaysWithinItsOwnTrack)
{
    Bytes file = mthd(1, 2, 96) + mtrk(hex("00 90 3C 40  00 FF 01 10")) +
                 mtrk(hex("00 FF 01 04 00 00 00 00  00 91 3C 40  00 FF 2F 00"));
    EXPECT_EQ(trackchannels(file), (std::vector<int>{0, 1}));
}

// Only the first window's worth of a long track is scanned.
TEST(ChannelScan, LooksAtOneWindowFromTheTrackStart)
{
    Bytes notes;
    for (int i = 0; i < 256; ++i)
        notes += hex("00 90 3C 40");
    Bytes later = hex("00 91 3C 40") + endtrack();
    EXPECT_EQ(trackchannels(mthd(0, 1, 96) + mtrk(notes + later)), std::vector<int>{0});
    Bytes shorter(notes);
    shorter.v.resize(shorter.size() - 4);
    EXPECT_EQ(trackchannels(mthd(0, 1, 96) + mtrk(shorter + later)), std::vector<int>{-2});
}

// A file cut inside the track's first window: the scan says nothing about
// the cut, the events before it are decoded, and the decoder reports it.
TEST(ChannelScan, LeavesTheCutOfATruncatedFileToTheDecoder)
{
    struct Cut {
        const char* track;
        const char* events;
    };
    const Cut cuts[] = {
        {"00 90 3C 40  00 80 3C",
         "trackstart 1 64 0; time 0; noteon 0 60 64; time 0; error unexpected end of file"},
        {"00 90 3C 40  81",
         "trackstart 1 64 0; time 0; noteon 0 60 64; error unexpected end of file; "
         "error unexpected end of file; time 0"},
        {"00 93 3C 40  00 FF 01",
         "trackstart 1 64 3; time 0; noteon 3 60 64; time 0; error unexpected end of file; "
         "error unexpected end of file"},
        {"00 93 3C 40  00 F0 05 01 02",
         "trackstart 1 64 3; time 0; noteon 3 60 64; time 0; error unexpected end of file; "
         "error end of sysex not found"},
        {"00 93 3C 40  00 FF 01 05 41 42",
         "trackstart 1 64 3; time 0; noteon 3 60 64; time 0; largemeta 01 file 30 5; "
         "error unexpected end of file"},
    };
    for (const Cut& cut : cuts) {
        FILE* fp = openbytes(mthd(0, 1, 96) + text("MTrk") + be32(64) + hex(cut.track));
        Recorder rec(nullptr, fp);
        rec.recordpercent = false;
        EXPECT_EQ(rec.read(), 0) << cut.track;
        fclose(fp);
        EXPECT_EQ(rec.joined("; "), std::string("header 0 1 96; ") + cut.events) << cut.track;
    }
}

TEST(ChannelScan, SetTrackChannelRefusesChannelsOutsideMinusOneTo15)
{
    FILE* fp = openbytes(Bytes());
    Recorder rec(nullptr, fp);
    rec.settrackchannel(-1);
    rec.settrackchannel(15);
    EXPECT_DEATH(rec.settrackchannel(16),
                 "Assertion failed: channel >= -1 && channel <= 15, file TAVRO, line [0-9]+");
    EXPECT_DEATH(rec.settrackchannel(-2), "Assertion failed: channel >= -1 && channel <= 15");
    fclose(fp);
}

}  // namespace
