// The transform 64 bytes at a time with AVX-512: its byte instructions
// (AVX512BW) and its byte expand (AVX512VBMI2). Only this file is compiled for
// them, and all it compiles is private to it but TransformAvx512, as with the
// AVX2 engine (see transform_avx2.cpp).
//
// The byte expand hands the letters of a block the run's shifts one after
// another, in one instruction; per-byte masks choose each alphabet's arithmetic.

#include "key_runs.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 64;

__m512i Splat(int byte)
{
    return _mm512_set1_epi8(static_cast<char>(byte));
}

// Each letter's shift: the run's shifts from the key position on, one per letter.
__m512i SpreadRun(const std::uint8_t *run, __mmask64 letters)
{
    return _mm512_maskz_expand_epi8(letters, _mm512_loadu_si512(run));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const __m512i text = _mm512_loadu_si512(in);
    const __m512i latinPlace = _mm512_sub_epi8(_mm512_or_si512(text, Splat(0x20)), Splat('a'));
    const __mmask64 latin = _mm512_cmplt_epu8_mask(latinPlace, Splat(26));
    const __mmask64 russian = _mm512_cmpge_epu8_mask(text, Splat(192));
    const __mmask64 letters = latin | russian;
    if (letters == 0) {
        _mm512_storeu_si512(out, text);
        return 0;
    }

    const __m512i shift = _mm512_mask_blend_epi8(latin, SpreadRun(runs.russian + position, letters),
                                                 SpreadRun(runs.latin + position, letters));
    const __m512i moved = _mm512_add_epi8(text, shift);
    // Russian: the letter's case bits with the low five bits of the moved byte.
    constexpr int kLowFromFirstElseSecond = 0xE4;
    const __m512i russianOut = _mm512_ternarylogic_epi32(moved, text, Splat(0x1F), kLowFromFirstElseSecond);
    // Latin: the moved letter, less 26 where its place passes 25.
    const __mmask64 latinWraps = _mm512_mask_cmpgt_epu8_mask(latin, _mm512_add_epi8(latinPlace, shift), Splat(25));
    __m512i result = _mm512_mask_blend_epi8(russian, text, russianOut);
    result = _mm512_mask_blend_epi8(latin, result, moved);
    result = _mm512_mask_sub_epi8(result, latinWraps, moved, Splat(26));
    _mm512_storeu_si512(out, result);
    return static_cast<std::size_t>(__builtin_popcountll(letters));
}

} // namespace

std::size_t TransformAvx512(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
