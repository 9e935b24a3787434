#include "window.h"

#include "timeline.h"

WindowResult cutwindow(const SongSource& song, const SongTimes& times, bool trimstart, bool trimend,
                       const CutOptions& options, Window& window)
{
    window.start = trimstart ? times.firstnote : 0;
    window.end = trimend ? times.lastnote : times.lastevent;
    window.starttrack = times.firstnotetrack;
    window.endtrack = times.lastnotetrack;
    if (printedafter(window.start, window.end))
        window.end = window.start;
    if (plaincut(options))
        return WINDOW_OK;
    // Whether or not a bar line would move anything, a grid means nothing
    // without bars.
    if (options.grid && times.division < 0)
        return WINDOW_NOBARS;

    // The end moves no further than the song's end; a song whose end is not
    // known (no tracks, or past 2^31 ticks) keeps its end where it is.
    const Tick songend =
        times.hasend && printedafter(times.endtime, window.end) ? times.endtime : window.end;
    if (window.start == 0 && window.end == songend)
        return WINDOW_OK;  // nothing before or after the window to keep or round

    CutRequest request;
    request.start = window.start;
    request.end = window.end;
    request.songend = songend;
    request.starttrack = times.firstnotetrack;
    request.endtrack = times.lastnotetrack;
    request.startmargin = options.margin && trimstart;
    request.endmargin = options.margin && trimend;
    request.marginms = options.margin ? options.marginms : 0;
    request.grid = options.grid;
    request.tempo = times.tempo;
    // Both move outward only, within [0, songend].
    switch (cutpoints(song, request, window.start, window.end)) {
    case CUT_UNREADABLE:
        return WINDOW_UNREADABLE;
    case CUT_NOBARS:
        return WINDOW_NOBARS;
    case CUT_DONE:
        break;
    }
    return WINDOW_OK;
}

const char* windowproblem(WindowResult result)
{
    switch (result) {
    case WINDOW_NOBARS:
        return "no bars in a time-code division";
    case WINDOW_UNREADABLE:
        return "cannot read the song again";
    case WINDOW_OK:
        break;
    }
    return "";
}
