/*
 * Runs one song and prints while it works: onesongrun packs its arguments into a request and a
 * target, runsong reports through StandardStreams, and the status left in the run is returned.
 */
#include "onesong.h"

#include <cstdio>

#include "songrun.h"
#include "standardoutput.h"

void StandardStreams::line(Stream stream, const std::string& text)
{
    if (stream == Stream::out)
        outline(text);
    else
        fputs(text.c_str(), stderr);
}

void StandardStreams::percent(int16_t percent)
{
    // The carriage return lets the next figure overwrite this one, and the padding lets 5 cover
    // 100.
    fprintf(stderr, "%-3d%%\r", percent);
}

int onesongrun(const SongSource& input, const char* output, bool trimstart, bool trimend,
               const CutOptions& cut, int threads, int stream, bool fastroads)
{
    StandardStreams streams;
    SongRun run{Reporter(streams)};
    RunRequest request;
    request.trimstart = trimstart;
    request.trimend = trimend;
    request.cut = cut;
    request.threads = threads;
    request.fastroads = fastroads;
    CopyTarget target;
    target.output = output;
    target.stream = stream;
    runsong(input, request, output ? &target : nullptr, run);
    return run.status;
}
