#include "safeoutput.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "errortext.h"
#include "signals.h"

namespace {

// Links followed to find the file a rename replaces, as the system allows.
const int kMostLinks = 40;

const char kTempName[] = ".hushcut-XXXXXX";

#ifndef __wasi__
// The process's file creation mask, read once, when the first new output is
// made. The system shows it in /proc/self/status; reading it through umask()
// means setting it, which would race with other threads creating files and
// changes what the process holds, so that is only the road where the system
// does not show it.
mode_t readumask()
{
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, status))
            found = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

mode_t creationmask()
{
    static const mode_t mask = readumask();
    return mask;
}
#endif

std::string directoryof(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that opening the name would write: symbolic links followed to
// their end, also when the last one points nowhere yet.
std::string finaltarget(const std::string& name)
{
    std::string path = name;
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof link))
            break;
        std::string to(link, static_cast<size_t>(n));
        path = to[0] == '/' ? to : directoryof(path) + to;
    }
    return path;
}


// A new file in dir whose name is removed at once: nothing is left of it
// however the run ends. Its descriptor, or -1 with errno set.
int anonymousfile(const std::string& dir)
{
    std::string pattern = (dir.empty() ? std::string() : dir + "/") + kTempName;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int slot = -1;
    int fd = createheld(name.data(), &slot);
    if (fd >= 0) {
        unlink(name.data());
        releaseheld(slot);
    }
    return fd;
}

}  // namespace

SafeOutput::SafeOutput(const char* output, int stream) : output_(output ? output : ""), given_(stream) {}

SafeOutput::~SafeOutput()
{
    abandon();
    if (given_ >= 0)
        ::close(given_);
}

void SafeOutput::report(const std::string& line, bool)
{
    fputs(line.c_str(), stderr);
}

bool SafeOutput::stopping() const
{
    return stoprequested() != 0;
}

void SafeOutput::systemtext(int reason)
{
    // As perror prints it: an empty name gives the text alone.
    report((output_.empty() ? std::string() : output_ + ": ") + errortext(reason) + "\n", true);
}

// The text the writer gives a failed write, so that a failure found while
// closing or copying reads as one found while writing.
void SafeOutput::writeerror()
{
    report("error: write error (maybe disk full)\n", false);
}

int SafeOutput::open()
{
    if (given_ >= 0) {
        int fd = given_;
        given_ = -1;
        return openstream(fd);
    }
    struct stat st;
    if (stat(output_.c_str(), &st) != 0)
        return errno == ENOENT ? openrename(nullptr) : openinplace();
    if (S_ISDIR(st.st_mode))
        return openinplace();
    if (!S_ISREG(st.st_mode))
        return openstream(-1);
    if (st.st_nlink > 1)
        return openinplace();
    // A file the user may not write is refused as opening it would refuse
    // it, although a rename in its directory could replace it.
    int probe = ::open(output_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        systemtext(errno);
        return 0;
    }
    ::close(probe);
    return openrename(&st);
}

int SafeOutput::openinplace()
{
    file_ = fopen(output_.c_str(), "wb");
    if (!file_) {
        systemtext(errno);
        return 0;
    }
    // Every window reaches the file when it moves, as for a file the
    // writer opens itself.
    setvbuf(file_, nullptr, _IONBF, 0);
    scratchdir_ = directoryof(output_);
    way_ = kInPlace;
    return 1;
}

int SafeOutput::openrename(const struct stat* existing)
{
    target_ = finaltarget(output_);
    std::string pattern = directoryof(target_) + kTempName;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = createheld(name.data(), &slot_);
    // A directory that cannot take another file still lets the output be
    // written in place, or gives the reason it cannot be.
    if (fd < 0)
        return openinplace();
    temp_ = name.data();
#ifndef __wasi__
    if (existing) {
        if ((existing->st_uid != geteuid() || existing->st_gid != getegid()) &&
            fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            // Only the owner's own groups, or root, may give the file away;
            // the copy then belongs to whoever wrote it.
        }
        if (fchmod(fd, existing->st_mode & 07777) != 0) {
            // The temporary file's own mode (the owner's alone) is the safe side.
        }
    } else if (fchmod(fd, 0666 & ~creationmask()) != 0) {
    }
#else
    (void)existing;
#endif
    file_ = fdopen(fd, "wb");
    if (!file_) {
        int reason = errno;
        ::close(fd);
        abandon();
        systemtext(reason);
        return 0;
    }
    setvbuf(file_, nullptr, _IONBF, 0);
    scratchdir_ = directoryof(target_);
    way_ = kRename;
    return 1;
}

int SafeOutput::openstream(int fd)
{
    stream_ = fd >= 0 ? fdopen(fd, "wb") : fopen(output_.c_str(), "wb");
    if (!stream_) {
        int reason = errno;
        if (fd >= 0)
            ::close(fd);
        systemtext(reason);
        return 0;
    }
    // The copy is made where the writer can seek, in a file that has no
    // name from the start: nothing is left of it however the run ends.
    const char* dirs[] = {getenv("TMPDIR"), "/tmp"};
    int tempfd = -1;
    int reason = 0;
    for (const char* dir : dirs) {
        if (!dir || !*dir || tempfd >= 0)
            continue;
        tempfd = anonymousfile(dir);
        reason = errno;
        if (tempfd >= 0)
            scratchdir_ = dir;
    }
    if (tempfd >= 0)
        file_ = fdopen(tempfd, "w+b");
    if (!file_) {
        if (tempfd >= 0) {
            reason = errno;
            ::close(tempfd);
        }
        fclose(stream_);
        stream_ = nullptr;
        systemtext(reason);
        return 0;
    }
    setvbuf(file_, nullptr, _IONBF, 0);
    way_ = kStream;
    return 1;
}

int SafeOutput::copyout()
{
    static const size_t kBlock = 1 << 16;
    std::vector<char> block(kBlock);
    bool ok = fflush(file_) == 0 && fseek(file_, 0, SEEK_SET) == 0;
    size_t n;
    while (ok && (n = fread(block.data(), 1, kBlock, file_)) > 0)
        ok = fwrite(block.data(), 1, n, stream_) == n;
    if (ferror(file_))
        ok = false;
    if (fclose(stream_) != 0)
        ok = false;
    stream_ = nullptr;
    return ok ? 1 : 0;
}

int SafeOutput::commit()
{
    // A batch that was asked to stop lets no copy appear that it will not
    // name; a copy written in place is already out, and is named.
    if (stopping() && (way_ == kRename || way_ == kStream)) {
        abandon();
        return 0;
    }
    int ok = 1;
    switch (way_) {
    case kNone:
        return 0;
    case kInPlace:
        ok = fclose(file_) == 0;
        file_ = nullptr;
        if (!ok)
            writeerror();
        break;
    case kRename:
        ok = fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) {
            writeerror();
        } else if (rename(temp_.c_str(), target_.c_str()) != 0) {
            ok = 0;
            systemtext(errno);
        } else {
            releaseheld(slot_);
            slot_ = -1;
            temp_.clear();
        }
        break;
    case kStream:
        ok = copyout();
        if (!ok)
            writeerror();
        break;
    }
    abandon();
    way_ = kNone;
    return ok;
}

FILE* SafeOutput::scratch()
{
    const char* dirs[] = {scratchdir_.c_str(), getenv("TMPDIR"), "/tmp"};
    int fd = -1;
    int reason = ENOENT;
    for (size_t i = 0; i < sizeof dirs / sizeof dirs[0] && fd < 0; ++i) {
        // An empty directory is the working one, for the first alone.
        if (!dirs[i] || (i > 0 && !*dirs[i]))
            continue;
        std::string dir = dirs[i];
        if (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        fd = anonymousfile(dir);
        reason = errno;
    }
    if (fd < 0) {
        errno = reason;
        return nullptr;
    }
    FILE* file = fdopen(fd, "w+b");
    if (!file) {
        reason = errno;
        ::close(fd);
        errno = reason;
        return nullptr;
    }
    // The writer gathers its blocks itself.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void SafeOutput::closefiles()
{
    if (file_)
        fclose(file_);
    if (stream_)
        fclose(stream_);
    file_ = nullptr;
    stream_ = nullptr;
}

void SafeOutput::abandon()
{
    closefiles();
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        releaseheld(slot_);
        slot_ = -1;
        temp_.clear();
    }
    way_ = kNone;
}

int copyrange(int from, int64_t fromoffset, int to, int64_t tooffset, int64_t length)
{
#ifdef __linux__
    // The kernel copies between files without bringing the bytes up; where
    // it cannot (other file systems, an old kernel) the buffer below does.
    while (length > 0) {
        loff_t in = fromoffset;
        loff_t out = tooffset;
        const size_t want = length < (1 << 30) ? static_cast<size_t>(length) : (1u << 30);
        ssize_t n = copy_file_range(from, &in, to, &out, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == ETXTBSY))
            break;
        if (n < 0)
            return 0;
        if (n == 0) {
            errno = EIO;  // the source ended before length
            return 0;
        }
        fromoffset += n;
        tooffset += n;
        length -= n;
    }
#endif
    char block[1 << 14];
    while (length > 0) {
        const size_t want = length < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(length)
                                                                          : sizeof block;
        ssize_t got = pread(from, block, want, static_cast<off_t>(fromoffset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return 0;
        }
        ssize_t done = 0;
        while (done < got) {
            ssize_t n = pwrite(to, block + done, static_cast<size_t>(got - done),
                               static_cast<off_t>(tooffset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                return 0;
            }
            done += n;
        }
        fromoffset += got;
        tooffset += got;
        length -= got;
    }
    return 1;
}

bool samefile(const char* first, const char* second)
{
    struct stat a;
    struct stat b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isfifo(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}
