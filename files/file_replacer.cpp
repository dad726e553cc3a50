#include "file_replacer.h"

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvil {

namespace {

constexpr const char *kTemporarySuffix = ".tmp";
constexpr const char *kBackupSuffix = ".bak";
constexpr mode_t kNewFileMode = 0666; // narrowed by the umask or a default ACL
constexpr int kMostLinksFollowed = 40;
constexpr std::size_t kCopyPieceSize = std::size_t{1} << 20;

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

std::string TemporaryFolder()
{
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int ErrnoOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

bool IsOnProc(const std::string &folder)
{
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

int ReadLink(const std::string &path, std::string &contents)
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return errno;
    if (static_cast<std::size_t>(length) == buffer.size())
        return ENAMETOOLONG;
    contents.assign(buffer.data(), static_cast<std::size_t>(length));
    return 0;
}

// Follows symbolic links one at a time, so that a link to a missing file names
// where to make it. The links under /proc (/dev/stdout, /dev/fd/N) name open
// files rather than paths; they are kept, to be opened as they are.
int ResolveLinks(const std::string &path, std::string &target, bool &throughProc)
{
    target = path;
    throughProc = false;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (IsOnProc(FolderOf(target))) {
            throughProc = true;
            return 0;
        }
        std::string contents;
        if (const int error = ReadLink(target, contents))
            return error;
        target = contents.starts_with('/') ? contents : FolderOf(target) + "/" + contents;
    }
    return ELOOP;
}

bool IsSameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool IsSameFile(int fd, const struct stat &info)
{
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && IsSameFile(opened, info);
}

// Opens an existing file with O_CREAT, as a shell's redirection does, so that
// the kernel's fs.protected_regular and fs.protected_fifos apply: another
// user's file or FIFO in a shared sticky folder is refused to us as to the
// shell. Should the file have gone just before, the empty file that this
// made in its place is removed again.
int OpenAsTheShellWould(const std::string &path, int flags, UniqueFd &fd)
{
    fd.Reset(::open(path.c_str(), flags | O_CREAT | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.IsOpen())
        return errno;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0)
        return errno;
    const bool madeHere = S_ISREG(opened.st_mode) && (opened.st_mode & 07777) == 0 && opened.st_size == 0 &&
                          opened.st_uid == ::geteuid();
    if (!madeHere)
        return 0;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && IsSameFile(named, opened))
        ::unlink(path.c_str());
    fd.Reset();
    return kTargetChanged;
}

// Names in an append-only folder (chattr +a) can be added but never removed
// nor renamed over, so no temporary may be named there.
bool IsAppendOnlyFolder(const std::string &folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd.IsOpen() && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Read-only as a user sees it: no write bit at all, or no right to write for us.
int CheckWritable(const std::string &path, const struct stat &info)
{
    if ((info.st_mode & 0222) == 0)
        return EACCES;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The access list (with the permission bits), the extended attributes, and
// last the mode, since a change of owner or access list may clear the
// set-user and set-group bits.
int CarryMetadata(const std::string &source, int from, const struct stat &info, int to)
{
    errno = 0;
    if (::perm_copy_fd(source.c_str(), from, source.c_str(), to, nullptr) != 0)
        return ErrnoOr(EPERM);
    errno = 0;
    if (::attr_copy_fd(source.c_str(), from, source.c_str(), to, nullptr, nullptr) != 0)
        return ErrnoOr(EPERM);
    return ::fchmod(to, info.st_mode & 07777) == 0 ? 0 : errno;
}

// Copies the first `count` bytes of `from` over the start of `to`; `copied`
// tells how many reached `to`, also when it fails.
int CopyPrefix(int from, int to, off_t count, off_t &copied)
{
    std::vector<char> piece(kCopyPieceSize);
    copied = 0;
    while (copied < count) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(count - copied, static_cast<off_t>(piece.size())));
        const ssize_t got = ::pread(from, piece.data(), want, copied);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO; // the source ended early
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t put = ::pwrite(to, piece.data() + done, static_cast<std::size_t>(got) - done, copied);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : ENOSPC;
            done += static_cast<std::size_t>(put);
            copied += put;
        }
    }
    return 0;
}

int SetSizeAndFlush(int fd, off_t size)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if (info.st_size != size && ::ftruncate(fd, size) != 0)
        return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int SizeOf(int fd, off_t &size)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    size = info.st_size;
    return 0;
}

// Claims the blocks the new text needs before any byte is overwritten, so a
// full disk fails here. File systems without fallocate() are written anyway.
int ReserveSpace(int fd, off_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// How long a writer waits for another writer of the same file to finish.
constexpr int kLockAttempts = 500;
constexpr useconds_t kLockPause = 20'000; // ten seconds in all

// Takes the file's lock for writing, which every other writer takes too, so
// that two writing one file at once never mix their texts. Where the file
// system has no such locks, goes on without.
int LockForWriting(int fd)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return 0;
        if (attempt == kLockAttempts)
            return kTargetLocked;
        ::usleep(kLockPause);
    }
}

} // namespace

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

FileReplacer::FileReplacer(std::string path)
    : path_(std::move(path))
{
}

std::string ReplaceErrorText(int error, const std::string &path)
{
    if (error == kTargetChanged)
        return "Changed by another program while it was being written";
    if (error == kTargetLocked)
        return "Another program goes on writing it";
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0) {
        // What open() says of both, "No such device or address", fits neither.
        if (S_ISFIFO(info.st_mode))
            return "A FIFO that no program is reading";
        if (S_ISSOCK(info.st_mode))
            return "A socket, which cannot be written as a file";
    }
    return std::strerror(error);
}

std::string OldFileKeptText(const std::string &quotedBackup)
{
    return "the old file could not be put back; its copy is " + quotedBackup;
}

int FileReplacer::Open()
{
    // The kernel follows the links, by its own rules: with fs.protected_symlinks
    // on, a link that another user planted in a shared folder such as /tmp is
    // refused to us as it is to the shell. The walk below only names the file
    // the kernel found (or the place a dangling link points to), and must
    // arrive at that very file.
    const UniqueFd followed(::open(path_.c_str(), O_PATH | O_CLOEXEC));
    if (!followed.IsOpen() && errno != ENOENT)
        return errno;
    if (const int error = ResolveLinks(path_, target_, throughProc_))
        return error;
    struct stat info {};
    const bool found = ::stat(target_.c_str(), &info) == 0;
    if (!found && errno != ENOENT)
        return errno;
    if (found != followed.IsOpen() || (found && !IsSameFile(followed.Get(), info)))
        return kTargetChanged;
    if (!found)
        return OpenNew();
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return OpenStream();
    return OpenExisting(info);
}

int FileReplacer::OpenExisting(const struct stat &info)
{
    if (const int error = CheckWritable(target_, info))
        return error;
    // O_NONBLOCK: should a FIFO have taken the file's place, it must not hold us up.
    if (const int error = OpenAsTheShellWould(target_, O_RDONLY | O_NONBLOCK, old_))
        return error;
    if (::fstat(old_.Get(), &oldInfo_) != 0)
        return errno;
    if (!IsSameFile(oldInfo_, info))
        return kTargetChanged;
    if (oldInfo_.st_nlink > 1 || throughProc_ || IsAppendOnlyFolder(FolderOf(target_)))
        return OpenInPlace();

    const int error = temp_.Create(FolderOf(target_), NameOf(target_), kTemporarySuffix,
                                   TemporaryFile::Kind::kLinkable);
    if (error == EACCES || error == EPERM) // a folder we may not create files in
        return OpenInPlace();
    if (error != 0)
        return error;
    if (::fchown(temp_.Fd(), oldInfo_.st_uid, oldInfo_.st_gid) != 0) { // an owner or group we may not give
        temp_.Discard();
        return OpenInPlace();
    }
    method_ = Method::kReplace;
    return 0;
}

int FileReplacer::OpenNew()
{
    if (const int error = temp_.Create(FolderOf(target_), NameOf(target_), kTemporarySuffix,
                                       TemporaryFile::Kind::kLinkable))
        return error;
    newFile_ = true;
    method_ = Method::kReplace;
    return 0;
}

// The new text waits in a private file away from the target, whose disk may
// be full, until it is complete.
int FileReplacer::OpenInPlace()
{
    if (const int error = ReopenForWriting())
        return error;
    const std::string name = NameOf(target_);
    int error = temp_.Create(TemporaryFolder(), name, kTemporarySuffix, TemporaryFile::Kind::kUnnamed);
    if (error != 0)
        error = temp_.Create(FolderOf(target_), name, kTemporarySuffix, TemporaryFile::Kind::kUnnamed);
    if (error != 0)
        return error;
    method_ = Method::kInPlace;
    return 0;
}

int FileReplacer::OpenStream()
{
    if (const int error = OpenAsTheShellWould(target_, O_WRONLY | O_NONBLOCK, stream_))
        return error;
    struct stat info {};
    if (::fstat(stream_.Get(), &info) != 0)
        return errno;
    if (S_ISREG(info.st_mode)) // it became a file since we looked; never write over one unprepared
        return kTargetChanged;
    const int flags = ::fcntl(stream_.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(stream_.Get(), F_SETFL, flags & ~O_NONBLOCK);
    method_ = Method::kStream;
    return 0;
}

int FileReplacer::Write(const char *data, std::size_t size)
{
    const int fd = method_ == Method::kStream ? stream_.Get() : temp_.Fd();
    return fd < 0 ? EBADF : WriteAll(fd, data, size);
}

int FileReplacer::Commit()
{
    switch (method_) {
    case Method::kReplace:
        return Finish(CommitReplace());
    case Method::kInPlace:
        return Finish(CommitInPlace());
    case Method::kStream:
        return Finish(stream_.Close());
    case Method::kNone:
        break;
    }
    return EBADF;
}

int FileReplacer::Finish(int error)
{
    temp_.Discard();
    stream_.Reset();
    old_.Reset();
    return error;
}

int FileReplacer::CommitReplace()
{
    const int carried = newFile_ ? GiveNewFileMode() : CarryMetadata(target_, old_.Get(), oldInfo_, temp_.Fd());
    if (carried != 0) {
        if (newFile_)
            return carried;
        // What the old file carries cannot go with a new one: the complete
        // temporary becomes the text to write in place.
        return CommitInPlaceInstead();
    }
    if (::fsync(temp_.Fd()) != 0)
        return errno;
    if (newFile_)
        return CommitNew();
    // Not while another writes the old file in place.
    if (const int error = LockAndLookForLeftBackups())
        return error;
    if (const int error = temp_.Link())
        return error;
    if (const int error = temp_.CloseFile())
        return error;
    if (const int error = temp_.RenameTo(NameOf(target_))) {
        // A file mounted on the target's name (a bind mount) cannot be
        // renamed over; it is written in place.
        if (error != EBUSY)
            return error;
        if (const int reopened = temp_.Reopen())
            return reopened;
        return CommitInPlaceInstead();
    }
    return temp_.FlushFolder();
}

// The new file takes its name only if no file has taken it since Open().
int FileReplacer::CommitNew()
{
    if (const int error = temp_.LinkAs(NameOf(target_)))
        return error == EEXIST ? kTargetChanged : error;
    if (const int error = temp_.CloseFile())
        return error;
    return temp_.FlushFolder();
}

int FileReplacer::CommitInPlaceInstead()
{
    if (const int error = ReopenForWriting())
        return error;
    method_ = Method::kInPlace;
    return CommitInPlace();
}

// The old file again, for writing in place; it must still be the file that
// was opened first.
int FileReplacer::ReopenForWriting()
{
    UniqueFd target(::open(target_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!target.IsOpen())
        return errno;
    if (!IsSameFile(target.Get(), oldInfo_))
        return kTargetChanged;
    old_ = std::move(target);
    return 0;
}

// A new file gets what any new file in its folder gets: the mode narrowed by
// the umask, or the folder's default access list. An empty unnamed file made
// there the ordinary way shows what that is.
int FileReplacer::GiveNewFileMode()
{
    TemporaryFile probe;
    if (const int error = probe.Create(temp_.Folder(), NameOf(target_), kTemporarySuffix,
                                       TemporaryFile::Kind::kUnnamed, kNewFileMode))
        return error;
    errno = 0;
    if (::perm_copy_fd(target_.c_str(), probe.Fd(), target_.c_str(), temp_.Fd(), nullptr) != 0)
        return ErrnoOr(EPERM);
    return 0;
}

int FileReplacer::LockAndLookForLeftBackups()
{
    if (const int error = LockForWriting(old_.Get()))
        return error;
    leftBackups_.clear();
    const std::string name = NameOf(target_);
    for (const auto &[folder, suffix] : {std::pair{FolderOf(target_), std::string(kBackupSuffix)},
                                         std::pair{TemporaryFolder(), FarBackupSuffix()}}) {
        for (const std::string &left : TemporaryFile::NamesMadeFor(folder, name, suffix.c_str()))
            leftBackups_.push_back(folder == "/" ? "/" + left : folder + "/" + left);
    }
    return 0;
}

// A copy in the temporary folder, away from the file, carries the file's
// device and inode in its name, which an in-place write keeps, so that it is
// told from the copies of other files of the same name.
std::string FileReplacer::FarBackupSuffix() const
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%jx-%jx%s", static_cast<std::uintmax_t>(oldInfo_.st_dev),
                  static_cast<std::uintmax_t>(oldInfo_.st_ino), kBackupSuffix);
    return suffix;
}

int FileReplacer::CommitInPlace()
{
    if (const int error = LockAndLookForLeftBackups())
        return error;
    off_t newSize = 0;
    off_t oldSize = 0;
    if (const int error = SizeOf(temp_.Fd(), newSize))
        return error;
    if (const int error = SizeOf(old_.Get(), oldSize))
        return error;
    // The target's own room first: the copy of the old file can go elsewhere.
    if (const int error = ReserveSpace(old_.Get(), newSize))
        return error;
    TemporaryFile backup;
    if (const int error = MakeBackup(backup, oldSize))
        return error;

    // Until the file is whole again, old or new, and the copy is gone, an
    // interrupt waits; one that reaches another thread leaves the copy.
    const InterruptsHeld held;
    backup.KeepOnInterrupt();
    bool restored = false;
    const int error = OverwriteOrRestore(backup.Fd(), newSize, oldSize, restored);
    if (error != 0 && !restored)
        keptBackup_ = backup.Keep();
    backup.Discard();
    return error;
}

// Writes the new text over the old file; should that fail, writes back the
// part of the copy that was overwritten, and `restored` tells whether it could.
int FileReplacer::OverwriteOrRestore(int backup, off_t newSize, off_t oldSize, bool &restored)
{
    off_t touched = 0;
    int error = CopyPrefix(temp_.Fd(), old_.Get(), newSize, touched);
    if (error == 0) {
        touched = std::max(newSize, oldSize); // a failed truncation may have cut anything past newSize
        error = SetSizeAndFlush(old_.Get(), newSize);
    }
    if (error == 0)
        return 0;
    off_t copied = 0;
    restored = CopyPrefix(backup, old_.Get(), std::min(touched, oldSize), copied) == 0 &&
               SetSizeAndFlush(old_.Get(), oldSize) == 0;
    return error;
}

// The copy goes beside the file, on the same disk, where it survives a
// restart; where there is no room for it there, or no copy could be removed
// from there again, to the temporary folder.
int FileReplacer::MakeBackup(TemporaryFile &backup, off_t size)
{
    const std::string name = NameOf(target_);
    const std::string folder = FolderOf(target_);
    if (!IsAppendOnlyFolder(folder)) {
        int error = backup.Create(folder, name, kBackupSuffix, TemporaryFile::Kind::kNamed);
        if (error == 0)
            error = FillBackup(backup, size);
        if (error == 0)
            return 0;
        backup.Discard();
    }
    const int error = backup.Create(TemporaryFolder(), name, FarBackupSuffix().c_str(), TemporaryFile::Kind::kNamed);
    return error != 0 ? error : FillBackup(backup, size);
}

int FileReplacer::FillBackup(TemporaryFile &backup, off_t size)
{
    off_t copied = 0;
    if (const int error = CopyPrefix(old_.Get(), backup.Fd(), size, copied))
        return error;
    if (::fsync(backup.Fd()) != 0)
        return errno;
    return backup.FlushFolder();
}

} // namespace tarvil
