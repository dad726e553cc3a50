#include "file_replacer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvil {

namespace {

constexpr int kNewFileMode = 0666; // narrowed by the umask, as for any new file
constexpr int kTemporaryNameAttempts = 100;

std::string FolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix()
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string suffix(8, '0');
    for (char &c : suffix)
        c = kDigits[pick(generator)];
    return suffix;
}

// Read-only as a user sees it: no write bit at all, or no right to write for us.
int CheckWritable(const std::string &path, const struct stat &info)
{
    if ((info.st_mode & 0222) == 0)
        return EACCES;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// The new file takes the old one's owner and group. Only root may give a file
// away; for anyone else it is theirs already, so a refusal changes nothing.
void KeepOwner(int fd, const struct stat &info)
{
    if (::fchown(fd, info.st_uid, info.st_gid) != 0)
        return;
}

int CloseChecked(int fd)
{
    // After close() fails the descriptor is gone anyway; EINTR is not retried.
    return ::close(fd) == 0 ? 0 : errno;
}

void FlushFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileReplacer::FileReplacer(std::string path)
    : path_(std::move(path))
{
}

FileReplacer::~FileReplacer()
{
    Discard();
}

int FileReplacer::Open()
{
    struct stat linkInfo {};
    const bool isLink = ::lstat(path_.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode);
    targetPath_ = path_;
    if (isLink) {
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved) == nullptr)
            return OpenInPlace(path_, false); // a dangling link: create the file it names
        targetPath_ = resolved;
    }

    struct stat info {};
    if (::stat(targetPath_.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        return OpenTemporary(targetPath_, -1);
    }
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return OpenInPlace(targetPath_, false);
    if (const int error = CheckWritable(targetPath_, info))
        return error;
    if (info.st_nlink > 1)
        return OpenInPlace(targetPath_, true);

    const int error = OpenTemporary(targetPath_, static_cast<int>(info.st_mode & 07777));
    if (error == EACCES) // a writable file in a folder we may not add to
        return OpenInPlace(targetPath_, true);
    if (error == 0)
        KeepOwner(fd_, info);
    return error;
}

int FileReplacer::OpenTemporary(const std::string &target, int mode)
{
    const std::string prefix = FolderOf(target) + "/." + NameOf(target) + ".";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string candidate = prefix + RandomSuffix() + ".tmp";
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd_ >= 0) {
            tempPath_ = std::move(candidate);
            if (mode >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
                const int error = errno;
                Discard();
                return error;
            }
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int FileReplacer::OpenInPlace(const std::string &target, bool isRegularFile)
{
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open.
    fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    if (fd_ < 0)
        return errno;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    flushToDisk_ = isRegularFile;
    return 0;
}

int WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int FileReplacer::Write(const char *data, std::size_t size)
{
    return fd_ < 0 ? EBADF : WriteAll(fd_, data, size);
}

int FileReplacer::Commit()
{
    if (fd_ < 0)
        return EBADF;
    if (flushToDisk_ && ::fsync(fd_) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    const int fd = fd_;
    fd_ = -1;
    if (const int error = CloseChecked(fd)) {
        Discard();
        return error;
    }
    if (tempPath_.empty())
        return 0;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    tempPath_.clear();
    FlushFolder(FolderOf(targetPath_));
    return 0;
}

void FileReplacer::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace tarvil
