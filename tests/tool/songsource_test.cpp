// The runs read a song from the one source they are given: from bytes in
// memory every pass finds what it finds in the file of the same bytes, the
// copy made in memory is the one written to a file, and no pass looks for
// the song by its name.
#include <dirent.h>

#include <string>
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
    margin.margin = 250;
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

}  // namespace
