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

// The shuffle indices for one mask of the letters among eight bytes (bit i
// for byte i), as either half of 16 bytes. A letter's index is the number of
// letters before it; every other byte's has the top bit set, which a byte
// shuffle turns into 0. Adding the first group's asFirst to the second
// group's asSecond gives the indices of all 16 bytes.
struct alignas(32) GroupSlots {
    // The letters' indices, then the number of the letters eight times, which
    // the second group's indices go on from.
    std::array<std::uint8_t, 16> asFirst;
    // Zero eight times, then the letters' indices counted from the first of them.
    std::array<std::uint8_t, 16> asSecond;
};

namespace slots {

constexpr std::array<GroupSlots, 256> MakeGroupSlots()
{
    constexpr std::uint8_t kNoLetter = 0x80;
    std::array<GroupSlots, 256> table{};
    for (unsigned mask = 0; mask < table.size(); ++mask) {
        GroupSlots &slots = table[mask];
        std::uint8_t before = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool letter = ((mask >> bit) & 1) != 0;
            slots.asFirst[bit] = letter ? before : kNoLetter;
            slots.asSecond[8 + bit] = letter ? before : kNoLetter;
            before = static_cast<std::uint8_t>(before + (letter ? 1 : 0));
        }
        for (unsigned bit = 0; bit < 8; ++bit)
            slots.asFirst[8 + bit] = before;
    }
    return table;
}

} // namespace slots

// Indexed by the mask of a group's letters.
inline constexpr std::array<GroupSlots, 256> kGroupSlots = slots::MakeGroupSlots();

// The number of letters in a group.
constexpr std::size_t LettersIn(const GroupSlots &slots)
{
    return slots.asFirst[8];
}

} // namespace tarvil::detail
