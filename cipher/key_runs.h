#pragma once

// The key laid out for the vector engines, and the engines themselves.
// Internal to the cipher library.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvil::detail {

// The widest block a vector engine transforms at once.
constexpr std::size_t kWidestBlock = 32;

// Letters take the key's bytes one after another, so the shifts for the
// letters of one block are a contiguous run of the key. Each run holds the
// key's shifts repeated, already reduced for one alphabet size (and turned
// around for decoding), from key position 0 on for `period` positions plus
// kRunSlack more, so a block starting at any position below `period` reads
// its shifts without wrapping. `period` is a multiple of the key's length and
// at least kWidestBlock, so one subtraction brings the position back below it.
struct KeyRuns {
    const std::uint8_t *latin;   // shifts mod 26
    const std::uint8_t *russian; // shifts mod 32
    std::size_t period;
};

constexpr std::size_t kRunSlack = 2 * kWidestBlock;

// Runs an engine's TransformBlock (which transforms `Block` bytes at a key
// position and returns the number of letters among them) over `size` bytes;
// the last few bytes go through a block padded with zeros, which are no letters.
// Each engine passes a function of its own file's anonymous namespace, so each
// instance of this template is private to the file that it is compiled in.
template <std::size_t Block, auto TransformBlock>
[[gnu::always_inline]] inline std::size_t TransformInBlocks(const KeyRuns &runs, std::size_t position,
                                                            const char *in, char *out, std::size_t size)
{
    const auto advance = [&](std::size_t letters) {
        position += letters;
        position = position >= runs.period ? position - runs.period : position;
    };
    std::size_t done = 0;
    for (; done + Block <= size; done += Block)
        advance(TransformBlock(runs, position, in + done, out + done));
    if (done < size) {
        char block[Block] = {};
        std::memcpy(block, in + done, size - done);
        advance(TransformBlock(runs, position, block, block));
        std::memcpy(out + done, block, size - done);
    }
    return position;
}

// Each transforms `size` bytes from `in` to `out` (which may be the same
// buffer), starting at key position `position` (below runs.period), and
// returns the key position after them, again below runs.period.
std::size_t TransformSse2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);
std::size_t TransformAvx2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size);

} // namespace tarvil::detail
