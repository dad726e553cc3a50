// The transform 16 bytes at a time with SSE2, which every x86-64 processor has.
//
// SSE2 has no byte shuffle with variable indices, so a letter's key byte is
// brought to it by shifting the block's run of shifts right in four steps of
// 8, 4, 2 and 1 bytes, each step taken only by the bytes whose gap (the number
// of non-letters before them) has that bit set.

#include "key_runs.h"

#include <emmintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 16;

__m128i Splat(int byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i Load(const void *from)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(from));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// All ones in the bytes whose value has `bit` set.
__m128i HasBit(__m128i bytes, int bit)
{
    return _mm_cmpeq_epi8(_mm_and_si128(bytes, Splat(bit)), Splat(bit));
}

// For each letter the number of non-letters before it in the block.
struct Gaps {
    __m128i has8, has4, has2, has1;
};

// The shift for each letter: byte i takes run[i - gap[i]].
__m128i SpreadRun(__m128i run, const Gaps &gaps)
{
    run = Select(gaps.has8, _mm_slli_si128(run, 8), run);
    run = Select(gaps.has4, _mm_slli_si128(run, 4), run);
    run = Select(gaps.has2, _mm_slli_si128(run, 2), run);
    return Select(gaps.has1, _mm_slli_si128(run, 1), run);
}

// Minus the number of letters up to and including each byte.
__m128i NegativeLetterCounts(__m128i letters)
{
    __m128i sum = _mm_add_epi8(letters, _mm_slli_si128(letters, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    return _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in, char *out)
{
    const __m128i text = Load(in);
    const __m128i latinPlace = _mm_sub_epi8(_mm_or_si128(text, Splat(0x20)), Splat('a'));
    const __m128i latin = _mm_cmpeq_epi8(_mm_min_epu8(latinPlace, Splat(25)), latinPlace);
    const __m128i russian = _mm_cmpeq_epi8(_mm_max_epu8(text, Splat(192)), text);
    const __m128i letters = _mm_or_si128(latin, russian);
    if (_mm_movemask_epi8(letters) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), text);
        return 0;
    }

    // Letter i is preceded by -counts[i] - 1 letters and so by i + 1 + counts[i] non-letters.
    const __m128i counts = NegativeLetterCounts(letters);
    const __m128i gap = _mm_add_epi8(counts, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    const Gaps gaps{HasBit(gap, 8), HasBit(gap, 4), HasBit(gap, 2), HasBit(gap, 1)};
    const __m128i latinShift = SpreadRun(Load(runs.latin + position), gaps);
    const __m128i russianShift = SpreadRun(Load(runs.russian + position), gaps);

    // Latin: the place moved on, less 26 where that passes the last letter.
    const __m128i movedPlace = _mm_add_epi8(latinPlace, latinShift);
    const __m128i wrappedPlace = _mm_min_epu8(movedPlace, _mm_sub_epi8(movedPlace, Splat(26)));
    const __m128i latinOut = _mm_add_epi8(_mm_sub_epi8(text, latinPlace), wrappedPlace);
    // Russian: the letter moved on, less 32 where the low five bits carried into the case bit.
    const __m128i moved = _mm_add_epi8(text, russianShift);
    const __m128i russianOut = _mm_sub_epi8(moved, _mm_and_si128(_mm_xor_si128(moved, text), Splat(0x20)));

    const __m128i result = Select(latin, latinOut, Select(russian, russianOut, text));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
    const int lastCount = _mm_extract_epi16(counts, 7) >> 8;
    return static_cast<std::size_t>(256 - lastCount);
}

} // namespace

std::size_t TransformSse2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
