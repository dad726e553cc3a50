#pragma once

#include "interrupt_guard.h"
#include "unique_fd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvil {

// A file of our own in a given folder, open for reading and writing and
// private (mode 0600) from its first instant; closed and removed again unless
// it was renamed or kept.
class TemporaryFile {
public:
    enum class Kind {
        // Never has a name: O_TMPFILE, or a fresh name removed at once where
        // the file system has no O_TMPFILE.
        kUnnamed,
        // Nameless until Link() names it, so nothing is left behind whatever
        // ends the process before; where the file system has no O_TMPFILE,
        // or /proc is not mounted, a fresh name from the start that an
        // interrupt removes.
        kLinkable,
        // A fresh name from the start that an interrupt removes.
        kNamed,
    };

    TemporaryFile() = default;
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Names look like ".NAME.x8k2m0qa" + suffix, NAME cut short where the
    // whole would be too long for the folder. `mode` is narrowed by the umask.
    [[nodiscard]] int Create(const std::string &folder, const std::string &name, const char *suffix, Kind kind,
                             mode_t mode = 0600);

    // The names in `folder` that Create() could have given for `name` and
    // `suffix`: such files left behind by a process that was killed.
    static std::vector<std::string> NamesMadeFor(const std::string &folder, const std::string &name,
                                                 const char *suffix);

    int Fd() const { return fd_.Get(); }
    const std::string &Folder() const { return folderPath_; }
    // The file's name in its folder while it has one.
    std::string Path() const;

    // Gives a kLinkable file its fresh name, which an interrupt removes.
    [[nodiscard]] int Link();
    // Gives the file `name` in its folder, unless a file has that name
    // (EEXIST); from then on it is no longer ours to remove.
    [[nodiscard]] int LinkAs(const std::string &name);
    // Renames it to `name` in the same folder, over any file of that name;
    // from then on it is no longer ours to remove.
    [[nodiscard]] int RenameTo(const std::string &name);
    // Closes the file, returning the error close() reported.
    [[nodiscard]] int CloseFile() { return fd_.Close(); }
    // Opens the named file again after CloseFile(), for reading and writing.
    [[nodiscard]] int Reopen();
    // fsync() of the folder, so that a new name in it lasts. Skipped where the
    // folder may not be read (it cannot be opened for fsync then).
    [[nodiscard]] int FlushFolder() const;
    // From now on an interrupt leaves the file where it is.
    void KeepOnInterrupt() { cleanup_.Disarm(); }
    // Leaves the file where it is for good and returns its path.
    std::string Keep();
    // Closes the file and removes its name.
    void Discard();

private:
    int OpenFolder(const std::string &folder);
    int CreateNamed(mode_t mode);
    std::string FreshName() const;
    // Tries fresh names until `take(name)` succeeds or fails otherwise than
    // by the name being taken; a taken name is armed for cleanup.
    template <typename Take>
    int TakeFreshName(Take take);

    UniqueFd folder_;
    bool folderReadable_ = false;
    UniqueFd fd_;
    std::string folderPath_;
    std::string stem_;
    std::string suffix_;
    std::string name_; // empty while the file has no name
    RemovedOnInterrupt cleanup_;
};

} // namespace tarvil
