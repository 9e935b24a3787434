/*
 * Turns what a run has to tell about a song into finished lines and sends them through
 * Reporter::add, which prints, stores or merely counts them. Only progress and a live reporter's
 * system message bypass it. system() and refuse() otherwise go through failure(), which can also
 * keep the text among the errors for the JSON report. ReportingWriter, once given a reporter, and
 * ReportingOutput feed their messages into the same path, and printreport does so for the analysis
 * results.
 */
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "errortext.h"

namespace {

// The cap holds for each list by itself, apart from the one on lines in add(): after 103 errors
// the list has the first 100 and more is 3.
void keep(std::vector<std::string>& texts, int& more, const char* text)
{
    if (texts.size() < static_cast<size_t>(Reporter::kCap))
        texts.push_back(text);
    else
        ++more;
}

// A line as printf would print it, however long the names in it are.
std::string formatted(const char* format, va_list args)
{
    char line[512];
    // The first vsnprintf uses up args, so a second pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(line, sizeof line, format, args);
    std::string text;
    // n leaves out the closing null: 511 characters still fit, 512 need the second pass, and a
    // negative n (a failed format) gives an empty text.
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
        text = line;
    } else if (n >= 0) {
        text.assign(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

}  // namespace

Reporter::Reporter(bool live) : live_(live) {}

void Reporter::add(FILE* stream, bool namesinput, bool counted, std::string text)
{
    if (live_) {
        fputs(text.c_str(), stream);
        return;
    }
    if (counted) {
        // Lines that are not counted still get in after the cap, so the place of the first dropped
        // line must be noted at once: with 100 warnings and 3 other lines stored, the next warning
        // sets moreat_ to 103, and later ones only raise more_.
        if (counted_ == kCap) {
            if (more_++ == 0)
                moreat_ = lines_.size();
            return;
        }
        ++counted_;
    }
    lines_.push_back(ReportLine{stream, namesinput, std::move(text)});
}

void Reporter::error(const char* text)
{
    if (recording)
        keep(errors, errorsmore, text);
    add(stdout, false, true, std::string("Error: ") + text + "\n");
}

void Reporter::warning(const char* text)
{
    if (recording)
        keep(warnings, warningsmore, text);
    add(stdout, false, true, std::string("Warning: ") + text + "\n");
}

void Reporter::streamerror(const char* text)
{
    add(stderr, false, true, std::string("error: ") + text + "\n");
}

void Reporter::streamwarning(const char* text)
{
    add(stderr, false, true, std::string("warning: ") + text + "\n");
}

void Reporter::percent(int16_t percent)
{
    if (live_ && progress)
        fprintf(stderr, "%-3d%%\r", percent);
}

void Reporter::say(FILE* stream, bool namesinput, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    add(stream, namesinput, false, std::move(text));
}

void Reporter::system(const char* name)
{
    // Saved first, since building the strings below may allocate memory and change errno.
    int code = errno;
    if (live_) {
        // perror itself, so that the one-song forms print what they always did.
        errno = code;
        perror(name);
        return;
    }
    failure(true, std::string(name) + ": " + errortext(code));
}

void Reporter::refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    failure(true, std::move(text));
}

void Reporter::failure(bool namesinput, std::string text)
{
    // Independent of live_: a live reporter prints the line and can still keep its text.
    if (recording || recordfailures)
        keep(errors, errorsmore, text.c_str());
    add(stderr, namesinput, false, text + "\n");
}

void ReportingWriter::error(const char* text)
{
    if (reporter)
        reporter->streamerror(text);
    else
        MidiWriter::error(text);
}

void ReportingWriter::warning(const char* text)
{
    if (reporter)
        reporter->streamwarning(text);
    else
        MidiWriter::warning(text);
}

void ReportingOutput::report(const std::string& line)
{
    std::string text = line;
    // failure() adds a line break of its own; keeping this one would leave an empty line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // True only when the line begins with the whole output name; a line shorter than the name
    // compares unequal.
    bool namesoutput = text.compare(0, output_.size(), output_) == 0;
    reporter_.failure(namesoutput, std::move(text));
}

void printreport(const SongReport& report, bool reportmode, Reporter& reporter)
{
    // Values are signed 32-bit; print them through long so the format fits.
    auto value = [](const ReportTime& t) { return static_cast<long>(t.tick); };
    if (reportmode) {
        reporter.say(stdout, true, "File: %s\n", report.input);
        reporter.say(stdout, false, "first event: %ld\n", value(report.firstevent));
        reporter.say(stdout, false, "last event: %ld\n", value(report.lastevent));
        reporter.say(stdout, false, "first note: %ld\n", value(report.firstnote));
        reporter.say(stdout, false, "last note: %ld\n", value(report.lastnote));
        reporter.say(stdout, false, "end: %ld\n", value(report.end));
        if (report.startpause())
            reporter.say(stdout, false, "pause 0-%ld could be trimmed.\n", value(report.windowstart));
        if (report.endpause())
            reporter.say(stdout, false, "pause %ld-%ld could be trimmed.\n", value(report.windowend),
                         value(report.end));
    }
    // Told in both modes. It needs a window equal to the whole song, so it never follows a pause
    // line.
    if (report.alreadytrimmed())
        reporter.say(stdout, true, "%s is already trimmed.\n", report.input);
}
