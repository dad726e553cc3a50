#pragma once

#include "interrupt_guard.h"
#include "temporary_file.h"
#include "unique_fd.h"

#include <cstddef>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace tarvil {

// Writes all `size` bytes to `fd`, going on after short writes and
// interruptions; returns 0 or the errno of the failure.
[[nodiscard]] int WriteAll(int fd, const char *data, std::size_t size);

// FileReplacer's own error, beside the errno values: another program replaced
// the target, or made it, while it was being opened or written, and nothing
// was written.
inline constexpr int kTargetChanged = -1;
// And: another writer held the target's lock for longer than we wait.
inline constexpr int kTargetLocked = -2;

// What an error of FileReplacer means for writing `path`, as a message says
// it: the system's text, or words of our own where that would mislead (a
// FIFO that no program reads, a socket, a target changed while opened).
std::string ReplaceErrorText(int error, const std::string &path);

// What a failed write's message adds when the old file could not be put
// back: where its copy is, the name quoted as the message quotes names.
std::string OldFileKeptText(const std::string &quotedBackup);

// Writes a file so that the user's old file survives any failure, and no one
// else sees the new text before it is in place.
//
// The new text goes into a private temporary file (mode 0600, unnamed where
// the file system allows) beside the target. Once it is complete, the
// temporary gets the old file's owner and group, its access list, extended
// attributes and mode (set-user and set-group bits too), is flushed to disk,
// renamed over the target, and the folder is flushed. A symbolic link keeps
// pointing to the file it names, which is the file written (or made, for a
// link to a missing file).
//
// When a new file could not carry what the old one carries (other hard links,
// a folder we may not create files in, an owner or group we may not give,
// an access list or attribute we may not set), the old file is overwritten
// in place, but only once the whole new text is complete in a temporary file
// elsewhere and a copy of the old file is made, with the space reserved
// first; if the overwrite fails, the copy is written back. So is a file that
// cannot be renamed over since another is mounted on it. Anything that is
// not a regular file (a device, a FIFO) is written as it is.
//
// While a replacer lives, an interrupt removes its temporary files before
// the process ends (see InterruptGuard), and a file size limit fails a write
// instead of killing the process. Writers of the same file take turns: the
// target's lock (flock) is held from the in-place write or the rename to the
// end. Every step returns 0, an errno, kTargetChanged or kTargetLocked.
class FileReplacer {
public:
    enum class Method { kNone, kReplace, kInPlace, kStream };

    explicit FileReplacer(std::string path);
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Prepares to write. A file that exists but may not be written (no write
    // bit at all counts as read-only, also for root) is refused with EACCES,
    // and so is a regular file that we may write but not read, since no copy
    // of it could be kept.
    [[nodiscard]] int Open();

    // Writes all `size` bytes; the target is untouched until Commit().
    [[nodiscard]] int Write(const char *data, std::size_t size);

    // Puts the new text in place. On failure the old file is as it was, or,
    // if even the copy could not be written back, KeptBackup() names it.
    [[nodiscard]] int Commit();

    // How the text reaches the target; known once Open() succeeded, and may
    // turn to kInPlace during Commit(). For tests, which check the way taken.
    Method GetMethod() const { return method_; }
    const std::string &KeptBackup() const { return keptBackup_; }
    // Copies of the old file that an earlier writer, killed while it wrote in
    // place, left beside it, as paths; looked for during Commit() once the
    // file's lock is held, so none is the copy of a writer at work.
    const std::vector<std::string> &LeftBackups() const { return leftBackups_; }

private:
    int OpenExisting(const struct stat &info);
    int OpenNew();
    int OpenInPlace();
    int OpenStream();
    int CommitReplace();
    int CommitNew();
    int ReopenForWriting();
    int CommitInPlace();
    int CommitInPlaceInstead();
    int LockAndLookForLeftBackups();
    std::string FarBackupSuffix() const;
    int GiveNewFileMode();
    int OverwriteOrRestore(int backup, off_t newSize, off_t oldSize, bool &restored);
    int MakeBackup(TemporaryFile &backup, off_t size);
    int FillBackup(TemporaryFile &backup, off_t size);
    int Finish(int error);

    InterruptGuard guard_;
    std::string path_;
    std::string target_; // path_ with symbolic links followed
    bool throughProc_ = false;
    Method method_ = Method::kNone;
    bool newFile_ = false;
    UniqueFd old_; // the existing file: read-only to carry from, read-write in place
    struct stat oldInfo_ {};
    TemporaryFile temp_; // the new file, or the new text to copy in place
    UniqueFd stream_;
    std::string keptBackup_;
    std::vector<std::string> leftBackups_;
};

} // namespace tarvil
