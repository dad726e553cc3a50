// The transform 32 bytes at a time with AVX2. Only this file is compiled for
// AVX2, and all it compiles is private to it but TransformAvx2 (the helpers
// live in its anonymous namespace, and TransformInBlocks is instantiated with
// one of them), so the linker cannot hand an AVX2 copy of shared inline code
// to code that runs on every processor.

#include "key_runs.h"
#include "key_shuffle_avx2.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 32;

__m256i Splat(int byte)
{
    return _mm256_set1_epi8(static_cast<char>(byte));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
    const __m256i latinPlace = _mm256_add_epi8(_mm256_or_si256(text, Splat(0x20)), Splat(128 - 'a'));
    const __m256i latin = _mm256_cmpgt_epi8(Splat(-128 + 26), latinPlace);
    // 192..255 less 64 are the bytes -128..-65.
    const __m256i russian = _mm256_cmpgt_epi8(Splat(-64), _mm256_sub_epi8(text, Splat(64)));
    const __m256i letters = _mm256_or_si256(latin, russian);
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(letters));
    if (mask == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);
        return 0;
    }

    const BlockShifts shifts = ShiftsOfLetters(runs.latin, runs.russian, position, letters, mask);
    const __m256i shift = _mm256_blendv_epi8(shifts.russian, shifts.latin, latin);
    const __m256i moved = _mm256_add_epi8(text, shift);
    // A Latin letter wraps where its place moved on passes 25; a Russian one
    // where its low five bits carried into the case bit.
    const __m256i latinStays = _mm256_cmpgt_epi8(Splat(-128 + 26), _mm256_add_epi8(latinPlace, shift));
    const __m256i russianCarry = _mm256_and_si256(_mm256_xor_si256(moved, text), Splat(0x20));
    const __m256i wrap = _mm256_blendv_epi8(russianCarry, _mm256_andnot_si256(latinStays, Splat(26)), latin);
    const __m256i result = _mm256_blendv_epi8(text, _mm256_sub_epi8(moved, wrap), letters);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), result);
    return static_cast<std::size_t>(__builtin_popcount(mask));
}

} // namespace

std::size_t TransformAvx2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
