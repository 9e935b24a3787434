#include "runs.h"

#include <cerrno>
#include <new>

#include "copyoutput.h"
#include "scanner.h"
#include "settings.h"
#include "splitcopy.h"
#include "splitscan.h"
#include "timeline.h"
#include "trimmer.h"
#include "window.h"

namespace {

// A time the scanner did not find is reported as 0.
ReportTime zeroifnone(int32_t t, int16_t track)
{
    ReportTime r;
    r.tick = t < 0 ? 0 : t;
    r.track = t < 0 ? 0 : track;
    return r;
}

// A copy that stops at damage must not pass for a trimmed one.
void readerror(Reporter& reporter, const char* input, const PauseTrimmer& trimmer)
{
    reporter.say(Stream::err, true, "%s: midi read error at %04lX\n", input,
                 static_cast<unsigned long>(static_cast<uint32_t>(trimmer.eventpos())));
}

}  // namespace

int analyse(const SongSource& song, SongReport& report, Reporter& reporter, int threads, bool fastroads)
{
    const char* input = song.name;
    report = SongReport();
    report.input = input;
    report.source = song;
    // A song that cannot be opened: the system's text for errno.
    auto unopened = [&] {
        report.openerror = errno;
        reporter.system(input);
        reporter.analysisdone();
        return 0;
    };
    // The passes seek, so a pipe is refused as a song once opened; a FIFO
    // is refused so before, since opening it waits for a writer.
    if (!song.inmemory && isfifo(input)) {
        errno = ESPIPE;
        return unopened();
    }
    PauseScanner scanner(song);
    scanner.reporter = &reporter;
    scanner.quietroad = fastroads;
    if (!scanner.file())
        return unopened();
    report.opened = true;
    // A damaged file still has an answer: the times found up to the damage.
    report.split = splitscan(scanner, threads) != 0;
    const bool whole = report.split || scanner.read();
    reporter.analysisdone();

    report.damaged = !whole;
    report.headerwhole = scanner.headerwhole(whole);
    report.hasheader = scanner.hasheader;
    report.format = scanner.format;
    report.tracks = scanner.tracks;
    report.division = scanner.division;
    report.firstevent = zeroifnone(scanner.firstevent, scanner.firsteventtrack);
    report.lastevent = zeroifnone(scanner.lastevent, scanner.lasteventtrack);
    report.firstnote = zeroifnone(scanner.firstnote, scanner.firstnotetrack);
    report.lastnote = zeroifnone(scanner.lastnote, scanner.lastnotetrack);
    // The end keeps its -1 for a song without tracks.
    report.end.tick = scanner.endtime;
    report.end.track = scanner.endtimetrack;
    report.tempo = scanner.tempotracks(whole);
    return 1;
}

int decidewindows(SongReport& report, bool trimstart, bool trimend, const CutOptions& cut,
                  Reporter& reporter)
{
    SongTimes times;
    times.firstevent = static_cast<Tick>(report.firstevent.tick);
    times.lastevent = static_cast<Tick>(report.lastevent.tick);
    times.firstnote = static_cast<Tick>(report.firstnote.tick);
    times.lastnote = static_cast<Tick>(report.lastnote.tick);
    // A time's track is 0 while it is unset: a song without tracks.
    times.hasend = report.end.track != 0;
    times.endtime = static_cast<Tick>(report.end.tick);
    times.firstnotetrack = report.firstnote.track;
    times.lastnotetrack = report.lastnote.track;
    times.division = report.hasheader ? report.division : 0;
    times.tempo = report.tempo;
    Window both;
    WindowResult decided = cutwindow(report.source, times, true, true, cut, both);
    Window kept = both;
    if (decided == WINDOW_OK && !(trimstart && trimend))
        decided = cutwindow(report.source, times, trimstart, trimend, cut, kept);
    if (decided == WINDOW_NOBARS) {
        reporter.refuse("%s: %s", report.input, windowproblem(decided));
        return 0;
    }
    if (decided != WINDOW_OK) {
        reporter.system(report.input);
        return 0;
    }
    // As the report prints ticks: signed.
    auto set = [](ReportTime& t, Tick tick, int16_t track) {
        t = ReportTime();
        t.tick = static_cast<int32_t>(tick);
        t.track = track;
    };
    set(report.reportedstart, both.start, both.starttrack);
    set(report.reportedend, both.end, both.endtrack);
    set(report.keptstart, kept.start, kept.starttrack);
    set(report.keptend, kept.end, kept.endtrack);
    report.windowed = true;
    return 1;
}

void addseconds(SongReport& report)
{
    if (!report.opened)
        return;
    ReportTime* times[] = {&report.firstevent, &report.lastevent,   &report.firstnote,
                           &report.lastnote,   &report.end,         &report.reportedstart,
                           &report.reportedend, &report.keptstart,  &report.keptend};
    const int n = sizeof times / sizeof times[0];
    Tick ticks[n];
    int16_t tracks[n];
    double seconds[n];
    int count = 0;
    // A tick printed as negative has no playing time.
    for (ReportTime* t : times) {
        if (t->tick < 0)
            continue;
        ticks[count] = static_cast<Tick>(t->tick);
        tracks[count] = t->track;
        ++count;
    }
    if (count == 0 || !secondsat(report.source, count, ticks, tracks, seconds, report.tempo))
        return;
    int i = 0;
    for (ReportTime* t : times) {
        if (t->tick < 0)
            continue;
        t->timed = true;
        t->seconds = seconds[i++];
    }
}

TrimResult trimmingrun(const SongReport& report, const SongSource& song, const CopyTarget& target,
                       Reporter& reporter)
{
    const char* input = song.name;
    const char* output = target.output;
    TrimResult result;
    const Tick keptstart = static_cast<Tick>(report.keptstart.tick);
    // The settings in force at the window's start stay the original's. Read
    // first: the passes of a run take their turns on the song's handle.
    SettingsChase chase;
    const bool chasing = chase.read(song, keptstart) && chase.conflicts();

    PauseTrimmer trimmer(song);
    trimmer.reporter = &reporter;
    if (!trimmer.file()) {
        reporter.system(input);
        return result;
    }
    // A song whose header cannot be read whole would give a copy holding
    // nothing, which no reader takes: the output is left as it is. The read
    // runs all the same, without a copy, for the messages of a failed copy.
    if (!trimmer.headerwhole()) {
        trimmer.read();
        readerror(reporter, input, trimmer);
        return result;
    }

    // Nothing before this point touches the output. The copy is written
    // where the safe output says (mostly a temporary file beside it) and
    // reaches the output name only once complete.
    ReportingOutput out(target, reporter);
    if (!out.open())
        return result;

    trimmer.keptstart = keptstart;
    trimmer.keptend = static_cast<Tick>(report.keptend.tick);
    trimmer.plainroad = target.fastroads;
    if (chasing)
        trimmer.chase = &chase;

    // A song whose scan was split copies its tracks on threads too, where
    // that gives the same copy, into a file or into memory.
    result.status = 0;
    if (target.threads > 1 && report.split) {
        uint32_t dropped = 0;
        const int32_t splitbytes = target.splitbytes >= 0 ? target.splitbytes : kSplitBytes;
        const int split = target.memory
                              ? splitcopy(trimmer, *target.memory, target.threads, dropped, splitbytes)
                              : splitcopy(trimmer, out, target.threads, dropped, splitbytes);
        if (split < 0) {
            reporter.streamerror("write error (maybe disk full)");
            result.status = 1;
            return result;
        }
        if (split > 0) {
            result.split = true;
            result.plainbytes = trimmer.plainbytes;
            result.settingsdropped = static_cast<int>(dropped);
            result.written = out.commit() != 0;
            if (!result.written)
                result.status = 1;
            else if (!target.memory)
                reporter.say(Stream::out, false, "output written to %s\n", output);
            return result;
        }
    }

    ReportingWriter* writer = target.memory ? new (std::nothrow) ReportingWriter(*target.memory)
                                            : new (std::nothrow) ReportingWriter(output, out.file());
    if (!writer) {
        reporter.say(Stream::err, false, "out of memory\n");
        result.status = 1;
        return result;
    }
    writer->reporter = &reporter;
    // The handle is the safe output's: written in blocks, as a file the
    // writer opened itself would be.
    writer->writeinblocks();
    trimmer.attach(writer);

    int16_t copied = trimmer.read();
    if (!copied) {
        readerror(reporter, input, trimmer);
        result.status = 1;
    }

    // Complete and close the copy before saying it was written, so that a
    // failed write is known by then.
    int written = writer->finish();
    trimmer.detach();
    delete writer;
    result.settingsdropped = static_cast<int>(trimmer.settingsdropped);
    result.plainbytes = trimmer.plainbytes;
    // A shortened copy after a failed read is put in place all the same:
    // it is well-formed, and the status says it is short. One that failed
    // inside the header after all (the file changed since it was looked at)
    // holds nothing and is abandoned.
    if (written && !trimmer.headercopied())
        written = 0;
    if (written)
        written = out.commit();
    result.written = written != 0;
    if (!written)
        result.status = 1;
    else if (copied && !target.memory)
        reporter.say(Stream::out, false, "output written to %s\n", output);
    return result;
}
