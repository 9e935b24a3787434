#include "window.h"

#include "timeline.h"

WindowResult cutwindow(const SongSource& song, const SongTimes& times, bool trimstart, bool trimend,
                       const CutOptions& options, Window& window)
{
    window.start = trimstart ? times.firstnote : 0;
    window.end = trimend ? times.lastnote : times.lastevent;
    window.starttrack = times.firstnotetrack;
    window.endtrack = times.lastnotetrack;
    if (window.start > window.end)
        window.end = window.start;
    if (plaincut(options))
        return WINDOW_OK;
    // Whether or not a bar line would move anything, a grid means nothing
    // without bars.
    if (options.grid && times.division < 0)
        return WINDOW_NOBARS;

    // The end moves no further than the song's end; a song whose end is not
    // known (no tracks, or past 2^31 ticks) keeps its end where it is.
    const int32_t songend = times.endtime > window.end ? times.endtime : window.end;
    if (window.start == 0 && window.end == songend)
        return WINDOW_OK;  // nothing before or after the window to keep or round

    CutRequest request;
    request.start = static_cast<uint32_t>(window.start);
    request.end = static_cast<uint32_t>(window.end);
    request.songend = static_cast<uint32_t>(songend);
    request.starttrack = times.firstnotetrack;
    request.endtrack = times.lastnotetrack;
    request.startmargin = options.margin && trimstart;
    request.endmargin = options.margin && trimend;
    request.marginms = options.margin ? options.marginms : 0;
    request.grid = options.grid;
    request.tempo = times.tempo;
    uint32_t start = request.start;
    uint32_t end = request.end;
    switch (cutpoints(song, request, start, end)) {
    case CUT_UNREADABLE:
        return WINDOW_UNREADABLE;
    case CUT_NOBARS:
        return WINDOW_NOBARS;
    case CUT_DONE:
        break;
    }
    // Both moved outward only, within [0, songend].
    window.start = static_cast<int32_t>(start);
    window.end = static_cast<int32_t>(end);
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
