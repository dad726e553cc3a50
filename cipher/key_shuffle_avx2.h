#pragma once

// How the AVX2 code fetches each letter's shift from a block's run of the
// key with a byte shuffle. Include it only in files compiled for AVX2: its
// functions are private to each such file, so the linker cannot hand an AVX2
// copy of them to code that runs on every processor.
//
// The shuffle works within each 16-byte half, so each half reads its own
// run: the upper half's run starts as many positions on as the lower half
// has letters.

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace tarvil::detail {
namespace {

// The runs for the lower and the upper half of a block.
__m256i LoadRuns(const std::uint8_t *lower, const std::uint8_t *upper)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The shuffle index of each letter's shift in its half's run: the number of
// letters before it in its half, in the low four bits. `letters` has 0xFF
// on each letter.
__m256i ShiftIndex(__m256i letters)
{
    // Counting from 15 in each half's first byte makes a letter's index the
    // number of letters up to and including it, plus 15: the low four bits
    // are one less, whatever the count, and the top bit stays clear.
    const __m256i fromFifteen = _mm256_setr_epi8(15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                                 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i sum = _mm256_sub_epi8(fromFifteen, letters);
    // Running sums within each 8 bytes, then the upper 8 of each half add the lower 8's sum.
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 8));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 16));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 32));
    const __m256i lastOfFirstEight = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7, //
                                                      -1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7);
    return _mm256_add_epi8(sum, _mm256_shuffle_epi8(sum, lastOfFirstEight));
}

// Each letter's shift in both alphabets, for a block at key position
// `position` whose letters are 0xFF in `letters` and the bits of
// `letterMask`, from the runs of the key's shifts for each alphabet.
struct BlockShifts {
    __m256i latin;
    __m256i russian;
};

[[gnu::always_inline]] inline BlockShifts ShiftsOfLetters(const std::uint8_t *latinRun, const std::uint8_t *russianRun,
                                                          std::size_t position, __m256i letters, unsigned letterMask)
{
    const std::size_t upperStart = position + static_cast<unsigned>(__builtin_popcount(letterMask & 0xFFFF));
    const __m256i index = ShiftIndex(letters);
    return {_mm256_shuffle_epi8(LoadRuns(latinRun + position, latinRun + upperStart), index),
            _mm256_shuffle_epi8(LoadRuns(russianRun + position, russianRun + upperStart), index)};
}

} // namespace
} // namespace tarvil::detail
