// What the Python part raises for a song: the error number of a song that
// could not be opened (an OSError there); every other failure is the song's
// object, status 1.
#include "native.h"

int openerror(const SongRun& run)
{
    return run.report.opened || run.failure == Failure::refused ? 0 : run.report.openerror;
}
