// The library's writer and the safe output, with their messages going to a
// song's reporter.
#ifndef HUSHCUT_REPORTING_H
#define HUSHCUT_REPORTING_H

#include <string>

#include "reporter.h"
#include "safeoutput.h"
#include "tavro.h"

class ReportingWriter : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    Reporter* reporter = nullptr;
    void error(const char* text) override;
    void warning(const char* text) override;
};

class ReportingOutput : public SafeOutput {
public:
    ReportingOutput(const char* output, Reporter& reporter, int stream = -1)
        : SafeOutput(output, stream), reporter_(reporter)
    {
    }
    void report(const std::string& line, bool namesoutput) override;

private:
    Reporter& reporter_;
};

#endif
