// The UTF-8 cipher's one pass 16 bytes at a time with SSSE3 (see
// utf8_blocks.h), as the AVX2 engine's in half the width: its byte shuffle
// fetches each letter's shift from the block's run of the key. Only this file
// is compiled for SSSE3, and all of its code is private to it but the
// function at the end.

#include "utf8_blocks.h"

#include <cstdint>
#include <tmmintrin.h>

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

unsigned Mask(__m128i bytes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// Where `mask` is all ones `chosen`, elsewhere `other` (SSSE3 has no blend).
__m128i Select(__m128i mask, __m128i chosen, __m128i other)
{
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

// Byte i of the result is byte i + 1 of `bytes`; byte 15 is 0.
__m128i FromNext(__m128i bytes)
{
    return _mm_srli_si128(bytes, 1);
}

// All ones on each byte below `bound`, compared as signed bytes.
__m128i Below(int bound, __m128i bytes)
{
    return _mm_cmpgt_epi8(Splat(bound), bytes);
}

// The bytes C2..DF, which start two-byte characters: moved to -128..-99.
__m128i TwoByteLeads(__m128i bytes)
{
    return Below(-128 + 0xDF - 0xC2 + 1, _mm_add_epi8(bytes, Splat(0x80 - 0xC2)));
}

// The bytes E1..EC, which start three-byte characters whose second byte may
// be any continuation (dashes, quotation marks, the ellipsis, №, €, CJK).
__m128i ThreeByteLeads(__m128i bytes)
{
    return Below(-128 + 0xEC - 0xE1 + 1, _mm_add_epi8(bytes, Splat(0x80 - 0xE1)));
}

// The shuffle index of each letter's shift in the block's run: the number of
// letters before it, in the low four bits. `letters` has 0xFF on each letter.
__m128i ShiftIndex(__m128i letters)
{
    // Counting from 15 in the first byte makes a letter's index the number
    // of letters up to and including it, plus 15: the low four bits are one
    // less, and the top bit stays clear.
    __m128i sum = _mm_sub_epi8(_mm_setr_epi8(15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), letters);
    // Running sums within each 8 bytes, then the upper 8 add the lower 8's sum.
    sum = _mm_add_epi8(sum, _mm_slli_epi64(sum, 8));
    sum = _mm_add_epi8(sum, _mm_slli_epi64(sum, 16));
    sum = _mm_add_epi8(sum, _mm_slli_epi64(sum, 32));
    const __m128i lastOfFirstEight = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7);
    return _mm_add_epi8(sum, _mm_shuffle_epi8(sum, lastOfFirstEight));
}

// Whether the block is valid UTF-8 as far as its bytes go, as the AVX2
// engine checks it (see IsUtf8 there).
[[gnu::always_inline]] inline bool IsUtf8(const unsigned char *in, __m128i text, __m128i before,
                                          unsigned continuations)
{
    const __m128i wanted = _mm_or_si128(
        _mm_or_si128(_mm_subs_epu8(before, Splat(0xBF)), _mm_subs_epu8(Load(in - 2), Splat(0xDF))),
        _mm_subs_epu8(Load(in - 3), Splat(0xEF)));
    const unsigned notWanted = Mask(_mm_cmpeq_epi8(wanted, _mm_setzero_si128()));
    const __m128i noStart = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(text, Splat(1)), Splat(0xC1)),
                                         _mm_subs_epu8(text, Splat(0xF4)));
    const __m128i below0xA0 = Below(0xA0, text);
    const __m128i below0x90 = Below(0x90, text);
    const __m128i outOfRange =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(before, Splat(0xE0)), below0xA0),
                                  _mm_andnot_si128(below0xA0, _mm_cmpeq_epi8(before, Splat(0xED)))),
                     _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(before, Splat(0xF0)), below0x90),
                                  _mm_andnot_si128(below0x90, _mm_cmpeq_epi8(before, Splat(0xF4)))));
    const unsigned valid = Mask(_mm_cmpeq_epi8(_mm_or_si128(noStart, outOfRange), _mm_setzero_si128()));
    return continuations == (~notWanted & 0xFFFFu) && valid == 0xFFFFu;
}

struct Ssse3 {
    static constexpr std::size_t kWidth = 16;
    static constexpr bool kAlignsBlocks = false;

    static bool QuickBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out, [in](__m128i text, __m128i, unsigned continuations) {
            // As the AVX2 engine's quick block checks it.
            const unsigned beyondAscii = Mask(text);
            const unsigned leads = Mask(TwoByteLeads(text));
            const unsigned leadBefore = in[-1] >= 0xC0 ? 1u : 0u;
            return (beyondAscii & ~(continuations | leads)) == 0 &&
                   continuations == (((leads << 1) | leadBefore) & 0xFFFFu);
        });
    }

    static bool DashBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                          unsigned char *out, unsigned &wanted, bool &threeByteCharacters)
    {
        return TransformBlock(shifts, position, in, out, [&](__m128i text, __m128i, unsigned continuations) {
            // As the AVX2 engine's dash block checks it.
            const unsigned beyondAscii = Mask(text);
            const unsigned threeByteLeads = Mask(ThreeByteLeads(text));
            const unsigned leads = Mask(TwoByteLeads(text)) | threeByteLeads;
            const unsigned wantedHere = (leads << 1) | (threeByteLeads << 2) | wanted;
            if ((beyondAscii & ~(continuations | leads)) != 0 || continuations != (wantedHere & 0xFFFFu))
                return false;
            wanted = wantedHere >> kWidth;
            threeByteCharacters = threeByteLeads != 0;
            return true;
        });
    }

    static bool WholeBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out, [in](__m128i text, __m128i before, unsigned continuations) {
            return IsUtf8(in, text, before, continuations);
        });
    }

    // Moves the block's letters as the AVX2 engine does, and writes them if
    // `isValid` takes the block: called with its bytes, the bytes before
    // them and the mask of its continuations.
    template <class Check>
    [[gnu::always_inline]] static bool TransformBlock(const LetterShifts &shifts, std::size_t &position,
                                                      const unsigned char *in, unsigned char *out, Check isValid)
    {
        const __m128i text = Load(in);
        const __m128i before = Load(in - 1);

        // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
        const __m128i latinPlace = _mm_add_epi8(_mm_or_si128(text, Splat(0x20)), Splat(128 - 'a'));
        const __m128i latin = Below(-128 + 26, latinPlace);
        // D0 90..BF and D1 80..8F (see the AVX2 engine).
        const __m128i russian = _mm_cmpeq_epi8(_mm_add_epi8(before, Below(0x90, text)), Splat(kLowRussianLead));
        const __m128i letters = _mm_or_si128(latin, russian);
        const unsigned letterMask = Mask(letters);

        const __m128i index = ShiftIndex(letters);
        const __m128i latinShift = _mm_shuffle_epi8(Load(shifts.latin + position), index);
        const __m128i russianShift = _mm_shuffle_epi8(Load(shifts.russian + position), index);

        const __m128i latinStays = Below(-128 + 26, _mm_add_epi8(latinPlace, latinShift));
        // What each Latin letter moves by, 0 on every other byte.
        const __m128i latinMove =
            _mm_and_si128(latin, _mm_sub_epi8(latinShift, _mm_andnot_si128(latinStays, Splat(26))));
        // The second byte moved within its low five bits, bit 5 flipped
        // where bit 4 changed (see the AVX2 engine).
        const __m128i added = _mm_add_epi8(text, russianShift);
        const __m128i changed = _mm_xor_si128(text, added);
        const __m128i kept = _mm_xor_si128(added, _mm_and_si128(changed, Splat(0xE0)));
        const __m128i second = _mm_xor_si128(kept, _mm_and_si128(_mm_add_epi8(changed, changed), Splat(0x20)));
        const __m128i leadsNeeded =
            _mm_and_si128(russian, _mm_sub_epi8(Splat(kLowRussianLead), Below(0x90, second)));

        __m128i result = _mm_add_epi8(text, latinMove);
        result = Select(russian, second, result);
        result = Select(FromNext(russian), FromNext(leadsNeeded), result);
        if (!isValid(text, before, Mask(Below(0xC0, text)))) // 80..BF, as signed bytes
            return false;

        // A Russian letter first has its lead before the block (see the AVX2 engine).
        const auto firstLead = static_cast<unsigned char>(_mm_cvtsi128_si32(leadsNeeded));
        *(firstLead != 0 ? out - 1 : out) = firstLead;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
        position += static_cast<std::size_t>(__builtin_popcount(letterMask));
        return true;
    }
};

} // namespace

std::size_t TransformUtf8Ssse3(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                               char *out)
{
    return TransformInOnePass<Ssse3>(shifts, position, in, size, out);
}

} // namespace tarvil::detail
