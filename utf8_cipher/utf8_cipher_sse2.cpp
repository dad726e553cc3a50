// The UTF-8 cipher's mapping 16 bytes at a time with SSE2, which every x86-64
// processor has (see utf8_blocks.h).

#include "utf8_blocks.h"

#include <emmintrin.h>

namespace tarvil::detail {

namespace {

__m128i Splat(int byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i Load(const unsigned char *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// Where `mask` is set `chosen`, elsewhere `other`.
__m128i Select(__m128i mask, __m128i chosen, __m128i other)
{
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

// Compared as signed bytes: 0x80..0xBF are -128..-65, 0xC0..0xFF are -64..-1.
__m128i Continuations(__m128i bytes)
{
    return _mm_cmplt_epi8(bytes, Splat(0xC0));
}

__m128i RussianLeads(__m128i bytes)
{
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, Splat(kLowRussianLead)), _mm_cmpeq_epi8(bytes, Splat(kHighRussianLead)));
}

// The bytes 0xC0..0xFF: with the top bit flipped they are 0x40..0x7F, above
// every other byte as signed bytes.
__m128i RussianLetters(__m128i bytes)
{
    return _mm_cmpgt_epi8(_mm_xor_si128(bytes, Splat(0x80)), Splat(0x3F));
}

unsigned Mask(__m128i bytes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

struct Sse2 {
    static constexpr std::size_t kWidth = 16;

    static bool MapBlock(const unsigned char *in, unsigned char *mapped)
    {
        const __m128i text = Load(in);
        const __m128i before = Load(in - 1);
        const __m128i leads = RussianLeads(text);
        const unsigned leadMask = Mask(leads);
        const unsigned continuationMask = Mask(Continuations(text));
        // Every byte beyond ASCII a lead D0 or D1 followed by a continuation,
        // or a continuation after such a lead.
        if ((leadMask | continuationMask) != Mask(text) || continuationMask != Mask(RussianLeads(before)) ||
            leadMask != Mask(Continuations(Load(in + 1))))
            return false;
        const __m128i afterLow = _mm_cmpeq_epi8(before, Splat(kLowRussianLead));
        const __m128i afterHigh = _mm_cmpeq_epi8(before, Splat(kHighRussianLead));
        const __m128i toFirstHalf = _mm_and_si128(afterLow, _mm_cmpgt_epi8(text, Splat(0x8F)));   // А..п
        const __m128i toSecondHalf = _mm_and_si128(afterHigh, _mm_cmplt_epi8(text, Splat(0x90))); // р..я
        const __m128i add = _mm_or_si128(_mm_and_si128(toFirstHalf, Splat(0x30)), _mm_and_si128(toSecondHalf, Splat(0x70)));
        const __m128i result = _mm_xor_si128(_mm_add_epi8(text, add), _mm_and_si128(leads, Splat(0x40)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mapped), result);
        return true;
    }

    static void UnmapBlock(const unsigned char *original, const unsigned char *moved, unsigned char *out)
    {
        const __m128i text = Load(original);
        const __m128i letters = Load(moved);
        const __m128i next = Load(moved + 1);
        const __m128i isLetter = RussianLetters(letters);
        const __m128i isLead = RussianLetters(next);
        // 0xC0..0xEF less 0x30, 0xF0..0xFF less 0x70; the lead D0, or D1 from
        // 0xF0 (compared as signed bytes, which is right among the letters).
        const __m128i second =
            _mm_sub_epi8(letters, _mm_or_si128(Splat(0x30), _mm_and_si128(_mm_cmpgt_epi8(letters, Splat(0xEF)), Splat(0x40))));
        const __m128i lead = _mm_sub_epi8(Splat(kLowRussianLead), _mm_cmpgt_epi8(next, Splat(0xEF)));
        const __m128i ascii = _mm_cmpgt_epi8(text, Splat(-1));
        const __m128i rest = Select(ascii, letters, text);
        const __m128i result = Select(isLetter, second, Select(isLead, lead, rest));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
    }
};

} // namespace

std::size_t MapUtf8Sse2(const char *in, std::size_t size, char *mapped)
{
    return MapChunk<Sse2>(in, size, mapped);
}

void UnmapUtf8Sse2(const char *original, const char *moved, std::size_t size, char *out)
{
    UnmapChunk<Sse2>(original, moved, size, out);
}

} // namespace tarvil::detail
