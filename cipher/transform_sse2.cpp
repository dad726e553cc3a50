// The transform 16 bytes at a time with SSE2, which every x86-64 processor has.
//
// SSE2 has no byte shuffle with variable indices, so each 8-byte half of a
// block brings its letters' shifts to them by moving its run of shifts up in
// three steps of 4, 2 and 1 bytes, each step taken only by the bytes whose gap
// (the number of non-letters before them in their half) has that bit set.
// Each half reads its own run: the upper half's starts as many positions on
// as the lower half has letters.

#include "key_runs.h"

#include <emmintrin.h>

#include <array>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 16;

__m128i Splat(int byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

// The runs for the lower and the upper half of a block.
__m128i LoadRuns(const std::uint8_t *lower, const std::uint8_t *upper)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lower)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(upper)));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_xor_si128(ifClear, _mm_and_si128(mask, _mm_xor_si128(ifSet, ifClear)));
}

// All ones in the bytes whose value has `bit` set.
__m128i HasBit(__m128i bytes, int bit)
{
    return _mm_cmpeq_epi8(_mm_and_si128(bytes, Splat(bit)), Splat(bit));
}

// Which steps each byte takes: the bits of its gap.
struct Gaps {
    __m128i has4, has2, has1;
};

Gaps GapsOf(__m128i letters)
{
    // Letters are -1, so the running sum within each half is minus the
    // letters up to and including each byte; with its place in the half,
    // counted from 1, that leaves the non-letters before a letter.
    __m128i sum = _mm_add_epi8(letters, _mm_slli_epi64(letters, 8));
    sum = _mm_add_epi8(sum, _mm_slli_epi64(sum, 16));
    sum = _mm_add_epi8(sum, _mm_slli_epi64(sum, 32));
    const __m128i gap = _mm_add_epi8(sum, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8));
    return {HasBit(gap, 4), HasBit(gap, 2), HasBit(gap, 1)};
}

// The shift for each letter: byte i of a half takes run[i - gap[i]] of its half.
__m128i SpreadRun(__m128i run, const Gaps &gaps)
{
    run = Select(gaps.has4, _mm_slli_epi64(run, 32), run);
    run = Select(gaps.has2, _mm_slli_epi64(run, 16), run);
    return Select(gaps.has1, _mm_slli_epi64(run, 8), run);
}

constexpr std::array<std::uint8_t, 256> kBitCounts = [] {
    std::array<std::uint8_t, 256> counts{};
    for (unsigned bits = 1; bits < counts.size(); ++bits)
        counts[bits] = static_cast<std::uint8_t>(counts[bits >> 1] + (bits & 1));
    return counts;
}();

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
    const __m128i latinPlace = _mm_add_epi8(_mm_or_si128(text, Splat(0x20)), Splat(128 - 'a'));
    const __m128i latin = _mm_cmpgt_epi8(Splat(-128 + 26), latinPlace);
    // 192..255 less 64 are the bytes -128..-65.
    const __m128i russian = _mm_cmpgt_epi8(Splat(-64), _mm_sub_epi8(text, Splat(64)));
    const __m128i letters = _mm_or_si128(latin, russian);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(letters));
    if (mask == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), text);
        return 0;
    }

    const std::size_t lowCount = kBitCounts[mask & 0xFF];
    const Gaps gaps = GapsOf(letters);
    const __m128i latinShift = SpreadRun(LoadRuns(runs.latin + position, runs.latin + position + lowCount), gaps);
    const __m128i russianShift =
        SpreadRun(LoadRuns(runs.russian + position, runs.russian + position + lowCount), gaps);

    const __m128i shift = Select(latin, latinShift, russianShift);
    const __m128i moved = _mm_add_epi8(text, shift);
    // A Latin letter wraps where its place moved on passes 25; a Russian one
    // where its low five bits carried into the case bit.
    const __m128i latinStays = _mm_cmpgt_epi8(Splat(-128 + 26), _mm_add_epi8(latinPlace, shift));
    const __m128i russianCarry = _mm_and_si128(_mm_xor_si128(moved, text), Splat(0x20));
    const __m128i wrap = Select(latin, _mm_andnot_si128(latinStays, Splat(26)), russianCarry);
    const __m128i result = Select(letters, _mm_sub_epi8(moved, wrap), text);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
    return lowCount + kBitCounts[mask >> 8];
}

} // namespace

std::size_t TransformSse2(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
