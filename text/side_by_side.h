#pragma once

#include <cstddef>
#include <future>
#include <utility>

namespace tarvil {

// Below this many bytes a pass over a text is not worth a second thread,
// which costs some tens of microseconds to start.
inline constexpr std::size_t kSideBySideBytes = std::size_t{1} << 20;

// Where a pass over `size` bytes is cut in two to run side by side: the
// middle, or 0 (all of it on one side) for a text too small for that.
inline std::size_t SideBySideCut(std::size_t size) noexcept
{
    return size >= kSideBySideBytes ? size / 2 : 0;
}

// Runs `first` on a thread of its own while this thread runs `second`,
// returning once both have; what either throws comes out here. A load waits
// for passes over tens of megabytes, with the other core idle. Without
// `apart`, both run here, one after the other.
template <typename First, typename Second>
void RunSideBySide(bool apart, First &&first, Second &&second)
{
    if (!apart) {
        first();
        second();
        return;
    }
    auto other = std::async(std::launch::async, std::forward<First>(first));
    second();
    other.get();
}

} // namespace tarvil
