// SafeOutput: how a copy reaches its output name, so that the name holds
// either the complete copy or what it held before, never a part.
//
// - A regular file, or a name that does not exist yet: the copy is written
//   to a new temporary file beside it (".hushcut-XXXXXX", for a symbolic
//   link beside its final target) and renamed onto it once complete. An
//   existing file keeps its permission bits, and its owner and group where
//   the process may set them; a new one gets the mode that fopen would give.
// - A file with other hard links, a directory that cannot take a temporary
//   file, or a name that cannot be looked at: written in place, as fopen
//   writes it, so that the other names see the copy.
// - Not a regular file (a pipe, a FIFO, a device such as /dev/stdout or
//   /dev/null): the copy is made in an anonymous temporary file under TMPDIR
//   (or /tmp), since the writer seeks, and then copied to the output in one
//   stream.
//
// Messages name the output, never the temporary file.
#ifndef HUSHCUT_SAFEOUTPUT_H
#define HUSHCUT_SAFEOUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>

class SafeOutput {
public:
    // stream, when not -1, is a descriptor open on what the output name
    // stands for (standard output as it was before divertstdout): the copy
    // is then written to it as to a stream, and it is closed once done.
    explicit SafeOutput(const char* output, int stream = -1);
    // Abandons a copy that was not committed: the temporary file is removed
    // and the output name is left as it was.
    virtual ~SafeOutput();

    // Makes the handle the writer writes to. 0 after the system's text for
    // the output name was reported: an existing file the user may not write,
    // or one that cannot be created.
    int open();
    // The handle to give the writer (a temporary file opened for update, or
    // the output itself in place); the writer does not own it.
    FILE* file() const { return file_; }

    // Puts the written copy in place, after the writer finished without a
    // write error: closes the handle and renames, or copies to the output.
    // 0 after reporting a failure; the output name is then as it was, except
    // in place or for a stream, where what was written has gone out. Once
    // stopping(), a copy not yet in place is abandoned instead, with 0 and
    // no report.
    int commit();
    // Removes the temporary file; the output name stays as it was.
    void abandon();

    // A new temporary file for a part of the copy, open for update, in the
    // directory the copy is made in where it takes one (else under TMPDIR or
    // /tmp): created as the safe output's own, under the same signal
    // handling, and its name removed at once, so that nothing is left of it
    // however the run ends. None, with errno set, when it cannot be made.
    // The caller closes it.
    FILE* scratch();

    // Reports one line (with its line break) about the output; standard
    // error by default. namesoutput: the line begins with the output's name.
    virtual void report(const std::string& line, bool namesoutput);
    // Whether the run was asked to stop, so that commit() abandons: by
    // default once a batch was asked to stop (signals.h).
    virtual bool stopping() const;

private:
    enum Way { kNone, kInPlace, kRename, kStream };

    std::string output_;  // the name as given
    std::string target_;  // the file a rename replaces: the link's final target
    std::string temp_;    // the temporary file's name, while it exists
    std::string scratchdir_;  // where scratch() makes its files first
    Way way_ = kNone;
    FILE* file_ = nullptr;
    FILE* stream_ = nullptr;  // the output, for a stream copy
    int slot_ = -1;
    int given_ = -1;  // the stream given for the output name, until opened

    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    void systemtext(int reason);
    void writeerror();
    int openinplace();
    int openrename(const struct stat* existing);
    int openstream(int fd);
    int copyout();
    void closefiles();
};

// Copies length bytes from offset from of the file from to offset to of the
// file to, neither file's position moved: in the kernel where it can, else
// through a buffer. 1 once all have arrived; 0, with errno set, when they
// could not be read or written (a full disk, a file-size limit, a source
// shorter than length).
int copyrange(int from, int64_t fromoffset, int to, int64_t tooffset, int64_t length);

// True when both names lead to one existing file (a second name, a hard link
// or a symbolic link): writing the copy would destroy the song first.
bool samefile(const char* first, const char* second);

// True when name is a FIFO: opening it to read would wait for a writer,
// maybe for ever.
bool isfifo(const char* name);

#endif
