#pragma once

#include <algorithm>
#include <cstddef>
#include <stop_token>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tarvil {

// Has the kernel put in the pages of fresh memory on a thread of its own, a
// mebibyte at a time from the start, so that the thread that then writes
// there does not stop at every page for it to be found and zeroed: a load
// writes tens of megabytes into fresh pages, and the other core is idle.
// Only pages not yet there are put in; a byte is never written. The memory
// must stay mapped until Stop() or the destructor returns.
class PageWarmer {
public:
    PageWarmer() = default;
    PageWarmer(char *memory, std::size_t bytes)
    {
#ifdef MADV_POPULATE_WRITE
        if (bytes > kStep)
            thread_ = std::jthread([memory, bytes](std::stop_token stop) { Warm(memory, bytes, stop); });
#else
        (void)memory;
        (void)bytes;
#endif
    }

    // Returns once no page is being put in any more.
    void Stop() noexcept
    {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;

#ifdef MADV_POPULATE_WRITE
    // `memory` starts a page. The first step is left to the writer, which is there at once.
    static void Warm(char *memory, std::size_t bytes, const std::stop_token &stop)
    {
        for (std::size_t at = kStep; at < bytes && !stop.stop_requested(); at += kStep) {
            // An older kernel lacks it and says so: the writes then fault as before.
            if (madvise(memory + at, std::min(kStep, bytes - at), MADV_POPULATE_WRITE) != 0)
                return;
        }
    }
#endif

    std::jthread thread_;
};

} // namespace tarvil
