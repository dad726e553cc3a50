#pragma once

#include <cstddef>
#include <string>

namespace tarvil {

// Writes all `size` bytes to `fd`, going on after short writes and
// interruptions; returns 0 or the errno of the failure.
[[nodiscard]] int WriteAll(int fd, const char *data, std::size_t size);

// Writes a file so that the user's old file survives any failure.
//
// An existing regular file (or a new one) is written to a temporary file in
// the same folder, flushed to disk and only then renamed over the target, so
// a full disk or a broken write leaves the old file exactly as it was. The
// target keeps its permission bits, and a symbolic link keeps pointing to the
// file it names, which is the file replaced. A file with more than one hard
// link and anything that is not a regular file (a device, a FIFO) is written
// in place, since a rename would cut it off from its other names.
//
// Every step returns 0 on success or the errno of the failure.
class FileReplacer {
public:
    explicit FileReplacer(std::string path);
    ~FileReplacer();
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Opens the target for writing. A file that exists but may not be written
    // (no write bit at all counts as read-only, also for root) is refused with EACCES.
    [[nodiscard]] int Open();

    // Writes all `size` bytes; a short write is retried until it fails.
    [[nodiscard]] int Write(const char *data, std::size_t size);

    // Flushes, closes and puts the new file in place. Until it succeeds, the
    // old file is untouched (for a temporary file) and a destroyed replacer
    // removes its temporary file.
    [[nodiscard]] int Commit();

    bool WritesInPlace() const { return tempPath_.empty(); }

private:
    int OpenTemporary(const std::string &target, int mode);
    int OpenInPlace(const std::string &target, bool isRegularFile);
    void Discard();

    std::string path_;
    std::string targetPath_; // path_ with symbolic links followed
    std::string tempPath_;   // empty when writing in place
    int fd_ = -1;
    bool flushToDisk_ = true;
};

} // namespace tarvil
