#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tarvil {

// Owns a file descriptor and closes it exactly once, however its owner ends.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    {
    }
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept
        : fd_(other.Release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    // Closes now and returns 0 or the errno of close(): some file systems
    // report a failed write only there. The descriptor is gone either way.
    int Close()
    {
        if (fd_ < 0)
            return 0;
        return ::close(Release()) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

} // namespace tarvil
