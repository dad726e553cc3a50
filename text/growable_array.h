#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarvil {

// An array of plain items that grows without copying them where it can. A
// large one reserves twice its size of address space: pages are only
// taken as items reach them, so the reserve costs no memory, and growing a
// text of tens of megabytes costs about the growth, not the text. New items
// are left unset.
template <typename T>
class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowableArray() = default;
    explicit GrowableArray(std::size_t size) { resize(size); }
    GrowableArray(const T *items, std::size_t size)
    {
        resize(size);
        if (size != 0)
            std::memcpy(data_, items, size * sizeof(T));
    }
    GrowableArray(const GrowableArray &other) : GrowableArray(other.data_, other.size_) {}
    GrowableArray(GrowableArray &&other) noexcept
        : data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
        , capacity_(std::exchange(other.capacity_, 0))
        , mapped_(std::exchange(other.mapped_, false))
    {
    }
    GrowableArray &operator=(GrowableArray other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
        return *this;
    }
    ~GrowableArray() { Free(); }

    std::size_t size() const noexcept { return size_; }
    // Items that fit before the array must move.
    std::size_t capacity() const noexcept { return capacity_; }
    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }
    T &operator[](std::size_t at) noexcept { return data_[at]; }
    const T &operator[](std::size_t at) const noexcept { return data_[at]; }

    // Keeps the first items, up to the new size.
    void resize(std::size_t size)
    {
        if (mapped_ && size <= capacity_) {
            size_ = size;
            return;
        }
        if (IsLarge(size)) {
            const std::size_t capacity = 2 * size;
            T *grown = Map(capacity);
            if (size_ != 0)
                std::memcpy(grown, data_, size_ * sizeof(T));
            Free();
            data_ = grown;
            capacity_ = capacity;
            mapped_ = true;
        } else {
            data_ = Reallocate(size);
            capacity_ = size;
        }
        size_ = size;
    }

    // Makes room for `size` items in all, so that growing up to it moves
    // none of them.
    void reserve(std::size_t size)
    {
        if (size <= capacity_)
            return;
        const std::size_t count = size_;
        resize(size);
        size_ = count;
    }

    // Appends `count` items. The room grows by at least half again, so
    // that appending piece by piece costs about the items appended.
    void append(const T *items, std::size_t count)
    {
        if (count != 0)
            std::memcpy(AppendUnset(count), items, count * sizeof(T));
    }

    // Appends `count` unset items, growing as append does, for the caller
    // to write; returns the first of them.
    T *AppendUnset(std::size_t count)
    {
        if (size_ + count > capacity_)
            reserve(std::max(size_ + count, capacity_ + capacity_ / 2));
        size_ += count;
        return data_ + size_ - count;
    }

    // Keeps the first `size` items, and the memory of the rest.
    void ShrinkTo(std::size_t size) noexcept { size_ = std::min(size, size_); }

    // Gives the system back the whole pages past the items, which may have
    // been put in ahead of them (a load does so, for as many bytes as its
    // file held); they read as zeros if the items reach them again.
    void ReleaseSpare() noexcept
    {
#ifdef __linux__
        if (!mapped_)
            return;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data_ + size_) + page - 1) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(data_ + capacity_);
        if (from < end)
            madvise(reinterpret_cast<void *>(from), end - from, MADV_DONTNEED);
#endif
    }

private:
    // Below this, the allocator's own blocks serve well enough.
    static constexpr std::size_t kSmallestMappedBytes = 1 << 20;

    static bool IsLarge(std::size_t size) noexcept
    {
#ifdef __linux__
        return size * sizeof(T) >= kSmallestMappedBytes;
#else
        (void)size;
        return false;
#endif
    }

    static T *Map(std::size_t capacity)
    {
#ifdef __linux__
        void *memory = mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        // Small pages, even where the system would give large ones: under a
        // hypervisor that takes back free memory in 2 MiB blocks (virtio
        // free page reporting), a large page free for a few seconds comes
        // back through the host, zeroed at a tenth of the speed, and a
        // 60 MB load took 100 to 250 ms by chance. Small pages come from
        // the pieces the host leaves alone, always at the same cost.
        madvise(memory, capacity * sizeof(T), MADV_NOHUGEPAGE);
        return static_cast<T *>(memory);
#else
        (void)capacity;
        return nullptr;
#endif
    }

    // A block of the allocator's for a small array, grown in place where it can.
    T *Reallocate(std::size_t size)
    {
        if (size == 0) {
            std::free(data_);
            return nullptr;
        }
        void *memory = std::realloc(data_, size * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(memory);
    }

    void Free() noexcept
    {
#ifdef __linux__
        if (mapped_) {
            if (data_ != nullptr)
                munmap(data_, capacity_ * sizeof(T));
            return;
        }
#endif
        std::free(data_);
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0; // items that fit before the array must move
    bool mapped_ = false;
};

} // namespace tarvil
