#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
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
// It keeps no further than kAhead past what the writer says it has written,
// so that a text that comes out shorter than its room (UTF-8 made
// Windows-1251) has few pages put in for nothing. Only pages not yet there
// are put in; a byte is never written. The memory must stay mapped until
// Stop() or the destructor returns.
class PageWarmer {
public:
    PageWarmer() = default;
    PageWarmer(char *memory, std::size_t bytes)
    {
#ifdef MADV_POPULATE_WRITE
        if (bytes > kStep) {
            written_ = std::make_unique<std::atomic<std::size_t>>(0);
            thread_ = std::jthread([memory, bytes, written = written_.get()](std::stop_token stop) {
                Warm(memory, bytes, *written, stop);
            });
        }
#else
        (void)memory;
        (void)bytes;
#endif
    }

    PageWarmer(PageWarmer &&) noexcept = default;
    PageWarmer &operator=(PageWarmer &&other) noexcept
    {
        Stop();
        written_ = std::move(other.written_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    // A load that ends early (refused, stopped) leaves the thread waiting
    // for the writer: it is woken to end, as a stop of the thread alone
    // would not.
    ~PageWarmer() { Stop(); }

    // Tells how many bytes from the start the writer has written.
    void Written(std::size_t bytes) noexcept
    {
        if (written_ != nullptr) {
            written_->store(bytes);
            written_->notify_one();
        }
    }

    // Returns once no page is being put in any more.
    void Stop() noexcept
    {
        if (thread_.joinable()) {
            thread_.request_stop();
            Written(std::numeric_limits<std::size_t>::max());
            thread_.join();
        }
    }

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;
    static constexpr std::size_t kAhead = std::size_t{8} << 20;

#ifdef MADV_POPULATE_WRITE
    // `memory` starts a page. The first step is left to the writer, which is
    // there at once, as are the steps it has reached.
    static void Warm(char *memory, std::size_t bytes, std::atomic<std::size_t> &written, const std::stop_token &stop)
    {
        for (std::size_t at = kStep; at < bytes; at += kStep) {
            std::size_t reached = written.load();
            while (reached < at && at - reached >= kAhead && !stop.stop_requested()) {
                written.wait(reached);
                reached = written.load();
            }
            if (stop.stop_requested())
                return;
            at = std::max(at, reached / kStep * kStep);
            if (at >= bytes)
                return;
            // An older kernel lacks it and says so: the writes then fault as before.
            if (madvise(memory + at, std::min(kStep, bytes - at), MADV_POPULATE_WRITE) != 0)
                return;
        }
    }
#endif

    // How far the writer has come, where the thread can wait for it.
    std::unique_ptr<std::atomic<std::size_t>> written_;
    std::jthread thread_;
};

} // namespace tarvil
