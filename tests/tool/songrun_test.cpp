// The song run tells why a song failed, the first thing that did, in the
// same kinds for a report and for a copy; a song that did not fail is none.
#include <string>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "songrun.h"

namespace {

const char* kindname(Failure kind)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind; a value outside the list gives "?", which matches no expected name.
    switch (kind) {
    case Failure::none: return "none";
    case Failure::refused: return "refused";
    case Failure::unopened: return "unopened";
    case Failure::notmidi: return "notmidi";
    case Failure::damaged: return "damaged";
    case Failure::nobars: return "nobars";
    case Failure::copy: return "copy";
    }
    return "?";
}

// A note of a beat, after a delta of its own.
const Bytes kNote = hex("90 40 40") + varlen(96) + hex("80 40 00");

// The two statuses are kept apart because the same kind can end differently: notmidi and damaged
// give 0 for a report but 1 for a copy, while nobars gives 1 for both.
struct Case {
    const char* name;
    Bytes song;
    bool grid;
    const char* report;  // the kind a report finds, and its status
    int reportstatus;
    const char* copy;  // the kind a copy finds, and its status
    int copystatus;
};

TEST(SongRun, TellsWhyASongFailedInTheSameKindsForAReportAndACopy)
{
    // The cut header promises 6 bytes and holds 3. The cut track promises 0x20, or 32, and holds
    // 8: one of delta and seven of kNote. The division 0xE728 has its top bit set, so it counts
    // ticks per time-code frame, not per beat, and gives no beats to build bars from.
    const Case cases[] = {
        {"a whole song", mthd(0, 1, 96) + mtrk(varlen(96) + kNote + endtrack(96)), false, "none", 0,
         "none", 0},
        {"a text file", text("not a song at all\n"), false, "notmidi", 0, "notmidi", 1},
        {"an empty file", Bytes(), false, "notmidi", 0, "notmidi", 1},
        {"a header cut short", hex("4D 54 68 64 00 00 00 06 00 00 00"), false, "notmidi", 0, "notmidi",
         1},
        {"a track cut short", mthd(0, 1, 96) + hex("4D 54 72 6B 00 00 00 20") + varlen(96) + kNote, false,
         "damaged", 0, "damaged", 1},
        {"bars asked of a time-code division", mthd(0, 1, 0xE728) + mtrk(varlen(0) + kNote + endtrack()), true,
         "nobars", 1, "nobars", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.put("song.mid", c.song);
        RunRequest request;
        request.cut.grid = c.grid;
        SongRun report;
        // A null target asks for a report only; the second run passes a target and a fresh
        // SongRun, so nothing found here can carry over into the copy's result.
        runsong(path.c_str(), request, nullptr, report);
        EXPECT_STREQ(kindname(report.failure), c.report);
        EXPECT_EQ(report.status, c.reportstatus);
        const std::string out = dir.file("out.mid");
        CopyTarget target;
        target.output = out.c_str();
        SongRun copy;
        runsong(path.c_str(), request, &target, copy);
        EXPECT_STREQ(kindname(copy.failure), c.copy);
        EXPECT_EQ(copy.status, c.copystatus);
    }
}

TEST(SongRun, TellsASongThatCannotBeOpenedOrWrittenOrIsRefused)
{
    TempDir dir;
    // The table below keeps bare c_str() pointers, so these strings must stay alive and unchanged
    // until the loop ends.
    const std::string song =
        dir.put("song.mid", mthd(0, 1, 96) + mtrk(varlen(96) + kNote + endtrack(96)));
    const std::string missing = dir.file("missing.mid");
    const std::string nowhere = dir.file("no/such/folder/out.mid");
    struct {
        const char* name;
        const char* input;
        const char* output;
        Refusal refusal;
        const char* kind;
    } cases[] = {
        {"a song that is not there", missing.c_str(), nullptr, kNone, "unopened"},
        {"a copy onto the song itself", song.c_str(), song.c_str(), kNone, "refused"},
        {"a song named twice in a batch", song.c_str(), nullptr, kNamedTwice, "refused"},
        {"a copy into a folder that is not there", song.c_str(), nowhere.c_str(), kNone, "copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRequest request;
        // Only the batch row brings its refusal with the request; for the copy onto itself this is
        // kNone, so runsong has to notice the equal paths.
        request.refusal = c.refusal;
        CopyTarget target;
        target.output = c.output;
        SongRun run;
        runsong(c.input, request, c.output ? &target : nullptr, run);
        EXPECT_STREQ(kindname(run.failure), c.kind);
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace
