// UTF-8 to Windows-1251 64 bytes at a time with AVX-512's byte instructions
// (AVX512BW, AVX512VBMI and AVX512VBMI2), as the AVX2 engine does it 32 at a
// time (see utf8_decode.h and utf8_decode_avx2.cpp). Only this file is
// compiled for AVX-512, and all of its code is private to it but the
// function at the end.
//
// A block of ASCII and Cyrillic letters alone, the most common kind, is
// checked with few compares, and each Cyrillic letter's byte is looked up
// at once in a table of all 128 characters D0 80..D1 BF (a shuffle across
// two registers); the other characters are looked up in 16-entry tables.
// The bytes kept are packed together with one compress.

#include "utf8_decode.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kWidth = 64;
// Every lane of 32 bits. The masked forms of the broadcast and of the
// extracts (with 0xF) start from zeros, where GCC 12 warns that the plain
// ones read an undefined register.
constexpr __mmask16 kAll = 0xFFFF;

__m512i Splat(int byte)
{
    return _mm512_set1_epi8(static_cast<char>(byte));
}

__m512i Load(const unsigned char *bytes)
{
    return _mm512_loadu_si512(bytes);
}

// GCC builds a constant vector again wherever it is used, inside the loop
// too, with instructions of the port that the compares and shuffles need; a
// value it cannot see into stays in a register, or on the stack, instead.
__m512i Held(__m512i vector)
{
    asm("" : "+v"(vector));
    return vector;
}

__m512i HeldSplat(int byte)
{
    return Held(Splat(byte));
}

// A 16-entry table in each quarter, for a byte shuffle.
__m512i HeldTable(const unsigned char *entries)
{
    return Held(_mm512_maskz_broadcast_i32x4(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries))));
}

// The bytes of the characters D0 80..D0 BF and D1 80..D1 BF, U+0400..U+047F,
// 0 for those that Windows-1251 lacks.
inline constexpr auto kCyrillic = BytesOfCharacters<2 * kWidth>(0x400);

// The vectors that the blocks compare with, add and look up, made once
// before them.
struct BlockConstants {
    __m512i lineFeed = HeldSplat('\n');
    __m512i carriageReturn = HeldSplat('\r');
    __m512i allButLowBit = HeldSplat(0xFE);
    __m512i cyrillicLead = HeldSplat(0xD0);
    __m512i bit6 = HeldSplat(0x40);
    __m512i lowNibble = HeldSplat(0x0F);
    __m512i latin1Lead = HeldSplat(0xC2);
    __m512i threeByteLead = HeldSplat(0xE2);
    __m512i x80 = HeldSplat(0x80);
    __m512i x82 = HeldSplat(0x82);
    __m512i x84 = HeldSplat(0x84);
    __m512i x96 = HeldSplat(0x96);
    __m512i xA2 = HeldSplat(0xA2);
    __m512i xAC = HeldSplat(0xAC);
    __m512i euroSign = HeldSplat(kEuroSignByte);
    __m512i numeroSign = HeldSplat(kNumeroSignByte);
    __m512i tradeMarkSign = HeldSplat(kTradeMarkSignByte);
    __m512i cyrillicFromD0 = Held(Load(kCyrillic.data()));
    __m512i cyrillicFromD1 = Held(Load(kCyrillic.data() + kWidth));
    __m512i latin1Rows = HeldTable(kLatin1Rows.data());
    __m512i latin1Columns = HeldTable(kLatin1Columns.data());
    __m512i punctuation90 = HeldTable(kPunctuation.data() + 0x10);
    __m512i punctuationA0 = HeldTable(kPunctuation.data() + 0x20);
    __m512i punctuationB0 = HeldTable(kPunctuation.data() + 0x30);
};

// The bytes with their high bit set.
std::uint64_t SignBits(__m512i bytes)
{
    return _mm512_movepi8_mask(bytes);
}

__mmask64 Equal(__m512i bytes, __m512i other)
{
    return _mm512_cmpeq_epi8_mask(bytes, other);
}

// Each byte's entry in the table by its low four bits.
__m512i LookUp(__m512i table, __m512i bytes, const BlockConstants &k)
{
    return _mm512_shuffle_epi8(table, _mm512_and_si512(bytes, k.lowNibble));
}

// The Windows-1251 bytes of the Cyrillic characters at `leads`, D0 and D1,
// put into `bytes` there, 0 for those that Windows-1251 lacks; returns the
// leads of those it has. The table's index is the second byte's low six
// bits and the lead's low bit above them.
std::uint64_t CyrillicBytes(__m512i text, __m512i second, std::uint64_t leads, const BlockConstants &k,
                            __m512i &bytes)
{
    const __m512i index = _mm512_ternarylogic_epi32(second, _mm512_slli_epi16(text, 6), k.bit6, 0xF8); // a | (b & c)
    const __m512i letters = _mm512_permutex2var_epi8(k.cyrillicFromD0, index, k.cyrillicFromD1);
    bytes = _mm512_mask_mov_epi8(bytes, leads, letters);
    return _mm512_mask_test_epi8_mask(leads, letters, letters);
}

// The byte of a character C2 80..C2 BF, from its second byte: the byte itself
// where Windows-1251 has it, 0 elsewhere.
__m512i Latin1Bytes(__m512i second, const BlockConstants &k)
{
    const __m512i row = _mm512_shuffle_epi8(k.latin1Rows, _mm512_and_si512(_mm512_srli_epi16(second, 4), k.lowNibble));
    const __m512i column = LookUp(k.latin1Columns, second, k);
    return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(row, column), second);
}

// The byte of a character E2 80 80..E2 80 BF, from its third byte: the
// General Punctuation by table, the row by its bits 5 and 4 (E2 80 80..8F
// Windows-1251 lacks).
__m512i PunctuationBytes(__m512i third, const BlockConstants &k)
{
    const std::uint64_t fromA0 = SignBits(_mm512_slli_epi16(third, 2)); // bit 5
    const std::uint64_t odd = SignBits(_mm512_slli_epi16(third, 3));    // bit 4: rows 9 and B
    const __m512i low = _mm512_maskz_mov_epi8(odd, LookUp(k.punctuation90, third, k));
    const __m512i high =
        _mm512_mask_blend_epi8(odd, LookUp(k.punctuationA0, third, k), LookUp(k.punctuationB0, third, k));
    return _mm512_mask_blend_epi8(fromA0, low, high);
}

// The byte of a character that starts with E2, at `leads`, from its second
// and third bytes: the punctuation E2 80 90..BF, and €, №, ™, which are rare.
__m512i ThreeByteBytes(__m512i second, __m512i third, std::uint64_t leads, const BlockConstants &k)
{
    const __mmask64 after80 = Equal(second, k.x80);
    __m512i bytes = _mm512_maskz_mov_epi8(after80, PunctuationBytes(third, k));
    if ((leads & ~after80) == 0)
        return bytes;
    const __mmask64 after84 = Equal(second, k.x84);
    bytes = _mm512_mask_mov_epi8(bytes, Equal(second, k.x82) & Equal(third, k.xAC), k.euroSign);
    bytes = _mm512_mask_mov_epi8(bytes, after84 & Equal(third, k.x96), k.numeroSign);
    return _mm512_mask_mov_epi8(bytes, after84 & Equal(third, k.xA2), k.tradeMarkSign);
}

// Whether each byte beyond ASCII is one of `leads` or a continuation, and
// the continuations are just where the leads want them (one after each, two
// after `threeByteLeads`), those of a character begun before the block too.
bool WellFormed(std::uint64_t beyondAscii, std::uint64_t continuations, std::uint64_t leads,
                std::uint64_t threeByteLeads, unsigned open)
{
    const std::uint64_t wanted = (leads << 1) | (threeByteLeads << 2) | open;
    return (beyondAscii & ~(continuations | leads)) == 0 && wanted == continuations;
}

// The continuations that the block's last characters want from the next.
unsigned OpenAfter(std::uint64_t leads, std::uint64_t threeByteLeads)
{
    return static_cast<unsigned>((leads >> 63) | (threeByteLeads >> 62));
}

// The bytes of a block with any character of two or three bytes that the
// tables know, into `bytes`; false for a block with anything else.
bool AnyCharacterBytes(const unsigned char *in, __m512i text, __m512i second, std::uint64_t beyondAscii,
                       std::uint64_t continuations, std::uint64_t cyrillicLeads, const BlockConstants &k,
                       unsigned &open, __m512i &bytes)
{
    const __mmask64 latin1 = Equal(text, k.latin1Lead);
    const __mmask64 threeByte = Equal(text, k.threeByteLead);
    const std::uint64_t leads = cyrillicLeads | latin1 | threeByte;
    if (!WellFormed(beyondAscii, continuations, leads, threeByte, open))
        return false;
    bytes = text;
    CyrillicBytes(text, second, cyrillicLeads, k, bytes);
    bytes = _mm512_mask_mov_epi8(bytes, latin1, Latin1Bytes(second, k));
    if (threeByte != 0)
        bytes = _mm512_mask_mov_epi8(bytes, threeByte, ThreeByteBytes(second, Load(in + 2), threeByte, k));
    if (_mm512_mask_cmpeq_epi8_mask(leads, bytes, _mm512_setzero_si512()) != 0)
        return false; // a character that Windows-1251 lacks
    open = OpenAfter(leads, threeByte);
    return true;
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m512i bytes, std::uint64_t kept, unsigned char *out)
{
    // Compressed in a register, then stored whole: a compress straight into
    // memory is slow on some processors.
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, bytes));
    return static_cast<std::size_t>(std::popcount(kept));
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open, const BlockConstants &k)
{
    PrefetchAhead(in);
    const __m512i text = Load(in);
    const __m512i second = Load(in + 1);
    const std::uint64_t lineFeeds = Equal(text, k.lineFeed);
    const std::uint64_t carriageReturns = Equal(text, k.carriageReturn);
    const std::uint64_t breaks = lineFeeds | (carriageReturns & ~std::uint64_t{Equal(second, k.lineFeed)});
    const std::uint64_t beyondAscii = SignBits(text);
    if ((beyondAscii | open) == 0) {
        _mm512_storeu_si512(out, text);
        CountLines(cursor, breaks);
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    // 80..BF: bit 6 clear.
    const std::uint64_t continuations = beyondAscii & ~SignBits(_mm512_add_epi8(text, text));
    const std::uint64_t cyrillicLeads = Equal(_mm512_and_si512(text, k.allButLowBit), k.cyrillicLead);
    __m512i bytes = text;
    if (WellFormed(beyondAscii, continuations, cyrillicLeads, 0, open) &&
        CyrillicBytes(text, second, cyrillicLeads, k, bytes) == cyrillicLeads)
        open = OpenAfter(cyrillicLeads, 0);
    else if (!AnyCharacterBytes(in, text, second, beyondAscii, continuations, cyrillicLeads, k, open, bytes))
        return false;
    const std::size_t written = Pack(bytes, ~continuations, out);
    CountLines(cursor, breaks);
    cursor.read += kWidth;
    cursor.written += written;
    return true;
}

} // namespace

void DecodeBlocksAvx512(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
{
    // A copy that stays in registers: `out` may point anywhere, so after
    // every store to it the original would be read again.
    DecodeCursor cursor = cursorGiven;
    unsigned open = 0;
    const BlockConstants constants;
    while (cursor.read + kWidth + 2 <= size &&
           DecodeBlock(in + cursor.read, out + cursor.written, cursor, open, constants)) {
    }
    ReopenCharacter(in, cursor, open);
    cursorGiven = cursor;
}

} // namespace tarvil::detail
