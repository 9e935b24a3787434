// The runs read a song from the one source they are given: from bytes in
// memory every pass finds what it finds in the file of the same bytes, the
// copy made in memory is the one written to a file, and no pass looks for
// the song by its name.
#include <dirent.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "midibytes.h"
#include "songrun.h"

namespace {

struct Ran {
    SongReport report;
    std::vector<std::string> lines;
    TrimResult trim;
    Bytes copy;
};

std::string times(const SongReport& r)
{
    std::string out;
    for (const ReportTime* t : {&r.firstevent, &r.lastevent, &r.firstnote, &r.lastnote, &r.end,
                                &r.reportedstart, &r.reportedend, &r.keptstart, &r.keptend})
        out += std::to_string(t->tick) + "/" + std::to_string(t->track) + "/" +
               (t->timed ? std::to_string(t->seconds) : "-") + " ";
    return out + (r.windowed ? "windowed" : "");
}

struct Options {
    const char* name;
    bool start;
    bool end;
    CutOptions cut;
};

// The song run as a batch with -json -out runs it; the copy goes to
// output, or into memory when null.
Ran run(const SongSource& song, const Options& o, const char* output)
{
    Ran r;
    ReporterMode mode;
    mode.progress = false;
    mode.texts = true;
    mode.failuretexts = true;
    SongRun songrun{Reporter(mode)};
    RunRequest request;
    request.trimstart = o.start;
    request.trimend = o.end;
    request.cut = o.cut;
    request.seconds = true;
    request.threads = 4;
    MidiBytesOut memory;
    CopyTarget target;
    target.output = output;
    target.memory = output ? nullptr : &memory;
    runsong(song, request, &target, songrun);
    r.report = songrun.report;
    r.trim = songrun.trim;
    if (songrun.report.windowed) {
        if (output)
            r.copy = readfile(output);
        else if (memory.data)
            r.copy.v.assign(memory.data, memory.data + memory.length);
    }
    free(memory.data);
    for (const ReportLine& line : songrun.reporter.lines())
        if (line.text.rfind("output written to ", 0) != 0)
            r.lines.push_back(line.text);
    return r;
}

std::vector<std::string> songs()
{
    std::vector<std::string> names = {std::string(SOURCE_DIR) + "/demo/pauses.mid"};
    const std::string corpus = std::string(SOURCE_DIR) + "/fuzz/corpus/";
    if (DIR* dir = opendir(corpus.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(corpus + entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(SongSource, EveryPassFindsInBytesWhatItFindsInTheFileAndTheCopyInMemoryIsTheFilesCopy)
{
    CutOptions margin;
    margin.keep(250);
    CutOptions grid;
    grid.grid = true;
    const Options options[] = {
        {"both", true, true, CutOptions()}, {"start", true, false, CutOptions()},
        {"end", false, true, CutOptions()}, {"margin", true, true, margin},
        {"grid", true, true, grid},
    };
    const std::vector<std::string> names = songs();
    ASSERT_GT(names.size(), 50u);
    for (const std::string& name : names) {
        const Bytes bytes = readfile(name);
        for (const Options& o : options) {
            SCOPED_TRACE(name + ", " + o.name);
            TempDir dir;
            // The song under the name the bytes will carry, gone before they
            // are read, so that a pass opening it by name would fail.
            const std::string path = dir.put("song.mid", bytes);
            const Ran fromfile = run(path.c_str(), o, dir.file("out.mid").c_str());
            unlink(path.c_str());
            const Ran frombytes = run(SongSource(path.c_str(), MidiBytes{bytes.data(), bytes.size()}), o, nullptr);
            EXPECT_EQ(times(frombytes.report), times(fromfile.report));
            EXPECT_EQ(frombytes.lines, fromfile.lines);
            EXPECT_EQ(frombytes.trim.status, fromfile.trim.status);
            EXPECT_EQ(frombytes.trim.written, fromfile.trim.written);
            EXPECT_EQ(frombytes.trim.settingsdropped, fromfile.trim.settingsdropped);
            EXPECT_EQ(tohex(frombytes.copy), tohex(fromfile.copy));
        }
    }
}

// A song whose tempo changes lie in two tracks, and one with more changes
// than the scan keeps, which the walk then reads from the file.
Bytes twotempotracks()
{
    const Bytes tempo = hex("FF 51 03 07 A1 20");
    return mthd(1, 2, 96) + mtrk(hex("00") + tempo + varlen(384) + tempo + endtrack(768)) +
           mtrk(hex("00") + tempo + varlen(384) + hex("90 40 40") + varlen(96) + hex("80 40 00") +
                endtrack(384));
}

Bytes manychanges()
{
    Bytes conductor;
    for (int i = 0; i < 9000; ++i)
        conductor = conductor + varlen(1) + hex("FF 51 03 07 A1 20");
    return mthd(1, 2, 96) + mtrk(conductor + endtrack(96)) +
           mtrk(varlen(384) + hex("90 40 40") + varlen(96) + hex("80 40 00") + endtrack(9000));
}

TEST(SongSource, ARunOpensTheSongOnceWhateverItIsAskedFor)
{
    CutOptions margin;
    margin.keep(250);
    CutOptions grid;
    grid.grid = true;
    CutOptions both = margin;
    both.grid = true;
    const Options options[] = {
        {"both", true, true, CutOptions()}, {"start", true, false, CutOptions()},
        {"end", false, true, CutOptions()}, {"margin", true, true, margin},
        {"start margin", true, false, margin}, {"grid", true, true, grid},
        {"margin and grid", true, true, both},
    };
    const std::pair<const char*, Bytes> songs[] = {
        {"the demo song", readfile(std::string(SOURCE_DIR) + "/demo/pauses.mid")},
        {"tempo in two tracks", twotempotracks()},
        {"more changes than are kept", manychanges()},
    };
    for (const auto& song : songs) {
        TempDir dir;
        const std::string path = dir.put("song.mid", song.second);
        for (const Options& o : options) {
            for (bool copy : {false, true}) {
                SCOPED_TRACE(std::string(song.first) + ", " + o.name + (copy ? ", a copy" : ", a report"));
                std::atomic<int> opens{0};
                SongSource source(path.c_str());
                source.opens = &opens;
                SongRun run;
                RunRequest request;
                request.trimstart = o.start;
                request.trimend = o.end;
                request.cut = o.cut;
                request.seconds = true;
                const std::string out = dir.file("out.mid");
                CopyTarget target;
                target.output = out.c_str();
                runsong(source, request, copy ? &target : nullptr, run);
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(opens.load(), 1);
            }
        }
    }
}

}  // namespace
