// Runs the real hushcut binary (or another program) and captures what it
// printed and how it ended.
#ifndef TESTS_TOOL_RUNTOOL_H
#define TESTS_TOOL_RUNTOOL_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "midibytes.h"

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

struct ToolOptions {
    std::string dir;        // working directory of the run, if not empty
    const Bytes* stdinbytes = nullptr;  // fed through a pipe; otherwise /dev/null
    // The most bytes a file of the run may grow to (RLIMIT_FSIZE, SIGXFSZ
    // ignored, so that a write fails); 0: no limit.
    rlim_t filesize = 0;
};

inline std::string slurp(FILE* fp)
{
    Bytes b = readall(fp);
    return std::string(b.v.begin(), b.v.end());
}

// The temporary files a run may leave in a directory.
inline std::vector<std::string> temporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, ".hushcut-", 9) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Waits until a temporary file appears in dir: true once one does, false
// after about ten seconds without.
inline bool temporaryappears(const std::string& dir)
{
    for (int i = 0; i < 200000; ++i) {
        if (!temporaries(dir).empty())
            return true;
        usleep(50);
    }
    return false;
}

// The argument vector of a command, for execv; it points into command.
inline std::vector<char*> argvof(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs the program at argv[0] with the rest as its arguments.
inline ToolRun runprogram(const std::vector<std::string>& command, const ToolOptions& options = {})
{
    ToolRun run;
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int feed[2] = {-1, -1};
    if (!out || !err || (options.stdinbytes && pipe(feed) != 0))
        abort();

    std::vector<char*> argv = argvof(command);

    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        int in = options.stdinbytes ? feed[0] : open("/dev/null", O_RDONLY);
        if (options.stdinbytes)
            close(feed[1]);
        if (in < 0 || dup2(in, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0)
            _exit(126);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
            _exit(126);
        if (options.filesize) {
            struct rlimit limit;
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
            limit.rlim_cur = options.filesize;
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (options.stdinbytes) {
        close(feed[0]);
        // The tool may refuse the pipe without reading it.
        void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
        const Bytes& b = *options.stdinbytes;
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = write(feed[1], b.data() + done, b.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(feed[1]);
        signal(SIGPIPE, previous);
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid)
        abort();
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = slurp(out);
    run.err = slurp(err);
    fclose(out);
    fclose(err);
    return run;
}

inline ToolRun runtool(const std::vector<std::string>& args, const ToolOptions& options = {})
{
    std::vector<std::string> command = {HUSHCUT_BIN};
    command.insert(command.end(), args.begin(), args.end());
    return runprogram(command, options);
}

// Progress arrives on standard error as "%-3d%%\r" items. Splits them off
// the rest of the text, which is returned; the values go to *values.
inline std::string withoutprogress(const std::string& err, std::vector<int>* values = nullptr)
{
    std::string rest;
    size_t i = 0;
    while (i < err.size()) {
        bool item = i + 5 <= err.size() && err[i + 3] == '%' && err[i + 4] == '\r';
        int value = 0;
        if (item) {
            size_t j = i;
            while (j < i + 3 && err[j] >= '0' && err[j] <= '9')
                value = value * 10 + (err[j++] - '0');
            item = j > i;
            while (item && j < i + 3)
                item = err[j++] == ' ';
        }
        if (item) {
            if (values)
                values->push_back(value);
            i += 5;
        } else {
            rest += err[i++];
        }
    }
    return rest;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

#endif
