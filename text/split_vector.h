#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "growable_array.h"

namespace tarvil {

// A sequence held in one array with a gap at the place of the last edit, so
// that edits at or near one place cost about their own size, however long
// the sequence is: the gap moves to an edit by the distance between them.
template <typename T>
class SplitVector {
public:
    std::size_t Size() const noexcept { return items_.size() - GapLength(); }

    T operator[](std::size_t at) const noexcept
    {
        assert(at < Size());
        return items_[at < gapStart_ ? at : at + GapLength()];
    }

    T &operator[](std::size_t at) noexcept
    {
        assert(at < Size());
        return items_[at < gapStart_ ? at : at + GapLength()];
    }

    void Insert(std::size_t at, const T *values, std::size_t count)
    {
        assert(at <= Size());
        if (count == 0)
            return;
        MakeRoom(count);
        MoveGapTo(at);
        std::copy(values, values + count, items_.begin() + gapStart_);
        gapStart_ += count;
    }

    void Insert(std::size_t at, T value) { Insert(at, &value, 1); }

    void Erase(std::size_t at, std::size_t count)
    {
        assert(at + count <= Size());
        if (count == 0)
            return;
        MoveGapTo(at);
        gapEnd_ += count;
    }

    // Copies `count` items from `at` on into `out`.
    void CopyTo(std::size_t at, std::size_t count, T *out) const
    {
        assert(at + count <= Size());
        const std::size_t before = at < gapStart_ ? std::min(count, gapStart_ - at) : 0;
        std::copy_n(items_.begin() + at, before, out);
        const std::size_t after = at + before + GapLength();
        std::copy_n(items_.begin() + after, count - before, out + before);
    }

    // Replaces everything; the gap starts at the end.
    void Assign(GrowableArray<T> items) noexcept
    {
        items_ = std::move(items);
        gapStart_ = gapEnd_ = items_.size();
    }

    // The items from `at` on that lie together before the gap or after it: a
    // pointer to the first and how many follow it without a break.
    std::pair<const T *, std::size_t> RunAt(std::size_t at) const noexcept
    {
        assert(at < Size());
        if (at < gapStart_)
            return {items_.data() + at, gapStart_ - at};
        return {items_.data() + at + GapLength(), items_.size() - at - GapLength()};
    }

    // All the items in one array, without copying them; leaves this empty.
    GrowableArray<T> Take() noexcept
    {
        MoveGapTo(Size());
        items_.ShrinkTo(gapStart_);
        gapStart_ = gapEnd_ = 0;
        return std::exchange(items_, GrowableArray<T>());
    }

    // Moves the gap to the end, so that all the items lie together.
    const T *Contiguous()
    {
        MoveGapTo(Size());
        return items_.data();
    }

private:
    std::size_t GapLength() const noexcept { return gapEnd_ - gapStart_; }

    void MoveGapTo(std::size_t at)
    {
        if (at < gapStart_) {
            std::move_backward(items_.begin() + at,
                               items_.begin() + gapStart_,
                               items_.begin() + gapEnd_);
            gapEnd_ -= gapStart_ - at;
            gapStart_ = at;
        } else if (at > gapStart_) {
            const std::size_t distance = at - gapStart_;
            std::move(items_.begin() + gapEnd_,
                      items_.begin() + (gapEnd_ + distance),
                      items_.begin() + gapStart_);
            gapStart_ += distance;
            gapEnd_ += distance;
        }
    }

    // Grows the gap to hold at least `count` more items, by half the size
    // up to a most: the items after the gap move by the growth, so a small
    // growth keeps a keystroke in a long text quick, and the array itself
    // grows in place (see GrowableArray), so appending stays cheap.
    void MakeRoom(std::size_t count)
    {
        if (GapLength() >= count)
            return;
        constexpr std::size_t kLargestGrowth = (256 * 1024) / sizeof(T);
        // The 16: a gap in a small array still takes a few more items.
        const std::size_t growth = std::max(count - GapLength(), std::min(items_.size() / 2, kLargestGrowth) + 16);
        const std::size_t tail = items_.size() - gapEnd_;
        items_.resize(items_.size() + growth);
        std::move_backward(items_.begin() + gapEnd_, items_.begin() + gapEnd_ + tail, items_.end());
        gapEnd_ += growth;
    }

    GrowableArray<T> items_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
};

} // namespace tarvil
