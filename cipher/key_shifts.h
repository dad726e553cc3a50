#pragma once

// The key's bytes as the shifts that letters take; shared by the cipher and
// the UTF-8 cipher. Keep it out of files compiled for wider instruction sets.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvil::detail {

// The forward shift that moves a letter by the key byte, or back when
// decoding, in an alphabet of the given size.
std::uint8_t ForwardShift(std::uint8_t keyByte, unsigned size, bool decode) noexcept;

// The key's shifts for `runLength` positions from key position 0, the key
// repeated: first reduced for the Latin alphabet, then for the Russian one.
std::vector<std::uint8_t> LetterShiftRuns(std::string_view key, bool decode, std::size_t runLength);

} // namespace tarvil::detail
