// The UTF-8 cipher's mapping 32 bytes at a time with AVX2 (see utf8_blocks.h).
// Only this file is compiled for AVX2, and all of its code is private to it
// but the two functions at the end.

#include "utf8_blocks.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

__m256i Splat(int byte)
{
    return _mm256_set1_epi8(static_cast<char>(byte));
}

__m256i Load(const unsigned char *bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

// Compared as signed bytes: 0x80..0xBF are -128..-65, 0xC0..0xFF are -64..-1.
__m256i Continuations(__m256i bytes)
{
    return _mm256_cmpgt_epi8(Splat(0xC0), bytes);
}

__m256i RussianLeads(__m256i bytes)
{
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, Splat(kLowRussianLead)),
                           _mm256_cmpeq_epi8(bytes, Splat(kHighRussianLead)));
}

// The bytes 0xC0..0xFF: with the top bit flipped they are 0x40..0x7F, above
// every other byte as signed bytes.
__m256i RussianLetters(__m256i bytes)
{
    return _mm256_cmpgt_epi8(_mm256_xor_si256(bytes, Splat(0x80)), Splat(0x3F));
}

unsigned Mask(__m256i bytes)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

struct Avx2 {
    static constexpr std::size_t kWidth = 32;

    static bool MapBlock(const unsigned char *in, unsigned char *mapped)
    {
        const __m256i text = Load(in);
        const __m256i before = Load(in - 1);
        const __m256i leads = RussianLeads(text);
        const unsigned leadMask = Mask(leads);
        const unsigned continuationMask = Mask(Continuations(text));
        // Every byte beyond ASCII a lead D0 or D1 followed by a continuation,
        // or a continuation after such a lead.
        if ((leadMask | continuationMask) != Mask(text) || continuationMask != Mask(RussianLeads(before)) ||
            leadMask != Mask(Continuations(Load(in + 1))))
            return false;
        const __m256i afterLow = _mm256_cmpeq_epi8(before, Splat(kLowRussianLead));
        const __m256i afterHigh = _mm256_cmpeq_epi8(before, Splat(kHighRussianLead));
        const __m256i toFirstHalf = _mm256_and_si256(afterLow, _mm256_cmpgt_epi8(text, Splat(0x8F)));   // А..п
        const __m256i toSecondHalf = _mm256_and_si256(afterHigh, _mm256_cmpgt_epi8(Splat(0x90), text)); // р..я
        const __m256i add =
            _mm256_or_si256(_mm256_and_si256(toFirstHalf, Splat(0x30)), _mm256_and_si256(toSecondHalf, Splat(0x70)));
        const __m256i result = _mm256_xor_si256(_mm256_add_epi8(text, add), _mm256_and_si256(leads, Splat(0x40)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(mapped), result);
        return true;
    }

    static void UnmapBlock(const unsigned char *original, const unsigned char *moved, unsigned char *out)
    {
        const __m256i text = Load(original);
        const __m256i letters = Load(moved);
        const __m256i next = Load(moved + 1);
        const __m256i isLetter = RussianLetters(letters);
        const __m256i isLead = RussianLetters(next);
        // 0xC0..0xEF less 0x30, 0xF0..0xFF less 0x70; the lead D0, or D1 from
        // 0xF0 (compared as signed bytes, which is right among the letters).
        const __m256i second = _mm256_sub_epi8(
            letters, _mm256_or_si256(Splat(0x30), _mm256_and_si256(_mm256_cmpgt_epi8(letters, Splat(0xEF)), Splat(0x40))));
        const __m256i lead = _mm256_sub_epi8(Splat(kLowRussianLead), _mm256_cmpgt_epi8(next, Splat(0xEF)));
        const __m256i rest = _mm256_blendv_epi8(text, letters, _mm256_cmpgt_epi8(text, Splat(-1)));
        const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(rest, lead, isLead), second, isLetter);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), result);
    }
};

} // namespace

std::size_t MapUtf8Avx2(const char *in, std::size_t size, char *mapped)
{
    return MapChunk<Avx2>(in, size, mapped);
}

void UnmapUtf8Avx2(const char *original, const char *moved, std::size_t size, char *out)
{
    UnmapChunk<Avx2>(original, moved, size, out);
}

} // namespace tarvil::detail
