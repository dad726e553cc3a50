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

// The one pass: each block of 32 bytes that holds only ASCII and two-byte
// characters is checked, and its letters found and moved, in registers; any
// other block goes character by character. A Russian letter's Windows-1251
// byte is worked out from its second byte, moved within its case, and turned
// back into a second byte and, before it, the lead that the moved letter
// needs (D0 up to п, D1 from р).

// Byte i of the result is byte i - 1 of `bytes`; byte 0 is 0.
__m256i FromPrevious(__m256i bytes)
{
    return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
}

// Byte i of the result is byte i + 1 of `bytes`; byte 31 is 0.
__m256i FromNext(__m256i bytes)
{
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
}

// The runs of shifts for the lower and the upper half of a block.
__m256i LoadRuns(const std::uint8_t *lower, const std::uint8_t *upper)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The shuffle index of each letter's shift in its half's run: the number of
// letters before it in its half, in the low four bits. As in the cipher's
// own AVX2 engine: counting from 15 in each half's first byte makes a letter's
// index the number of letters up to and including it, plus 15, whose low
// four bits are one less.
__m256i ShiftIndex(__m256i letters)
{
    const __m256i fromFifteen = _mm256_setr_epi8(15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                                 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i sum = _mm256_sub_epi8(fromFifteen, letters);
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 8));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 16));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 32));
    const __m256i lastOfFirstEight = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7, //
                                                      -1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7);
    return _mm256_add_epi8(sum, _mm256_shuffle_epi8(sum, lastOfFirstEight));
}

struct BlockLetters {
    __m256i latin;   // all ones at each ASCII letter
    __m256i russian; // all ones at each Russian letter's second byte
    __m256i place;   // a Latin letter's place less 128; a Russian letter's Windows-1251 byte
};

// The letters of a block of ASCII and two-byte characters that starts at a
// character's start.
BlockLetters FindLetters(__m256i text)
{
    // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
    const __m256i latinPlace = _mm256_add_epi8(_mm256_or_si256(text, Splat(0x20)), Splat(128 - 'a'));
    const __m256i latin = _mm256_cmpgt_epi8(Splat(-128 + 26), latinPlace);
    const __m256i lead = FromPrevious(text);
    // Compared as signed bytes, among continuation bytes (-128..-65).
    const __m256i firstHalf = // А..п: D0 90..D0 BF
        _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(kLowRussianLead)), _mm256_cmpgt_epi8(text, Splat(0x8F)));
    const __m256i secondHalf = // р..я: D1 80..D1 8F
        _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(kHighRussianLead)), _mm256_cmpgt_epi8(Splat(0x90), text));
    const __m256i toWindows1251 =
        _mm256_or_si256(_mm256_and_si256(firstHalf, Splat(0x30)), _mm256_and_si256(secondHalf, Splat(0x70)));
    const __m256i russian = _mm256_or_si256(firstHalf, secondHalf);
    return {latin, russian, _mm256_blendv_epi8(_mm256_add_epi8(text, toWindows1251), latinPlace, latin)};
}

// Whether a block holds only ASCII and whole two-byte characters, the last of
// which may run past it; a continuation byte first is not whole.
bool AsciiAndTwoByte(__m256i text)
{
    // Compared as signed bytes: C2..DF are -62..-33, 80..BF are -128..-65.
    const __m256i leads = _mm256_and_si256(_mm256_cmpgt_epi8(text, Splat(0xC1)), _mm256_cmpgt_epi8(Splat(0xE0), text));
    const unsigned leadMask = Mask(leads);
    const unsigned continuationMask = Mask(Continuations(text));
    return (leadMask | continuationMask) == Mask(text) && continuationMask == leadMask << 1;
}

// Moves the letters of one block, which AsciiAndTwoByte accepted, by the
// shifts from `position` on; returns the number of letters.
std::size_t MoveLetters(const LetterShifts &shifts, std::size_t position, __m256i text, unsigned char *out)
{
    const BlockLetters found = FindLetters(text);
    const __m256i letters = _mm256_or_si256(found.latin, found.russian);
    const unsigned letterMask = Mask(letters);
    if (letterMask == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);
        return 0;
    }
    const std::size_t upperStart = position + static_cast<unsigned>(__builtin_popcount(letterMask & 0xFFFF));
    const __m256i index = ShiftIndex(letters);
    const __m256i latinShift =
        _mm256_shuffle_epi8(LoadRuns(shifts.latin + position, shifts.latin + upperStart), index);
    const __m256i russianShift =
        _mm256_shuffle_epi8(LoadRuns(shifts.russian + position, shifts.russian + upperStart), index);

    // A Latin letter wraps where its place moved on passes 25.
    const __m256i latinStays = _mm256_cmpgt_epi8(Splat(-128 + 26), _mm256_add_epi8(found.place, latinShift));
    const __m256i latinMoved =
        _mm256_sub_epi8(_mm256_add_epi8(text, latinShift), _mm256_andnot_si256(latinStays, Splat(26)));
    // A Russian letter keeps its case bits and moves within the low five;
    // it is then the second byte less 0x30 (А..п) or 0x70 (р..я, 0xF0..0xFF,
    // compared as signed bytes among the letters).
    const __m256i russianMoved =
        _mm256_or_si256(_mm256_and_si256(found.place, Splat(0xE0)),
                        _mm256_and_si256(_mm256_add_epi8(found.place, russianShift), Splat(0x1F)));
    const __m256i highHalf = _mm256_cmpgt_epi8(russianMoved, Splat(0xEF));
    const __m256i second = _mm256_sub_epi8(russianMoved, _mm256_or_si256(Splat(0x30), _mm256_and_si256(highHalf, Splat(0x40))));
    // The lead each Russian letter needs, moved onto the byte before it; 0,
    // which leaves the byte as it is, before every other byte.
    const __m256i lead = FromNext(_mm256_and_si256(found.russian, _mm256_sub_epi8(Splat(kLowRussianLead), highHalf)));

    __m256i result = _mm256_blendv_epi8(text, latinMoved, found.latin);
    result = _mm256_blendv_epi8(result, second, found.russian);
    result = _mm256_blendv_epi8(result, lead, lead);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), result);
    return static_cast<std::size_t>(__builtin_popcount(letterMask));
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

    // The one pass over a block: returns the bytes done, or 0, doing
    // nothing, for a block to go character by character.
    static std::size_t TransformBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                                      unsigned char *out)
    {
        const __m256i text = Load(in);
        if (!AsciiAndTwoByte(text))
            return 0;
        position += MoveLetters(shifts, position, text, out);
        // A lead last waits for its letter, which is in the next block.
        return in[kWidth - 1] >= 0xC0 ? kWidth - 1 : kWidth;
    }
};

} // namespace

std::size_t TransformUtf8Avx2(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                              char *out)
{
    return TransformInOnePass<Avx2>(shifts, position, in, size, out);
}

std::size_t MapUtf8Avx2(const char *in, std::size_t size, char *mapped)
{
    return MapChunk<Avx2>(in, size, mapped);
}

void UnmapUtf8Avx2(const char *original, const char *moved, std::size_t size, char *out)
{
    UnmapChunk<Avx2>(original, moved, size, out);
}

} // namespace tarvil::detail
