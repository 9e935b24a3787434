// The reporter that every line of the scanner, the trimmer, the writer and
// the runs goes through. The runs print nothing themselves: a reporter with
// a sink (the one-song forms) hands each line to it at once; one without (a
// batch, a caller) keeps the song's lines until they are printed or read.
#ifndef HUSHCUT_RUNLINES_H
#define HUSHCUT_RUNLINES_H

#include <cstdint>
#include <string>
#include <vector>

// The stream a line belongs on, as the one-song run prints it.
enum class Stream : char { out, err };

// One line of a song's output.
struct ReportLine {
    Stream stream;
    bool namesinput;    // already names the song: a batch adds no prefix
    std::string text;   // with its line break
};

// Where a live reporter's lines and progress go.
class ReportSink {
public:
    virtual ~ReportSink() {}
    virtual void line(Stream stream, const std::string& text) = 0;
    // The share of the song read, 0 to 100.
    virtual void percent(int16_t percent) = 0;
};

// What a reporter does beyond passing on or keeping lines; fixed when it is
// made.
struct ReporterMode {
    // Progress goes to the sink.
    bool progress = true;
    // The analysis run's errors and warnings are also kept as texts, for the
    // JSON report (not the trimmer's repeats: see analysisdone()).
    bool texts = false;
    // System messages and refusals are kept among the error texts all
    // through the run: with -json -out they tell why a copy failed.
    bool failuretexts = false;
};

// Past kCap warning and error lines a kept reporter only counts them, so
// that a song warning on every event cannot grow memory.
class Reporter {
public:
    static const int kCap = 100;

    // A reporter that keeps the lines.
    explicit Reporter(ReporterMode mode = ReporterMode());
    // A live reporter: every line goes to sink at once, nothing is kept.
    explicit Reporter(ReportSink& sink, ReporterMode mode = ReporterMode());

    // The readers' "Error: %s" and "Warning: %s" on standard output.
    void error(const char* text);
    void warning(const char* text);
    // A library stream's own messages ("error: %s", "warning: %s" on
    // standard error), from a writer.
    void streamerror(const char* text);
    void streamwarning(const char* text);
    // Progress "%-3d%%\r", to a live reporter's sink when its mode asks.
    void percent(int16_t percent);
    // Any other line, formatted.
    void say(Stream stream, bool namesinput, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The system's text for the last error, after name, as perror prints it.
    void system(const char* name);
    // A line on standard error that names the song or its output and tells
    // why it failed.
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a line that may not name the song.
    void failure(bool namesinput, std::string text);
    // The analysis run is over: later errors and warnings are the trimmer's
    // repeats and are not kept as texts.
    void analysisdone() { analysing_ = false; }

    bool live() const { return sink_ != nullptr; }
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
    ReportSink* sink_ = nullptr;
    ReporterMode mode_;
    bool analysing_ = true;
    int counted_ = 0;
    int more_ = 0;
    size_t moreat_ = 0;
    std::vector<ReportLine> lines_;

    bool keepingtexts() const { return mode_.texts && analysing_; }
    void add(Stream stream, bool namesinput, bool counted, std::string text);
};

#endif
