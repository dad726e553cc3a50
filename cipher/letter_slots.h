#pragma once

// Where each letter of a block finds its shift in the block's run of the key,
// for the engines that fetch the shifts with a byte shuffle over 16 bytes of
// the run (SSSE3, AVX2, NEON). Plain data, so the files compiled for each
// instruction set share it. Internal to the cipher library.
//
// A letter's shift is the run's byte at the number of letters before it.
// Counting those with vector adds takes several steps; instead each group of
// eight bytes looks its indices up by the mask of its letters.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvil::detail {

// The shuffle indices of 16 bytes, aligned for a single load.
struct alignas(16) SlotRow {
    std::array<std::uint8_t, 16> index;
};

namespace slots {

constexpr std::uint8_t kNoLetter = 0x80; // a shuffle index that gives 0

constexpr std::array<SlotRow, 256> MakeRows(bool secondGroup)
{
    std::array<SlotRow, 256> rows{};
    for (unsigned mask = 0; mask < rows.size(); ++mask) {
        std::uint8_t *group = rows[mask].index.data() + (secondGroup ? 8 : 0);
        std::uint8_t before = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool letter = ((mask >> bit) & 1) != 0;
            group[bit] = letter ? before : kNoLetter;
            before = static_cast<std::uint8_t>(before + (letter ? 1 : 0));
        }
        if (!secondGroup)
            for (std::size_t i = 8; i < 16; ++i)
                rows[mask].index[i] = before;
    }
    return rows;
}

} // namespace slots

// Indexed by the mask of the letters among the first 8 bytes of 16 (bit i for
// byte i): their indices, and in the other 8 bytes the number of them. Added
// to the row of kSecondGroupSlots for the other 8 bytes' mask, that gives the
// index of every letter of the 16 bytes, with the top bit set on the rest.
inline constexpr std::array<SlotRow, 256> kFirstGroupSlots = slots::MakeRows(false);

// Indexed by the mask of the letters among the last 8 bytes of 16: 0 for the
// first 8 bytes, then the indices of those letters counted from the first of them.
inline constexpr std::array<SlotRow, 256> kSecondGroupSlots = slots::MakeRows(true);

// The number of letters in a group of eight bytes, by its mask.
inline constexpr std::array<std::uint8_t, 256> kLettersInGroup = [] {
    std::array<std::uint8_t, 256> counts{};
    for (unsigned mask = 1; mask < counts.size(); ++mask)
        counts[mask] = static_cast<std::uint8_t>(counts[mask >> 1] + (mask & 1));
    return counts;
}();

} // namespace tarvil::detail
