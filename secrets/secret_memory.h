#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// Memory for a key: its own pages, locked in memory where the memory lock
// limit allows (so it never goes to swap), left out of core dumps, and wiped
// before it is given back. A failure to lock is ignored.
void *AllocateSecret(std::size_t size);
void FreeSecret(void *memory, std::size_t size) noexcept;

// Zeroes memory in a way the compiler may not leave out.
void Wipe(void *memory, std::size_t size) noexcept;
// Zeroes a string's whole buffer, also past its end, where a longer text may
// have been before.
void Wipe(std::string &text) noexcept;

template <typename T>
struct SecretAllocator {
    using value_type = T;

    SecretAllocator() = default;
    template <typename U>
    SecretAllocator(const SecretAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(AllocateSecret(count * sizeof(T)));
    }
    void deallocate(T *memory, std::size_t count) noexcept { FreeSecret(memory, count * sizeof(T)); }

    friend bool operator==(const SecretAllocator &, const SecretAllocator &) { return true; }
};

// Key bytes. A vector, not a string: a short string keeps its bytes inside
// the string object itself, where no allocator can lock or wipe them.
using SecretBytes = std::vector<char, SecretAllocator<char>>;

inline SecretBytes ToSecretBytes(std::string_view bytes)
{
    return SecretBytes(bytes.begin(), bytes.end());
}

inline std::string_view View(const SecretBytes &bytes)
{
    return {bytes.data(), bytes.size()};
}

} // namespace tarvil
