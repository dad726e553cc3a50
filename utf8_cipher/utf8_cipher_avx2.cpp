// The UTF-8 cipher's one pass 64 bytes at a time with AVX2 (see
// utf8_blocks.h). Only this file is compiled for AVX2, and all of its code is
// private to it but the function at the end.
//
// A block is read twice, as it is and one byte earlier, so that each byte
// sits beside the byte before it: a Russian letter's second byte is the one
// after a lead D0 or D1. The letter moves on its second byte, and the lead
// that the moved letter needs (D0 up to п, D1 from р) is moved onto the byte
// before it. A byte shuffle fetches each letter's shift from the block's run
// of the key, as in the cipher's own AVX2 engine.

#include "key_shuffle_avx2.h"
#include "utf8_blocks.h"

#include <cstdint>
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

unsigned Mask(__m256i bytes)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

// The top bits of two halves' bytes, the lower half's in the low 32 bits.
std::uint64_t Mask64(__m256i lower, __m256i upper)
{
    return Mask(lower) | (std::uint64_t{Mask(upper)} << 32);
}

// Byte i of the result is byte i + 1 of `bytes`; byte 31 is 0.
__m256i FromNext(__m256i bytes)
{
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
}

// All ones on each byte below `bound`, compared as signed bytes. (Written as
// the bound greater than the bytes: the compiler makes a byte greater than a
// constant a minimum and an equality, one instruction more.)
__m256i Below(int bound, __m256i bytes)
{
    return _mm256_cmpgt_epi8(Splat(bound), bytes);
}

// The bytes C2..DF, which start two-byte characters: moved to -128..-99.
__m256i TwoByteLeads(__m256i bytes)
{
    return Below(-128 + 0xDF - 0xC2 + 1, _mm256_add_epi8(bytes, Splat(0x80 - 0xC2)));
}

// The bytes E1..EC, which start three-byte characters whose second byte may
// be any continuation (dashes, quotation marks, the ellipsis, №, €, CJK).
__m256i ThreeByteLeads(__m256i bytes)
{
    return Below(-128 + 0xEC - 0xE1 + 1, _mm256_add_epi8(bytes, Splat(0x80 - 0xE1)));
}

// Whether the block is valid UTF-8 as far as its bytes go, with the
// characters that begin in the three bytes before it: each continuation
// where a lead before it asks for one and nowhere else, no byte that starts
// no character (C0, C1, F5..FF), and the second byte in range after E0 (no
// overlong form), ED (no surrogate), F0 (no overlong form) and F4 (up to
// U+10FFFF). Characters that the last bytes begin are checked by what goes
// on from them. A byte's excess over a bound is nonzero where it passes it.
[[gnu::always_inline]] inline bool IsUtf8(const unsigned char *in, __m256i text, __m256i before,
                                          unsigned continuations)
{
    const __m256i twoBefore = Load(in - 2);
    const __m256i threeBefore = Load(in - 3);
    const __m256i wanted = _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu8(before, Splat(0xBF)),
                                                           _mm256_subs_epu8(twoBefore, Splat(0xDF))),
                                           _mm256_subs_epu8(threeBefore, Splat(0xEF)));
    const unsigned notWanted = Mask(_mm256_cmpeq_epi8(wanted, _mm256_setzero_si256()));
    const __m256i noStart = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(text, Splat(1)), Splat(0xC1)),
                                            _mm256_subs_epu8(text, Splat(0xF4)));
    // 80..9F and 80..8F, as signed bytes; above them, ASCII too, which no
    // continuation is anyway.
    const __m256i below0xA0 = Below(0xA0, text);
    const __m256i below0x90 = Below(0x90, text);
    const __m256i outOfRange = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(before, Splat(0xE0)), below0xA0),
                        _mm256_andnot_si256(below0xA0, _mm256_cmpeq_epi8(before, Splat(0xED)))),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(before, Splat(0xF0)), below0x90),
                        _mm256_andnot_si256(below0x90, _mm256_cmpeq_epi8(before, Splat(0xF4)))));
    const unsigned valid = Mask(_mm256_cmpeq_epi8(_mm256_or_si256(noStart, outOfRange), _mm256_setzero_si256()));
    return continuations == ~notWanted && valid == 0xFFFFFFFFu;
}

// One half of a block with its letters moved: the result with every lead as
// it was, what each Russian letter's lead is to be xored with, on the
// letter's second byte (0 or 1, turning D0 into D1 and back; 0 on every
// other byte), and the mask of the letters.
struct MovedHalf {
    __m256i result;
    __m256i leadChanges;
    unsigned letterMask;
};

[[gnu::always_inline]] inline MovedHalf MoveLetters(const LetterShifts &shifts, std::size_t position, __m256i text,
                                                    __m256i before)
{
    // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
    const __m256i latinPlace = _mm256_add_epi8(_mm256_or_si256(text, Splat(0x20)), Splat(128 - 'a'));
    const __m256i latin = Below(-128 + 26, latinPlace);
    // 90..BF after D0 is А..п, 80..8F after D1 is р..я: read as one
    // number of two bytes, D090..D18F. The lead plus all ones where the
    // byte after it is 80..8F (as signed bytes, below 90) is D0 for
    // exactly those pairs and for a lead D0 before a byte beyond BF or
    // ASCII, which is no UTF-8: the check refuses such a block before it
    // is written.
    const __m256i russian = _mm256_cmpeq_epi8(_mm256_add_epi8(before, Below(0x90, text)), Splat(kLowRussianLead));
    const __m256i letters = _mm256_or_si256(latin, russian);
    const unsigned letterMask = Mask(letters);

    const BlockShifts letterShifts = ShiftsOfLetters(shifts.latin, shifts.russian, position, letters, letterMask);
    const __m256i latinShift = letterShifts.latin;
    const __m256i russianShift = letterShifts.russian;

    // A Latin letter wraps where its place moved on passes 25.
    const __m256i latinStays = Below(-128 + 26, _mm256_add_epi8(latinPlace, latinShift));
    // What each Latin letter moves by, 0 on every other byte: added
    // rather than blended in, in fewer instructions.
    const __m256i latinMove =
        _mm256_and_si256(latin, _mm256_sub_epi8(latinShift, _mm256_andnot_si256(latinStays, Splat(26))));
    // A Russian letter's second byte has the letter's place in its
    // alphabet plus 16 in its low five bits (D0 90..9F, A0..AF are
    // А..П, Р..Я; D0 B0..BF, D1 80..8F are а..п, р..я), and the letter is a
    // capital exactly when bits 5 and 4 differ. So the moved letter takes
    // the low five bits of the byte plus its shift, keeps bits 7 and 6,
    // and flips bit 5 where bit 4 changed: xored into the byte, rather
    // than blended in, in fewer steps on processors where a blend is
    // several. Its lead is D1 exactly when it is 80..8F.
    const __m256i changed = _mm256_xor_si256(text, _mm256_add_epi8(text, russianShift));
    const __m256i secondChanges = _mm256_and_si256(
        russian, _mm256_xor_si256(_mm256_and_si256(changed, Splat(0x1F)),
                                  _mm256_and_si256(_mm256_add_epi8(changed, changed), Splat(0x20))));
    const __m256i second = _mm256_xor_si256(text, secondChanges);
    // D0, plus one below 90 (less all ones), against the lead before.
    const __m256i leadChanges = _mm256_and_si256(
        russian, _mm256_xor_si256(before, _mm256_sub_epi8(Splat(kLowRussianLead), Below(0x90, second))));
    return {_mm256_xor_si256(_mm256_add_epi8(text, latinMove), secondChanges), leadChanges, letterMask};
}

// A block is 64 bytes, two halves of 32 done one after the other, so that
// the checks and the loop's own work come once per 64 bytes; its masks have
// a bit per byte, the lower half's in the low 32 bits.
struct Avx2 {
    static constexpr std::size_t kWidth = 64;
    // Blocks at multiples of 32 bytes in memory were measured much slower on
    // the Zen 4 (about 0.45 against 0.26 ms a million characters in cache),
    // for a reason not found.
    static constexpr bool kAlignsBlocks = false;

    static bool QuickBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out,
                              [in](const __m256i *text, const __m256i *, std::uint64_t continuations) {
                                  // Each byte beyond ASCII a continuation or a two-byte lead, and
                                  // each continuation right after a lead. With no longer character
                                  // open, the byte before the block was checked so with the block
                                  // or the character before, and from C0 on it is such a lead.
                                  const std::uint64_t beyondAscii = Mask64(text[0], text[1]);
                                  const std::uint64_t leads = Mask64(TwoByteLeads(text[0]), TwoByteLeads(text[1]));
                                  const std::uint64_t leadBefore = in[-1] >= 0xC0 ? 1u : 0u;
                                  return (beyondAscii & ~(continuations | leads)) == 0 &&
                                         continuations == ((leads << 1) | leadBefore);
                              });
    }

    static bool DashBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                          unsigned char *out, unsigned &wanted, bool &threeByteCharacters)
    {
        return TransformBlock(
            shifts, position, in, out, [&](const __m256i *text, const __m256i *, std::uint64_t continuations) {
                // Each byte beyond ASCII a continuation or a lead of two bytes or
                // of three (E1..EC), and continuations just where the leads before
                // them want them.
                const std::uint64_t beyondAscii = Mask64(text[0], text[1]);
                const std::uint64_t threeByteLeads = Mask64(ThreeByteLeads(text[0]), ThreeByteLeads(text[1]));
                const std::uint64_t leads = Mask64(TwoByteLeads(text[0]), TwoByteLeads(text[1])) | threeByteLeads;
                if ((beyondAscii & ~(continuations | leads)) != 0 ||
                    continuations != ((leads << 1) | (threeByteLeads << 2) | wanted))
                    return false;
                wanted = static_cast<unsigned>((leads >> 63) | (threeByteLeads >> 62));
                threeByteCharacters = threeByteLeads != 0;
                return true;
            });
    }

    static bool WholeBlock(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                           unsigned char *out)
    {
        return TransformBlock(shifts, position, in, out,
                              [in](const __m256i *text, const __m256i *before, std::uint64_t continuations) {
                                  return IsUtf8(in, text[0], before[0], static_cast<unsigned>(continuations)) &&
                                         IsUtf8(in + 32, text[1], before[1],
                                                static_cast<unsigned>(continuations >> 32));
                              });
    }

    // Moves the block's letters, and writes them if `isValid` takes the
    // block: called with its halves, the bytes before each and the mask of
    // its continuations.
    template <class Check>
    [[gnu::always_inline]] static bool TransformBlock(const LetterShifts &shifts, std::size_t &position,
                                                      const unsigned char *in, unsigned char *out, Check isValid)
    {
        const __m256i text[2] = {Load(in), Load(in + 32)};
        const __m256i before[2] = {Load(in - 1), Load(in + 31)};
        const MovedHalf lower = MoveLetters(shifts, position, text[0], before[0]);
        const MovedHalf upper = MoveLetters(
            shifts, position + static_cast<unsigned>(__builtin_popcount(lower.letterMask)), text[1], before[1]);
        // Each lead's change goes onto the byte before its letter: the
        // upper half's first onto the lower half's last byte.
        const __m256i lowerResult = _mm256_xor_si256(
            lower.result, _mm256_alignr_epi8(_mm256_permute2x128_si256(lower.leadChanges, upper.leadChanges, 0x21),
                                             lower.leadChanges, 1));
        const __m256i upperResult = _mm256_xor_si256(upper.result, FromNext(upper.leadChanges));
        if (!isValid(text, before, Mask64(Below(0xC0, text[0]), Below(0xC0, text[1]))))
            return false;

        // A Russian letter first has its lead before the block, which the
        // block before left as it was: it is written there when it changes,
        // or, for any other block, where the store below then writes again.
        const auto firstLeadChange = static_cast<unsigned char>(_mm256_cvtsi256_si32(lower.leadChanges));
        *(firstLeadChange != 0 ? out - 1 : out) = static_cast<unsigned char>(in[-1] ^ firstLeadChange);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), lowerResult);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), upperResult);
        position += static_cast<std::size_t>(__builtin_popcount(lower.letterMask)) +
                    static_cast<std::size_t>(__builtin_popcount(upper.letterMask));
        return true;
    }
};

} // namespace

std::size_t TransformUtf8Avx2(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                              char *out)
{
    return TransformInOnePass<Avx2>(shifts, position, in, size, out);
}

} // namespace tarvil::detail
