// The transform 16 bytes at a time with NEON (Advanced SIMD), which every
// arm64 processor has. Its table lookup hands each letter its shift from the
// block's run of the key, at the index that the letters' masks look up (see
// letter_slots.h), as the SSSE3 engine's byte shuffle does.

#include "key_runs.h"
#include "letter_slots.h"

#include <arm_neon.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 16;

// The mask of the letters among eight bytes, bit i for byte i, from their
// half of the letters (all ones on each letter). NEON has no instruction
// that gathers one bit of each byte; a multiplication moves the low bit of
// byte i to bit 56 + i, and no two of its partial products meet.
unsigned MaskOfEight(std::uint64_t letters)
{
    return static_cast<unsigned>(((letters & 0x0101010101010101) * 0x0102040810204080) >> 56);
}

// The shuffle index of each letter's shift in the block's run: the number of
// letters before it; the top bit set on every other byte.
uint8x16_t SlotsOf(const GroupSlots &first, const GroupSlots &second)
{
    return vaddq_u8(vld1q_u8(first.asFirst.data()), vld1q_u8(second.asSecond.data()));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const uint8x16_t text = vld1q_u8(reinterpret_cast<const std::uint8_t *>(in));
    // How far a Latin letter is from z or Z: 0..25 for the Latin letters alone.
    const uint8x16_t untilZ = vsubq_u8(vdupq_n_u8('z'), vorrq_u8(text, vdupq_n_u8(0x20)));
    const uint8x16_t latin = vcleq_u8(untilZ, vdupq_n_u8(25));
    const uint8x16_t russian = vcgeq_u8(text, vdupq_n_u8(192));
    const uint64x2_t letters = vreinterpretq_u64_u8(vorrq_u8(latin, russian));
    const unsigned firstMask = MaskOfEight(vgetq_lane_u64(letters, 0));
    const unsigned secondMask = MaskOfEight(vgetq_lane_u64(letters, 1));
    if ((firstMask | secondMask) == 0) {
        vst1q_u8(reinterpret_cast<std::uint8_t *>(out), text);
        return 0;
    }

    // Each alphabet's shifts go to its own letters alone, 0 to every other byte.
    const GroupSlots &first = kGroupSlots[firstMask];
    const GroupSlots &second = kGroupSlots[secondMask];
    const uint8x16_t slots = SlotsOf(first, second);
    const uint8x16_t latinShift = vqtbl1q_u8(vld1q_u8(runs.latin + position), vorrq_u8(slots, russian));
    const uint8x16_t russianShift = vqtbl1q_u8(vld1q_u8(runs.russian + position), vorrq_u8(slots, latin));

    // A Russian letter takes the low five bits of itself plus its shift.
    const uint8x16_t withRussian = vbslq_u8(vdupq_n_u8(0x1F), vaddq_u8(text, russianShift), text);
    // A Latin letter wraps where its shift takes it past z or Z: the wrap's
    // mask of all ones, times 26, takes 26 off.
    const uint8x16_t latinWraps = vcgtq_u8(latinShift, untilZ);
    const uint8x16_t result = vmlaq_u8(vaddq_u8(withRussian, latinShift), latinWraps, vdupq_n_u8(26));
    vst1q_u8(reinterpret_cast<std::uint8_t *>(out), result);
    return LettersIn(first) + LettersIn(second);
}

} // namespace

std::size_t TransformNeon(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
