// Preloaded into a program under test (LD_PRELOAD): records the calls that
// put a file's bytes and its name on disk, and fails a file's first fsync as
// a failing disk would.
//
// TARVIL_DISK_CALLS_LOG names a file that each call appends a line to, with
// files and folders told by DEVICE:INODE, since a program that may not be
// dumped cannot read the names of its descriptors in /proc:
//   fsync RESULT FILE                the file flushed (fdatasync alike)
//   renameat RESULT FILE FOLDER/NAME the file that NAME in FOLDER gives once
//                                    the call is done, "-" where it failed
//                                    (rename, renameat2 and linkat alike)
// TARVIL_FAILING_FSYNC names a file whose first fsync or fdatasync fails
// with EIO without flushing anything.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Function>
Function Next(Function, const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string Identity(const struct stat &info)
{
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

std::string IdentityOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? Identity(info) : std::string("-");
}

std::string IdentityAt(int folder, const std::string &path)
{
    struct stat info {};
    return ::fstatat(folder, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? Identity(info) : std::string("-");
}

// The caller sees the errno of its call, whatever recording it takes.
class KeptErrno {
public:
    KeptErrno() = default;
    ~KeptErrno() { errno = error_; }
    KeptErrno(const KeptErrno &) = delete;
    KeptErrno &operator=(const KeptErrno &) = delete;

private:
    int error_ = errno;
};

void Record(const std::string &line)
{
    const char *log = std::getenv("TARVIL_DISK_CALLS_LOG");
    if (log == nullptr)
        return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::atomic<bool> fsyncFailed{false};

// Whether this flush is the one that fails: the first of the file named.
bool FailsNow(int fd)
{
    const char *failing = std::getenv("TARVIL_FAILING_FSYNC");
    struct stat named {};
    struct stat flushed {};
    if (failing == nullptr || ::stat(failing, &named) != 0 || ::fstat(fd, &flushed) != 0 ||
        named.st_dev != flushed.st_dev || named.st_ino != flushed.st_ino)
        return false;
    return !fsyncFailed.exchange(true);
}

template <typename Flush>
int RecordedFlush(const char *call, Flush flush, int fd)
{
    int result = -1;
    if (FailsNow(fd))
        errno = EIO;
    else
        result = flush(fd);
    const KeptErrno kept;
    Record(std::string(call) + ' ' + std::to_string(result) + ' ' + IdentityOf(fd));
    return result;
}

// `path` as given to the call, relative to `folder` (or AT_FDCWD).
void RecordNaming(const char *call, int result, int folder, const std::string &path)
{
    const KeptErrno kept;
    const auto slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string named = result == 0 ? IdentityAt(folder, path) : "-";
    Record(std::string(call) + ' ' + std::to_string(result) + ' ' + named + ' ' + IdentityAt(folder, parent) + '/' +
           name);
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto next = Next(&fsync, "fsync");
    return RecordedFlush("fsync", next, fd);
}

int fdatasync(int fd)
{
    static const auto next = Next(&fdatasync, "fdatasync");
    return RecordedFlush("fdatasync", next, fd);
}

int rename(const char *from, const char *to) noexcept
{
    static const auto next = Next(&rename, "rename");
    const int result = next(from, to);
    RecordNaming("rename", result, AT_FDCWD, to);
    return result;
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to) noexcept
{
    static const auto next = Next(&renameat, "renameat");
    const int result = next(fromFolder, from, toFolder, to);
    RecordNaming("renameat", result, toFolder, to);
    return result;
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept
{
    static const auto next = Next(&renameat2, "renameat2");
    const int result = next(fromFolder, from, toFolder, to, flags);
    RecordNaming("renameat2", result, toFolder, to);
    return result;
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) noexcept
{
    static const auto next = Next(&linkat, "linkat");
    const int result = next(fromFolder, from, toFolder, to, flags);
    RecordNaming("linkat", result, toFolder, to);
    return result;
}

} // extern "C"
