#include "temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <unistd.h>

namespace tarvil {

namespace {

constexpr int kNameAttempts = 100;
constexpr int kNewFileFlags = O_RDWR | O_CLOEXEC;

bool LacksUnnamedFiles(int error)
{
    // EISDIR: a kernel from before O_TMPFILE; EOPNOTSUPP: a file system without it.
    return error == EOPNOTSUPP || error == EISDIR;
}

// Link() names an unnamed file through its descriptor's entry in /proc.
bool CanLinkUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

std::string DescriptorEntry(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The two dots and the random part that a temporary's name adds to the
// name it is made for.
constexpr std::size_t kRandomLength = 8;
constexpr std::size_t kAddedLength = 2 + kRandomLength;

// As much of the start of `name` as `room` bytes hold, never cutting a UTF-8
// character in two, so that a temporary for the longest name fits too.
std::string FittingPart(const std::string &name, std::size_t room)
{
    if (name.size() <= room)
        return name;
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

// What the names of temporaries for `name` in the open folder start with:
// ".NAME.", NAME cut short where the whole name would be too long for it.
std::string StemFor(int folder, const std::string &name, const char *suffix)
{
    const long longestName = ::fpathconf(folder, _PC_NAME_MAX);
    const std::size_t longest = longestName > 0 ? static_cast<std::size_t>(longestName) : NAME_MAX;
    return "." + FittingPart(name, longest - kAddedLength - std::strlen(suffix)) + ".";
}

} // namespace

int TemporaryFile::Create(const std::string &folder, const std::string &name, const char *suffix, Kind kind,
                          mode_t mode)
{
    Discard();
    suffix_ = suffix;
    if (const int error = OpenFolder(folder))
        return error;
    stem_ = StemFor(folder_.Get(), name, suffix);
    // Without /proc (a chroot, a sandbox) an unnamed file could never get its name.
    if (kind == Kind::kNamed || (kind == Kind::kLinkable && !CanLinkUnnamedFiles()))
        return CreateNamed(mode);

    fd_.Reset(::openat(folder_.Get(), ".", O_TMPFILE | kNewFileFlags, mode));
    if (fd_.IsOpen())
        return 0;
    const int error = errno;
    if (!LacksUnnamedFiles(error))
        return error;
    if (const int named = CreateNamed(mode))
        return named;
    if (kind == Kind::kUnnamed) {
        const InterruptsHeld held;
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
        cleanup_.Disarm();
        name_.clear();
    }
    return 0;
}

std::vector<std::string> TemporaryFile::NamesMadeFor(const std::string &folder, const std::string &name,
                                                    const char *suffix)
{
    std::vector<std::string> found;
    DIR *listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return found;
    const std::string stem = StemFor(::dirfd(listing), name, suffix);
    const std::string_view end(suffix);
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view candidate(entry->d_name);
        if (candidate.size() != stem.size() + kRandomLength + end.size() || !candidate.starts_with(stem) ||
            !candidate.ends_with(end))
            continue;
        const std::string_view random = candidate.substr(stem.size(), kRandomLength);
        const auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); };
        if (std::all_of(random.begin(), random.end(), isDigit))
            found.emplace_back(candidate);
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

int TemporaryFile::OpenFolder(const std::string &folder)
{
    folderPath_ = folder;
    folder_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folderReadable_ = folder_.IsOpen();
    if (folderReadable_ || errno != EACCES)
        return folderReadable_ ? 0 : errno;
    // A folder we may write in but not list is still a place for files.
    folder_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder_.IsOpen() ? 0 : errno;
}

std::string TemporaryFile::FreshName() const
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
    std::string random(kRandomLength, '0');
    for (char &c : random)
        c = kDigits[pick(generator)];
    return stem_ + random + suffix_;
}

template <typename Take>
int TemporaryFile::TakeFreshName(Take take)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = FreshName();
        const InterruptsHeld held;
        if (take(name.c_str())) {
            name_ = std::move(name);
            cleanup_.Arm(Path());
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int TemporaryFile::CreateNamed(mode_t mode)
{
    return TakeFreshName([&](const char *name) {
        fd_.Reset(::openat(folder_.Get(), name, O_CREAT | O_EXCL | O_NOFOLLOW | kNewFileFlags, mode));
        return fd_.IsOpen();
    });
}

std::string TemporaryFile::Path() const
{
    if (name_.empty())
        return {};
    return folderPath_ == "/" ? "/" + name_ : folderPath_ + "/" + name_;
}

int TemporaryFile::Link()
{
    if (!name_.empty())
        return 0;
    const std::string self = DescriptorEntry(fd_.Get());
    return TakeFreshName([&](const char *name) {
        return ::linkat(AT_FDCWD, self.c_str(), folder_.Get(), name, AT_SYMLINK_FOLLOW) == 0;
    });
}

int TemporaryFile::LinkAs(const std::string &name)
{
    const InterruptsHeld held;
    if (name_.empty()) {
        const std::string self = DescriptorEntry(fd_.Get());
        if (::linkat(AT_FDCWD, self.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return errno;
    } else if (::renameat2(folder_.Get(), name_.c_str(), folder_.Get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL: a file system that cannot rename without replacing; the
        // name was free when the file was opened.
        if (errno != EINVAL || ::renameat(folder_.Get(), name_.c_str(), folder_.Get(), name.c_str()) != 0)
            return errno;
    }
    cleanup_.Disarm();
    name_.clear();
    return 0;
}

int TemporaryFile::Reopen()
{
    if (name_.empty())
        return EBADF;
    fd_.Reset(::openat(folder_.Get(), name_.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    return fd_.IsOpen() ? 0 : errno;
}

int TemporaryFile::RenameTo(const std::string &name)
{
    const InterruptsHeld held;
    if (::renameat(folder_.Get(), name_.c_str(), folder_.Get(), name.c_str()) != 0)
        return errno;
    cleanup_.Disarm();
    name_.clear();
    return 0;
}

int TemporaryFile::FlushFolder() const
{
    if (!folderReadable_)
        return 0;
    // EINVAL: the file system keeps folders in order without being asked.
    return ::fsync(folder_.Get()) == 0 || errno == EINVAL ? 0 : errno;
}

std::string TemporaryFile::Keep()
{
    std::string path = Path();
    cleanup_.Disarm();
    name_.clear();
    fd_.Reset();
    return path;
}

void TemporaryFile::Discard()
{
    if (!name_.empty()) {
        const InterruptsHeld held;
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
        cleanup_.Disarm();
        name_.clear();
    }
    fd_.Reset();
}

} // namespace tarvil
