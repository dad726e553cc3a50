/*
 * Gives the fuzz targets a check that aborts the process and a file held in memory, written
 * through its descriptor and opened again by path. The check does not depend on NDEBUG, so calls
 * with needed side effects may stand inside it.
 */
#pragma once

#include "line_break_rule.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

// Stops the fuzz target on a broken rule; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

namespace fuzz {

using rules::NormalisedLineBreaks;

// A file in memory, with a name that the loader can open.
class MemoryFile {
public:
    MemoryFile()
        : fd_(memfd_create("tarvil-fuzz", MFD_CLOEXEC))
        , path_("/proc/self/fd/" + std::to_string(fd_))
    {
        FUZZ_CHECK(fd_ >= 0);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Bytes past the written range stay, so a shorter text needs Resize as well to drop the old
    // end.
    void Write(std::string_view bytes, std::size_t at)
    {
        // A short write breaks the rule too, not just -1.
        FUZZ_CHECK(pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(bytes.size()));
    }
    void Resize(std::size_t size) { FUZZ_CHECK(ftruncate(fd_, static_cast<off_t>(size)) == 0); }

    const std::string &Path() const { return path_; }

private:
    // Must stay declared before path_, whose initialiser reads it: descriptor 5 gives
    // /proc/self/fd/5.
    int fd_;
    std::string path_;
};

} // namespace fuzz
