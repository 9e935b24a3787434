/*
 * Turns each message into a finished line and passes it to add(), which hands it to the sink or
 * keeps it. Errors and warnings count against a cap when lines are kept, while those from say()
 * and failure() do not. Apart from the lines, bare error and warning texts are gathered in capped
 * lists when the mode asks for them.
 */
#include "runlines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "errortext.h"

namespace {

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
    va_list again;
    // The first vsnprintf uses up args, so the second pass over a long line needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(line, sizeof line, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
        text = line;
    } else if (n >= 0) {
        // The extra byte takes the terminating null and resize() drops it again: 600 characters
        // need 601 bytes. A negative n leaves the text empty.
        text.assign(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

}  // namespace

Reporter::Reporter(ReporterMode mode) : mode_(mode) {}

Reporter::Reporter(ReportSink& sink, ReporterMode mode) : sink_(&sink), mode_(mode) {}

void Reporter::add(Stream stream, bool namesinput, bool counted, std::string text)
{
    if (sink_) {
        sink_->line(stream, text);
        return;
    }
    if (counted) {
        if (counted_ == kCap) {
            // Only the first line left out sets the place, so uncounted lines kept later do not
            // move it: after 100 counted and 3 other lines it is 103.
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
    if (keepingtexts())
        keep(errors, errorsmore, text);
    add(Stream::out, false, true, std::string("Error: ") + text + "\n");
}

void Reporter::warning(const char* text)
{
    if (keepingtexts())
        keep(warnings, warningsmore, text);
    add(Stream::out, false, true, std::string("Warning: ") + text + "\n");
}

void Reporter::streamerror(const char* text)
{
    add(Stream::err, false, true, std::string("error: ") + text + "\n");
}

void Reporter::streamwarning(const char* text)
{
    add(Stream::err, false, true, std::string("warning: ") + text + "\n");
}

void Reporter::percent(int16_t percent)
{
    if (sink_ && mode_.progress)
        sink_->percent(percent);
}

void Reporter::say(Stream stream, bool namesinput, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    add(stream, namesinput, false, std::move(text));
}

// Reads errno, so call it before anything else can change it.
void Reporter::system(const char* name)
{
    // As perror prints it: an empty name gives the text alone.
    const std::string text = errortext(errno);
    failure(true, *name ? std::string(name) + ": " + text : text);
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
    // failuretexts keeps these texts even after analysisdone(), when keepingtexts() is false.
    if (keepingtexts() || mode_.failuretexts)
        keep(errors, errorsmore, text.c_str());
    add(Stream::err, namesinput, false, text + "\n");
}
