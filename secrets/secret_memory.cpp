/*
 * Gives secrets whole pages of their own; allocating and freeing round the size through the same
 * WholePages, so a block must be freed with the size it was asked with.
 */
#include "secret_memory.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace tarvil {

namespace {

std::size_t WholePages(std::size_t size)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size > static_cast<std::size_t>(-1) - page)
        throw std::bad_alloc();
    // With 4096-byte pages, 5000 bytes become 8192.
    return (size + page - 1) / page * page;
}

} // namespace

void *AllocateSecret(std::size_t size)
{
    // mmap refuses a length of zero; FreeSecret makes the same change, so both lengths agree.
    if (size == 0)
        size = 1;
    const std::size_t length = WholePages(size);
    void *memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(memory, length, MADV_DONTDUMP);
    ::mlock(memory, length);
    return memory;
}

void FreeSecret(void *memory, std::size_t size) noexcept
{
    if (memory == nullptr)
        return;
    if (size == 0)
        size = 1;
    const std::size_t length = WholePages(size);
    Wipe(memory, length);
    ::munlock(memory, length);
    ::munmap(memory, length);
}

void Wipe(void *memory, std::size_t size) noexcept
{
    ::explicit_bzero(memory, size);
}

void Wipe(std::string &text) noexcept
{
    // Growing just to the capacity cannot reallocate, so no unwiped copy is left behind.
    text.resize(text.capacity());
    Wipe(text.data(), text.size());
    text.clear();
}

} // namespace tarvil
