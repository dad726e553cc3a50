// The transform 32 bytes at a time with AVX2. Only this file is compiled for
// AVX2, and only TransformAvx2 and what is private to this file may hold AVX2
// instructions: the file defines nothing inline that other files share, so the
// linker cannot hand an AVX2 copy of it to code that runs on every processor.
//
// A byte shuffle fetches each letter's shift from the block's run of the key.
// The shuffle works within each 16-byte half, so each half reads its own run:
// the upper half's run starts as many positions on as the lower half has letters.

#include "key_runs.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 32;

__m256i Splat(int byte)
{
    return _mm256_set1_epi8(static_cast<char>(byte));
}

// The runs for the lower and the upper half of a block.
__m256i LoadRuns(const std::uint8_t *lower, const std::uint8_t *upper)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// For each byte the number of letters before it in its own half, where it is
// a letter itself.
__m256i LettersBefore(__m256i letters)
{
    // Letters are -1, so the running sum is minus the count up to and including each byte.
    __m256i sum = _mm256_add_epi8(letters, _mm256_slli_si256(letters, 1));
    sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 2));
    sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 4));
    sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 8));
    return _mm256_xor_si256(sum, Splat(0xFF)); // ~(-n) == n - 1
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in, char *out)
{
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i latinPlace = _mm256_sub_epi8(_mm256_or_si256(text, Splat(0x20)), Splat('a'));
    const __m256i latin = _mm256_cmpeq_epi8(_mm256_min_epu8(latinPlace, Splat(25)), latinPlace);
    const __m256i russian = _mm256_cmpeq_epi8(_mm256_max_epu8(text, Splat(192)), text);
    const __m256i letters = _mm256_or_si256(latin, russian);
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(letters));
    if (mask == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);
        return 0;
    }

    const std::size_t upperStart = position + static_cast<unsigned>(__builtin_popcount(mask & 0xFFFF));
    const __m256i index = LettersBefore(letters);
    const __m256i latinShift =
        _mm256_shuffle_epi8(LoadRuns(runs.latin + position, runs.latin + upperStart), index);
    const __m256i russianShift =
        _mm256_shuffle_epi8(LoadRuns(runs.russian + position, runs.russian + upperStart), index);

    // Latin: the place moved on, less 26 where that passes the last letter.
    const __m256i movedPlace = _mm256_add_epi8(latinPlace, latinShift);
    const __m256i wrappedPlace = _mm256_min_epu8(movedPlace, _mm256_sub_epi8(movedPlace, Splat(26)));
    const __m256i latinOut = _mm256_add_epi8(_mm256_sub_epi8(text, latinPlace), wrappedPlace);
    // Russian: the letter moved on, less 32 where the low five bits carried into the case bit.
    const __m256i moved = _mm256_add_epi8(text, russianShift);
    const __m256i russianOut =
        _mm256_sub_epi8(moved, _mm256_and_si256(_mm256_xor_si256(moved, text), Splat(0x20)));

    const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(text, latinOut, latin), russianOut, russian);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), result);
    return static_cast<std::size_t>(__builtin_popcount(mask));
}

} // namespace

std::size_t TransformAvx2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
