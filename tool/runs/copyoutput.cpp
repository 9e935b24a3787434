/*
 * Writer messages go to the reporter, or to the library's own handlers while none is set; output
 * failures always reach it.
 */
#include "copyoutput.h"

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

void ReportingOutput::report(const std::string& line, bool namesoutput)
{
    // failure() adds a line break itself, so one already there is dropped.
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    reporter_.failure(namesoutput, std::move(text));
}

bool ReportingOutput::stopping() const
{
    return SafeOutput::stopping() || (target_.stop && target_.stop->load());
}
