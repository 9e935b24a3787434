// What a run tells about one song: the reporter that every line of the
// scanner, the trimmer, the writer and the runs goes through, and the
// report of the analysis run as a value, for the text and JSON printers.
#ifndef HUSHCUT_REPORT_H
#define HUSHCUT_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "safeoutput.h"
#include "tavro.h"

// One line of a song's output, kept for a batch to print in order.
struct ReportLine {
    FILE* stream;       // stdout or stderr, as the one-song run prints it
    bool namesinput;    // already names the song: a batch adds no prefix
    std::string text;   // with its line break
};

// A live reporter (the one-song forms) prints each line at once, as the tool
// always has, and keeps nothing. A kept one (a batch) holds the song's lines
// until the batch prints them; past kCap warning and error lines it only
// counts them, so that a song warning on every event cannot grow memory.
class Reporter {
public:
    static const int kCap = 100;

    explicit Reporter(bool live = true);

    // The readers' "Error: %s" and "Warning: %s" on standard output.
    void error(const char* text);
    void warning(const char* text);
    // A library stream's own messages ("error: %s", "warning: %s" on
    // standard error), from a writer.
    void streamerror(const char* text);
    void streamwarning(const char* text);
    // Progress, "%-3d%%\r" on standard error; only a live one with progress.
    void percent(int16_t percent);
    // Any other line, formatted.
    void say(FILE* stream, bool namesinput, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The system's text for the last error, after name, as perror prints it.
    void system(const char* name);

    bool live() const { return live_; }
    bool progress = true;
    // While set, the readers' errors and warnings are also kept as texts for
    // the JSON report (the analysis run's, not the trimmer's repeats).
    bool recording = false;
    // While set, system messages and refusals are kept among the errors even
    // when not recording: with -json -out they tell why a copy failed.
    bool recordfailures = false;
    // A line on standard error that names the song or its output and tells
    // why it failed.
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a line that may not name the song.
    void failure(bool namesinput, std::string text);

    const std::vector<ReportLine>& lines() const { return lines_; }
    // Warning and error lines left out beyond the cap, and where the line
    // telling their number stands among lines().
    int more() const { return more_; }
    size_t moreat() const { return moreat_; }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    int errorsmore = 0;
    int warningsmore = 0;

private:
    bool live_;
    int counted_ = 0;
    int more_ = 0;
    size_t moreat_ = 0;
    std::vector<ReportLine> lines_;

    void add(FILE* stream, bool namesinput, bool counted, std::string text);
};

// A writer whose messages go to the song's reporter.
class ReportingWriter : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    Reporter* reporter = nullptr;
    void error(const char* text) override;
    void warning(const char* text) override;
};

// A safe output whose lines go to the song's reporter; they name the output.
class ReportingOutput : public SafeOutput {
public:
    ReportingOutput(const char* output, Reporter& reporter)
        : SafeOutput(output), output_(output), reporter_(reporter)
    {
    }
    void report(const std::string& line) override;

private:
    std::string output_;
    Reporter& reporter_;
};

// A time of the report: the tick as the text report prints it, the track it
// was found in (format 2 songs keep a tempo map per track) and its playing
// time, when known.
struct ReportTime {
    int32_t tick = 0;
    int16_t track = 0;
    bool timed = false;
    double seconds = 0;
};

// The analysis run's result.
struct SongReport {
    const char* input = nullptr;
    bool opened = false;      // false: the input could not be opened
    bool hasheader = false;   // format, tracks and division were read
    int16_t format = 0;
    int16_t tracks = 0;
    int16_t division = 0;
    // As the text report prints them: missing times are 0, end may be -1.
    ReportTime firstevent;
    ReportTime lastevent;
    ReportTime firstnote;
    ReportTime lastnote;
    ReportTime end;
    // The part of the song that is kept (decidewindow): cut at both ends,
    // which the report describes, and cut as the switches say, which the
    // copy is.
    ReportTime windowstart;
    ReportTime windowend;
    ReportTime keptstart;
    ReportTime keptend;
    bool windowed = false;  // the windows were decided

    // The pauses that could be trimmed, as the text report lists them.
    bool startpause() const { return windowstart.tick > 0; }
    bool endpause() const { return windowend.tick < end.tick; }
    bool alreadytrimmed() const { return windowstart.tick == 0 && windowend.tick == end.tick; }
};

// What the trimming run did.
struct TrimResult {
    int status = 1;
    bool written = false;     // a copy (complete or shortened) is in place
    int settingsdropped = 0;  // settings left out so that the copy sounds the same
};

// Today's text: the report lines (report mode only) and the already-trimmed
// line, through the reporter.
void printreport(const SongReport& report, bool reportmode, Reporter& reporter);

#endif
