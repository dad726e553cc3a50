// The transform 32 bytes at a time with NEON (Advanced SIMD), which every
// arm64 processor has: two halves of 16 bytes, loaded and stored together.
// Its table lookup hands each letter its shift from the half's run of the
// key, as the SSSE3 engine's byte shuffle does; the upper half's run starts
// as many positions on as the lower half has letters. NEON has no
// instruction that gathers a bit of each byte into a mask to look the
// indices up by, so the letters are counted along the bytes instead.

#include "key_runs.h"

#include <arm_neon.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 32;

// The letters of a half, and what moving them takes.
struct Letters {
    uint8x16_t notLatin;   // all ones on each byte but a Latin letter
    uint8x16_t notRussian; // all ones on each byte but a Russian letter
    uint8x16_t untilZ;     // how far a Latin letter is from z or Z: 0..25
    uint8x16_t before;     // a letter's place in the run: the number of letters before it
    std::size_t count;
};

Letters LettersOf(uint8x16_t text)
{
    Letters letters;
    letters.untilZ = vsubq_u8(vdupq_n_u8('z'), vorrq_u8(text, vdupq_n_u8(0x20)));
    letters.notLatin = vcgtq_u8(letters.untilZ, vdupq_n_u8(25));
    letters.notRussian = vcltq_u8(text, vdupq_n_u8(192));
    // Minus the number of other bytes up to and including each byte: the
    // others' all ones (minus one each) added up along the bytes in steps of
    // 1, 2, 4 and 8 bytes. A letter has as many letters before it as its
    // place in the half less that number.
    const uint8x16_t zero = vdupq_n_u8(0);
    uint8x16_t minusOthers = vandq_u8(letters.notLatin, letters.notRussian);
    minusOthers = vaddq_u8(minusOthers, vextq_u8(zero, minusOthers, 15));
    minusOthers = vaddq_u8(minusOthers, vextq_u8(zero, minusOthers, 14));
    minusOthers = vaddq_u8(minusOthers, vextq_u8(zero, minusOthers, 12));
    minusOthers = vaddq_u8(minusOthers, vextq_u8(zero, minusOthers, 8));
    const uint8x16_t places = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    letters.before = vaddq_u8(places, minusOthers);
    letters.count = static_cast<std::size_t>(16 + vgetq_lane_s8(vreinterpretq_s8_u8(minusOthers), 15));
    return letters;
}

// The half moved, its run of the key's shifts starting at `position`.
uint8x16_t Move(const KeyRuns &runs, std::size_t position, uint8x16_t text, const Letters &letters)
{
    // Each alphabet's shifts go to its own letters alone, 0 to every other byte.
    const uint8x16_t latinShift =
        vqtbl1q_u8(vld1q_u8(runs.latin + position), vorrq_u8(letters.before, letters.notLatin));
    const uint8x16_t russianShift =
        vqtbl1q_u8(vld1q_u8(runs.russian + position), vorrq_u8(letters.before, letters.notRussian));
    // A Russian letter takes the low five bits of itself plus its shift.
    const uint8x16_t withRussian = vbslq_u8(vdupq_n_u8(0x1F), vaddq_u8(text, russianShift), text);
    // A Latin letter wraps, 26 back, where its shift takes it past z or Z.
    const uint8x16_t latinWraps = vcgtq_u8(latinShift, letters.untilZ);
    return vsubq_u8(vaddq_u8(withRussian, latinShift), vandq_u8(latinWraps, vdupq_n_u8(26)));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const uint8x16x2_t text = vld1q_u8_x2(reinterpret_cast<const std::uint8_t *>(in));
    const Letters lower = LettersOf(text.val[0]);
    const Letters upper = LettersOf(text.val[1]);
    auto *const to = reinterpret_cast<std::uint8_t *>(out);
    if (lower.count + upper.count == 0) {
        vst1q_u8_x2(to, text);
        return 0;
    }
    vst1q_u8_x2(to, uint8x16x2_t{{Move(runs, position, text.val[0], lower),
                                  Move(runs, position + lower.count, text.val[1], upper)}});
    return lower.count + upper.count;
}

} // namespace

std::size_t TransformNeon(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
