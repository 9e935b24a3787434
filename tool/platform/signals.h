// Temporary files that must not outlive an interrupted run. A run that is
// ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE or SIGABRT (a failed
// assertion, std::terminate) first removes every name held here, then ends
// as that signal would have ended it.
//
// The names live in a fixed table allocated with the program, one slot per
// output in progress, so that the handler needs no allocation and no lock;
// any thread may hold and release names. Worker threads are started with the
// handled signals held back (holdsignals), so that the thread that started
// the run takes them.
#ifndef HUSHCUT_SIGNALS_H
#define HUSHCUT_SIGNALS_H

#include <cstddef>

// The most outputs that can be in progress at once.
const int kHeldNames = 1024;

// The longest name a slot takes, its terminating zero included.
const int kHeldNameSize = 4096;

// Installs the handlers and ignores SIGXFSZ, so that a file-size limit makes
// a write fail rather than end the program. Signals that were ignored when
// the program started stay ignored. Safe to call more than once. The
// command line calls it as it starts; nothing else here does, so that a
// program that embeds the runs keeps its own handlers: its held names are
// then removed by no signal, only by their safe outputs.
void guardsignals();

// Creates a new file from the template (ending in "XXXXXX", replaced in
// place as mkstemp does) and holds its name, so that a signal removes it.
// Returns the open descriptor and sets *slot, or -1 with errno set when the
// file cannot be created, the name is too long or every slot is taken.
// Once a signal is ending the program it makes no file and does not return.
int createheld(char* pattern, int* slot);

// Lets go of a held name; the file itself is left as it is (renamed or
// removed by the caller just before).
void releaseheld(int slot);

// Holds the handled signals back from the calling thread until
// releasesignals(); a thread it starts meanwhile keeps them held back for
// good. Pairs do not nest.
void holdsignals();
void releasesignals();

// While asked for (a batch), the first SIGINT or SIGTERM does not end the
// program: it is only recorded, for the run to stop in good order and then
// end by it (endbysignal). A second one, or any other handled signal, ends
// the program at once as always.
void askstopfirst(bool ask);
// The signal that asked the run to stop, or 0.
int stoprequested();
// Ends the program as the signal would have, after removing the held names.
[[noreturn]] void endbysignal(int sig);

// Writes all length bytes to fd with the handled signals held back from the
// calling thread meanwhile, so that a signal that ends the program comes
// before or after them, never in between: a line of a report reaches a pipe
// whole or not at all. 1 once all are written; 0 with errno set.
int writewhole(int fd, const char* data, size_t length);

#endif
