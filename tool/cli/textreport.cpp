/*
 * Runs one song from analysis to exit status, printing as it goes. onesongrun analyses the input,
 * settles the windows, prints the report and, given an output name, starts the trimming run; each
 * step needs what the one before left in the report. The text passes through a Reporter whose sink
 * is StandardStreams.
 */
#include "textreport.h"

#include <cstdio>

#include "runs.h"

void StandardStreams::line(Stream stream, const std::string& text)
{
    // Adds no line break, so the text must bring its own.
    fputs(text.c_str(), stream == Stream::out ? stdout : stderr);
}

void StandardStreams::percent(int16_t percent)
{
    // The carriage return lets the next figure overwrite this one, and the padding to three places
    // wipes longer digits: 5 prints as "5  %".
    fprintf(stderr, "%-3d%%\r", percent);
}

void printreport(const SongReport& report, bool reportmode, Reporter& reporter)
{
    // Values are signed 32-bit; print them through long so the format fits.
    auto value = [](const ReportTime& t) { return static_cast<long>(t.tick); };
    const Stream out = Stream::out;
    if (reportmode) {
        reporter.say(out, true, "File: %s\n", report.input);
        reporter.say(out, false, "first event: %ld\n", value(report.firstevent));
        reporter.say(out, false, "last event: %ld\n", value(report.lastevent));
        reporter.say(out, false, "first note: %ld\n", value(report.firstnote));
        reporter.say(out, false, "last note: %ld\n", value(report.lastnote));
        reporter.say(out, false, "end: %ld\n", value(report.end));
        if (report.startpause())
            reporter.say(out, false, "pause 0-%ld could be trimmed.\n", value(report.reportedstart));
        if (report.endpause())
            reporter.say(out, false, "pause %ld-%ld could be trimmed.\n", value(report.reportedend),
                         value(report.end));
    }
    // Outside the report mode block, so a trimming run prints this line too.
    if (report.alreadytrimmed())
        reporter.say(out, true, "%s is already trimmed.\n", report.input);
}

int onesongrun(const char* input, const char* output, bool trimstart, bool trimend,
               const CutOptions& cut, int threads, int stream)
{
    // Declared before the reporter built on it, so that it is destroyed after it.
    StandardStreams streams;
    Reporter reporter(streams);
    SongReport report;
    if (!analyse(input, report, reporter, threads))
        return 1;
    // Decided before anything is printed or written: a song without a
    // window gets neither a report nor a copy.
    if (!decidewindows(report, trimstart, trimend, cut, reporter))
        return 1;
    printreport(report, !output, reporter);
    if (!output)
        return 0;
    return trimmingrun(report, input, output, reporter, stream, threads).status;
}
