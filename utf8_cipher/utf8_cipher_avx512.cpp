// The UTF-8 cipher's one pass 64 bytes at a time with AVX-512: its byte
// instructions (AVX512BW) and its byte expand (AVX512VBMI2), as the cipher's
// AVX-512 engine uses (see utf8_blocks.h). Only this file is compiled for
// them, and all of its code is private to it but the function at the end.
//
// A block is read twice, as it is and one byte earlier, so that each byte
// sits beside the byte before it: a Russian letter's second byte is the one
// after a lead D0 or D1. Per-byte masks choose each alphabet's arithmetic,
// and the byte expand hands the letters their shifts one after another. The
// lead that a moved letter needs (D0 up to п, D1 from р) goes where the
// letters' mask moved down by one points; a letter first has its lead before
// the block, which is written alone. (A masked store of the leads, one byte
// before the letters, was slower on the AMD Zen 4 that this was measured on.)

#include "utf8_blocks.h"

#include <cstdint>
#include <immintrin.h>

namespace tarvil::detail {

namespace {

__m512i Splat(int byte)
{
    return _mm512_set1_epi8(static_cast<char>(byte));
}

// Each letter's shift: the run's shifts from the key position on, one per letter.
__m512i SpreadRun(const std::uint8_t *run, __mmask64 letters)
{
    return _mm512_maskz_expand_epi8(letters, _mm512_loadu_si512(run));
}

// The bytes C2..DF, which start two-byte characters.
__mmask64 TwoByteLeads(__m512i bytes)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(0xC2)), Splat(0xDF - 0xC2 + 1));
}

// The bytes that start no character: C0, C1 and F5..FF.
__mmask64 StartsNothing(__m512i bytes)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(0xC0)), Splat(2)) |
           _mm512_cmpge_epu8_mask(bytes, Splat(0xF5));
}

// The bytes E1..EC, which start three-byte characters whose second byte may
// be any continuation (dashes, quotation marks, the ellipsis, №, €, CJK).
__mmask64 ThreeByteLeads(__m512i bytes)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(0xE1)), Splat(0xEC - 0xE1 + 1));
}

// Whether the block is valid UTF-8 as far as its bytes go, with the
// characters that begin in the kLookBehind bytes before it: each continuation
// where a lead before it asks for one and nowhere else, no byte that starts
// no character (C0, C1, F5..FF), and the second byte in range after E0
// (no overlong form), ED (no surrogate), F0 (no overlong form) and F4 (up to
// U+10FFFF). Characters that the last bytes begin are checked by what goes on
// from them.
[[gnu::always_inline]] inline bool IsUtf8(const unsigned char *in, __m512i text, __m512i before,
                                          __mmask64 continuations)
{
    const __m512i twoBefore = _mm512_loadu_si512(in - 2);
    const __m512i threeBefore = _mm512_loadu_si512(in - 3);
    const __mmask64 wanted = _mm512_cmpge_epu8_mask(before, Splat(0xC0)) |
                             _mm512_cmpge_epu8_mask(twoBefore, Splat(0xE0)) |
                             _mm512_cmpge_epu8_mask(threeBefore, Splat(0xF0));
    // The byte before too: a quick block leaves its last byte to the next.
    const __mmask64 noStart = StartsNothing(text) | StartsNothing(before);
    const __mmask64 outOfRange =
        _mm512_mask_cmplt_epu8_mask(_mm512_cmpeq_epi8_mask(before, Splat(0xE0)), text, Splat(0xA0)) |
        _mm512_mask_cmpge_epu8_mask(_mm512_cmpeq_epi8_mask(before, Splat(0xED)), text, Splat(0xA0)) |
        _mm512_mask_cmplt_epu8_mask(_mm512_cmpeq_epi8_mask(before, Splat(0xF0)), text, Splat(0x90)) |
        _mm512_mask_cmpge_epu8_mask(_mm512_cmpeq_epi8_mask(before, Splat(0xF4)), text, Splat(0x90));
    return continuations == wanted && (noStart | outOfRange) == 0;
}

struct Avx512 {
    static constexpr std::size_t kWidth = 64;
    // The blocks read and write whole cache lines: measured a little faster
    // on the Zen 4 (about 0.115 against 0.12 ms a million characters in cache).
    static constexpr bool kAlignsBlocks = true;

    static bool QuickBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out, [](__m512i, __m512i before, __mmask64 continuations) {
            // Each continuation after a two-byte lead, each lead followed by
            // a continuation, and no other byte beyond ASCII: checked for the
            // block's bytes and the one before, as the bytes before them, so
            // the last byte is checked with the next block or, when it starts
            // a character, by going on from it.
            const __mmask64 leadsBefore = TwoByteLeads(before);
            const __mmask64 startsBefore = _mm512_cmpge_epu8_mask(before, Splat(0xC0));
            return continuations == leadsBefore && startsBefore == leadsBefore;
        });
    }

    static bool DashBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                          unsigned char *out, unsigned &wanted, bool &threeByteCharacters)
    {
        return TransformBlock(shifts, position, in, out, [&](__m512i text, __m512i, __mmask64 continuations) {
            // Each byte beyond ASCII a continuation or a lead of two bytes or
            // of three (E1..EC), and continuations just where the leads before
            // them want them.
            const std::uint64_t beyondAscii = _cvtmask64_u64(_mm512_movepi8_mask(text));
            const std::uint64_t threeByteLeads = _cvtmask64_u64(ThreeByteLeads(text));
            const std::uint64_t leads = _cvtmask64_u64(TwoByteLeads(text)) | threeByteLeads;
            const std::uint64_t continuationBits = _cvtmask64_u64(continuations);
            if ((beyondAscii & ~(continuationBits | leads)) != 0 ||
                continuationBits != ((leads << 1) | (threeByteLeads << 2) | wanted))
                return false;
            wanted = static_cast<unsigned>((leads >> 63) | (threeByteLeads >> 62));
            threeByteCharacters = threeByteLeads != 0;
            return true;
        });
    }

    static bool WholeBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out, [in](__m512i text, __m512i before, __mmask64 continuations) {
            return IsUtf8(in, text, before, continuations);
        });
    }

    // Moves the block's letters, and writes them if `isValid` takes the
    // block: called with its bytes, the bytes before them and the mask of
    // its continuations.
    template <class Check>
    [[gnu::always_inline]] static bool TransformBlock(const LetterShifts &shifts, std::size_t &position,
                                                      const unsigned char *in, unsigned char *out, Check isValid)
    {
        const __m512i text = _mm512_loadu_si512(in);
        const __m512i before = _mm512_loadu_si512(in - 1);

        const __m512i latinPlace = _mm512_sub_epi8(_mm512_or_si512(text, Splat(0x20)), Splat('a'));
        const __mmask64 latin = _mm512_cmplt_epu8_mask(latinPlace, Splat(26));
        // А..п is D0 90..BF, р..я D1 80..8F: the lead less one before a byte
        // below 90 is D0 for exactly those pairs, for a lead D1 before ASCII
        // and for a lead D0 before a byte from C0 on, which are no UTF-8: the
        // check below refuses such a block before it is written.
        const __m512i leadLessOne =
            _mm512_mask_sub_epi8(before, _mm512_cmplt_epu8_mask(text, Splat(0x90)), before, Splat(1));
        const __mmask64 russian = _mm512_cmpeq_epi8_mask(leadLessOne, Splat(kLowRussianLead));
        const __mmask64 letters = latin | russian;
        const __m512i latinShift = SpreadRun(shifts.latin + position, letters);
        const __m512i russianShift = SpreadRun(shifts.russian + position, letters);

        // Latin: the moved letter, less 26 where its place passes 25.
        const __mmask64 latinWraps =
            _mm512_mask_cmpge_epu8_mask(latin, _mm512_add_epi8(latinPlace, latinShift), Splat(26));
        // Russian: as in the AVX2 engine, the letter is moved on its second
        // byte, whose low five bits are its place in its alphabet plus 16.
        const __m512i added = _mm512_add_epi8(text, russianShift);
        const __m512i changed = _mm512_xor_si512(text, added);
        // The low five bits of `added`, bits 7..5 of `text` (a bitwise choice).
        const __m512i kept = _mm512_ternarylogic_epi32(Splat(0x1F), added, text, 0xCA);
        // Bit 5 flipped where bit 4 changed.
        const __m512i second =
            _mm512_ternarylogic_epi32(kept, _mm512_add_epi8(changed, changed), Splat(0x20), 0x78);
        const __mmask64 highHalf = _mm512_mask_cmplt_epu8_mask(russian, second, Splat(0x90)); // р..я

        __m512i result = _mm512_mask_add_epi8(text, latin, text, latinShift);
        result = _mm512_mask_sub_epi8(result, latinWraps, result, Splat(26));
        result = _mm512_mask_mov_epi8(result, russian, second);
        result = _mm512_mask_mov_epi8(result, russian >> 1, Splat(kLowRussianLead));
        result = _mm512_mask_mov_epi8(result, highHalf >> 1, Splat(kHighRussianLead));

        // Checked last, so that the work above is done on every path and
        // its constants stay in registers.
        if (!isValid(text, before, _mm512_cmplt_epi8_mask(text, Splat(0xC0)))) // 80..BF, as signed bytes
            return false;
        // A Russian letter first has its lead before the block, which the
        // block before left as it was: it is written there, or, for any other
        // block, where the store below then writes again.
        unsigned char *firstLead = russian & 1 ? out - 1 : out;
        *firstLead = static_cast<unsigned char>(kLowRussianLead + (highHalf & 1));
        _mm512_storeu_si512(out, result);
        position += static_cast<std::size_t>(__builtin_popcountll(letters));
        return true;
    }
};

} // namespace

std::size_t TransformUtf8Avx512(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                                char *out)
{
    return TransformInOnePass<Avx512>(shifts, position, in, size, out);
}

} // namespace tarvil::detail
