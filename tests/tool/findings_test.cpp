// Inputs that fuzzing found to break a promise of the tool, kept as fixtures:
// every one must give a well-formed copy, and a song that read without error
// must give a copy that trimming leaves as it is.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "midibytes.h"
#include "recorder.h"
#include "runtool.h"

namespace {

struct Finding {
    const char* name;
    const char* file;  // annotated hex of the whole input, or a file in fuzz/corpus
    int status;        // of `hushcut [option] in out`
    const char* option = nullptr;
};

// The test list names each case, rather than showing the object's bytes.
void PrintTo(const Finding& f, std::ostream* os)
{
    *os << f.name;
    if (f.option)
        *os << " " << f.option;
}

// The finding's input: larger ones are kept as files in the seed corpus, so
// that the fuzz targets start from them as well.
Bytes inputof(const Finding& f)
{
    const std::string file = f.file;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".mid") == 0)
        return readfile(std::string(SOURCE_DIR) + "/fuzz/corpus/" + file);
    return hex(f.file);
}

// A copy must read to its end through our own reader without any error.
void expectreadable(const std::string& path)
{
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr) << path;
    Recorder reader(nullptr, fp);
    reader.recordpercent = false;
    EXPECT_EQ(reader.read(), 1) << reader.joined("; ");
    fclose(fp);
    for (const std::string& line : reader.log)
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}

class Findings : public ::testing::TestWithParam<Finding> {};

TEST_P(Findings, GiveAWellFormedCopyThatTrimmingKeepsAsItIs)
{
    const Finding& f = GetParam();
    TempDir dir;
    const Bytes input = inputof(f);
    ASSERT_NE(input.size(), 0u) << f.file;
    dir.put("in.mid", input);
    std::vector<std::string> args = {"in.mid", "once.mid"};
    if (f.option)
        args.insert(args.begin(), f.option);
    ToolRun first = runtool(args, {dir.path()});
    EXPECT_EQ(first.status, f.status) << first.out << first.err;
    expectreadable(dir.file("once.mid"));
    if (f.status != 0)
        return;
    args.end()[-2] = "once.mid";
    args.end()[-1] = "twice.mid";
    ToolRun second = runtool(args, {dir.path()});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(tohex(readfile(dir.file("twice.mid"))), tohex(readfile(dir.file("once.mid"))));
}

const Finding kFindings[] = {
    // A system exclusive body that begins with F0 lost that byte at every copy.
    {"SysexBodyBeginningWithF0",
     "4d546864 00000006 0000 0001 0060   # MThd, format 0, one track, 96\n"
     "4d54726b 0000000b                  # MTrk\n"
     "00 f0 04 f0 f0 01 f7               # sysex whose body starts with F0\n"
     "00 ff 2f 00",
     0},
    // A tempo whose length field runs past the end of the file.
    {"TempoRunningPastTheEnd",
     "4d546864 00000006 0000 0001 01e0\n"
     "4d54726b 00000045\n"
     "00 ff 51 90 00                     # tempo declaring 2048 bytes",
     1},
    // An end of track whose length field claims data the file does not hold:
    // counted as an event, it moved the window of the copy.
    {"EndOfTrackClaimingDataPastTheEnd",
     "4d546864 00000006 0001 0001 0060\n"
     "4d54726b 00000185\n"
     "6e ff 2f ff 11                     # end of track declaring 8081 bytes",
     0},
    // A tempo meta with a wrong length, then a second tempo: the first one's
    // data runs past the end of the file.
    {"MetaRunningPastTheEndBeforeAnotherTempo",
     "4d546864 00000006 0001 0001 0000\n"
     "4d54726b 00000013\n"
     "00 ff 51 3b 03 07 a1 20            # tempo declaring 59 bytes\n"
     "64 c0 00 00 13 00 ff 51 03 bf 2f 00",
     1},
    // A text event running past the end of the file sent the position, and
    // with it the progress, beyond the data.
    {"TextRunningPastTheEnd",
     "4d546864 00000006 0000 0001 0060\n"
     "4d54726b 00000100\n"
     "00 ff 01 7f",
     1},
    // Times that pass 2^31 ticks: the last event counts as 0, so trimming
    // only the start gives a window whose start lies after its end.
    {"TimesPast2e31WithGarbageAfterTheTrack", "road-times-past-2e31-4a2e3e52.mid", 1, "-start"},
    {"TimesPast2e31CutShort", "road-times-past-2e31-503d9f9b.mid", 1, "-start"},
    {"TimesPast2e31WithInvalidValues", "road-times-past-2e31-76587723.mid", 0, "-start"},
    {"TimesPast2e31BeforeAMissingTrack", "road-times-past-2e31-be76a39c.mid", 1, "-start"},
    // A track whose time passes 2^32 ticks: the count wrapped to a time inside
    // the window, so the events after it came back into the copy beyond its
    // end, and trimming the copy again moved them.
    {"TimesPast2e32BackInsideAGridWindow", "road-times-past-2e32-into-the-grid.mid", 0, "-grid"},
    // Events after a second end of track: the copy joins the deltas around it
    // into one past 2^24 ticks, so reading the copy ends the track there.
    {"EventsAfterASecondEndOfTrack",
     "4d546864 00000006 0001 0001 03c0\n"
     "4d54726b 0090ff51                  # MTrk running past the end of the file\n"
     "40 ff 2f 00  4d ff 2f 00           # two ends of track\n"
     "87 ff ff 7f b0 ff ff               # 2^24 - 1 ticks later, a controller out of range",
     1, "-start"},
};

INSTANTIATE_TEST_SUITE_P(Tool, Findings, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding>& info) {
                             return std::string(info.param.name);
                         });

TEST(Progress, NeverPassesAHundredWhenAnEventRunsPastTheData)
{
    // The end of track's claimed data lies past the file's end, but inside
    // the declared chunk, so the track goes on from beyond the data.
    FILE* fp = openbytes(mthd(0, 1, 96) + text("MTrk") + be32(0x100) + hex("00 ff 2f 7f"));
    Recorder reader(nullptr, fp);
    reader.read();
    fclose(fp);
    for (const std::string& line : reader.log) {
        if (line.rfind("percent ", 0) == 0) {
            const int p = std::stoi(line.substr(8));
            EXPECT_GE(p, 0) << line;
            EXPECT_LE(p, 100) << line;
        }
    }
}

}  // namespace
