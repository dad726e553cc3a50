#pragma once

// The key laid out for the vector engines, and the engines themselves.
// Internal to the cipher library.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvil::detail {

// The widest block a vector engine transforms at once.
constexpr std::size_t kWidestBlock = 64;

// The engines bring the key position back below the period once per this
// many bytes of text, not after every block.
constexpr std::size_t kBytesPerWrap = 256;

// Letters take the key's bytes one after another, so the shifts for the
// letters of one block are a contiguous run of the key. Each run holds the
// key's shifts repeated, already reduced for one alphabet size (and turned
// around for decoding), from key position 0 on for `period` positions plus
// kRunSlack more, so the blocks of kBytesPerWrap bytes starting at any
// position below `period` read their shifts without wrapping. `period` is a
// multiple of the key's length and at least kBytesPerWrap, so one subtraction
// brings the position back below it.
struct KeyRuns {
    const std::uint8_t *latin;   // shifts mod 26
    const std::uint8_t *russian; // shifts mod 32
    std::size_t period;
};

constexpr std::size_t kRunSlack = kBytesPerWrap + kWidestBlock;

// The engines ask the caches for the text and for the place of its result
// this many bytes ahead of the block they transform. A block takes long
// enough that the processor, on its own, would have few lines on their way
// from memory at once, and would wait for each.
constexpr std::size_t kPrefetchDistance = 1024;
constexpr std::size_t kCacheLine = 64;

[[gnu::always_inline]] inline void PrefetchAhead(const char *in, char *out)
{
    for (std::size_t line = 0; line < kBytesPerWrap; line += kCacheLine) {
        __builtin_prefetch(in + kPrefetchDistance + line, 0);
        __builtin_prefetch(out + kPrefetchDistance + line, 1);
    }
}

// Runs an engine's TransformBlock (which transforms `Block` bytes at a key
// position and returns the number of letters among them) over `size` bytes;
// the last few bytes go through a block padded with zeros, which are no letters.
// Each engine passes a function of its own file's anonymous namespace, so each
// instance of this template is private to the file that it is compiled in.
// The runs come by value so that their pointers stay in registers rather than
// being read again after every store to `out`.
template <std::size_t Block, auto TransformBlock>
[[gnu::always_inline]] inline std::size_t TransformInBlocks(const KeyRuns runs, std::size_t position,
                                                            const char *in, char *out, std::size_t size)
{
    static_assert(kBytesPerWrap % Block == 0);
    const auto wrap = [&] { position = position >= runs.period ? position - runs.period : position; };
    std::size_t done = 0;
    for (; done + kBytesPerWrap <= size; done += kBytesPerWrap) {
        PrefetchAhead(in + done, out + done);
#pragma GCC unroll 4
        for (std::size_t block = done; block < done + kBytesPerWrap; block += Block)
            position += TransformBlock(runs, position, in + block, out + block);
        wrap();
    }
    for (; done + Block <= size; done += Block)
        position += TransformBlock(runs, position, in + done, out + done);
    if (done < size) {
        char block[Block] = {};
        std::memcpy(block, in + done, size - done);
        position += TransformBlock(runs, position, block, block);
        std::memcpy(out + done, block, size - done);
    }
    wrap();
    return position;
}

// Each transforms `size` bytes from `in` to `out` (which may be the same
// buffer), starting at key position `position` (below runs.period), and
// returns the key position after them, again below runs.period.
std::size_t TransformSse2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);
std::size_t TransformSsse3(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);
std::size_t TransformAvx2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);
std::size_t TransformAvx512(const KeyRuns &runs, std::size_t position, const char *in, char *out,
                            std::size_t size);
std::size_t TransformNeon(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);

} // namespace tarvil::detail
