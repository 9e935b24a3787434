// The library's writer and the safe output, with their messages going to a
// song's reporter.
#ifndef HUSHCUT_COPYOUTPUT_H
#define HUSHCUT_COPYOUTPUT_H

#include <string>

#include "runlines.h"
#include "safeoutput.h"
#include "songsource.h"
#include "tavro.h"

class ReportingWriter : public MidiWriter {
public:
    using MidiWriter::MidiWriter;
    Reporter* reporter = nullptr;
    void error(const char* text) override;
    void warning(const char* text) override;
};

// The safe output of a copy target; for a copy in memory there is nothing
// to open or put in place, and open() and commit() only say so.
class ReportingOutput : public SafeOutput {
public:
    ReportingOutput(const CopyTarget& target, Reporter& reporter)
        : SafeOutput(target.memory ? nullptr : target.output, target.stream), target_(target),
          reporter_(reporter)
    {
    }
    int open() { return target_.memory ? 1 : SafeOutput::open(); }
    int commit() { return target_.memory ? 1 : SafeOutput::commit(); }
    void report(const std::string& line, bool namesoutput) override;
    bool stopping() const override;

private:
    const CopyTarget& target_;
    Reporter& reporter_;
};

#endif
