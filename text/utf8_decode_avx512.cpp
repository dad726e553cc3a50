// UTF-8 to Windows-1251 64 bytes at a time with AVX-512's byte instructions
// (AVX512BW), as the AVX2 engine does it 32 at a time (see utf8_decode.h and
// utf8_decode_avx2.cpp). Only this file is compiled for AVX-512, and all of
// its code is private to it but the function at the end.
//
// The bytes kept are packed sixteen at a time: widened to 32 bits, packed
// with the compress of AVX-512's base, and narrowed again, which every
// processor with AVX512BW has (the byte compress of AVX512VBMI2 not).

#include "utf8_decode.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kWidth = 64;
// Every lane of 32 bits. The masked forms of the broadcast, widening and
// narrowing (and of the extracts, with 0xF) start from zeros, where GCC 12
// warns that the plain ones read an undefined register.
constexpr __mmask16 kAll = 0xFFFF;

__m512i Splat(int byte)
{
    return _mm512_set1_epi8(static_cast<char>(byte));
}

__m512i Load(const unsigned char *bytes)
{
    return _mm512_loadu_si512(bytes);
}

// A 16-entry table in each quarter, for a byte shuffle.
__m512i Table(const unsigned char *entries)
{
    return _mm512_maskz_broadcast_i32x4(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries)));
}

__mmask64 Equal(__m512i bytes, int byte)
{
    return _mm512_cmpeq_epi8_mask(bytes, Splat(byte));
}

__mmask64 Below(__m512i bytes, int bound)
{
    return _mm512_cmplt_epu8_mask(bytes, Splat(bound));
}

// Each byte's entry in the table by its low four bits.
__m512i LookUp(__m512i table, __m512i bytes)
{
    return _mm512_shuffle_epi8(table, _mm512_and_si512(bytes, Splat(0x0F)));
}

// The byte of a character that starts with D0 or D1, from its second byte.
__m512i CyrillicBytes(__mmask64 low, __m512i second)
{
    const __mmask64 below90 = Below(second, 0x90);
    // А..п is D0 90..BF, р..я D1 80..8F: the letters 0xC0..0xFF in order.
    const __mmask64 russian = low ^ below90;
    const __m512i letters = _mm512_add_epi8(second, _mm512_mask_blend_epi8(low, Splat(0x70), Splat(0x30)));
    // D0 80..8F (Ё, Ђ...) and D1 90..9F (ё, ђ...) by table; D1 A0..BF Windows-1251 lacks.
    const __m512i capitals = LookUp(Table(kCyrillicCapitals.data()), second);
    const __m512i small = _mm512_maskz_mov_epi8(Below(second, 0xA0), LookUp(Table(kCyrillicSmall.data()), second));
    return _mm512_mask_blend_epi8(russian, _mm512_mask_blend_epi8(low, small, capitals), letters);
}

// The byte of a character C2 80..C2 BF, from its second byte: the byte itself
// where Windows-1251 has it, 0 elsewhere.
__m512i Latin1Bytes(__m512i second)
{
    const __m512i row = _mm512_shuffle_epi8(Table(kLatin1Rows.data()),
                                            _mm512_and_si512(_mm512_srli_epi16(second, 4), Splat(0x0F)));
    const __m512i column = LookUp(Table(kLatin1Columns.data()), second);
    return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(row, column), second);
}

// The byte of a character that starts with E2, from its second and third
// bytes: the punctuation E2 80 90..BF by table, and €, №, ™.
__m512i ThreeByteBytes(__m512i second, __m512i third)
{
    const __m512i from90 = LookUp(Table(kPunctuation.data() + 0x10), third);
    const __m512i fromA0 = LookUp(Table(kPunctuation.data() + 0x20), third);
    const __m512i fromB0 = LookUp(Table(kPunctuation.data() + 0x30), third);
    __m512i punctuation = _mm512_mask_blend_epi8(Below(third, 0xB0), fromB0, fromA0);
    punctuation = _mm512_mask_blend_epi8(Below(third, 0xA0), punctuation, from90);
    punctuation = _mm512_maskz_mov_epi8(Equal(second, 0x80) & ~Below(third, 0x90), punctuation);
    const __mmask64 after84 = Equal(second, 0x84);
    punctuation = _mm512_mask_mov_epi8(punctuation, Equal(second, 0x82) & Equal(third, 0xAC), Splat(kEuroSignByte));
    punctuation = _mm512_mask_mov_epi8(punctuation, after84 & Equal(third, 0x96), Splat(kNumeroSignByte));
    return _mm512_mask_mov_epi8(punctuation, after84 & Equal(third, 0xA2), Splat(kTradeMarkSignByte));
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m512i bytes, __mmask64 kept, unsigned char *out)
{
    const auto keptBits = _cvtmask64_u64(kept);
    std::size_t at = 0;
    const auto packQuarter = [&](__m128i quarter, unsigned shift) {
        const auto quarterKept = static_cast<__mmask16>(keptBits >> shift);
        const __m512i packed = _mm512_maskz_compress_epi32(quarterKept, _mm512_maskz_cvtepu8_epi32(kAll, quarter));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm512_maskz_cvtepi32_epi8(kAll, packed));
        at += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(quarterKept)));
    };
    packQuarter(_mm512_maskz_extracti32x4_epi32(0xF, bytes, 0), 0);
    packQuarter(_mm512_maskz_extracti32x4_epi32(0xF, bytes, 1), 16);
    packQuarter(_mm512_maskz_extracti32x4_epi32(0xF, bytes, 2), 32);
    packQuarter(_mm512_maskz_extracti32x4_epi32(0xF, bytes, 3), 48);
    return at;
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open)
{
    const __m512i text = Load(in);
    const __m512i second = Load(in + 1);
    const std::uint64_t lineFeeds = Equal(text, '\n');
    const std::uint64_t carriageReturns = Equal(text, '\r');
    const std::uint64_t breaks = lineFeeds | (carriageReturns & ~std::uint64_t{Equal(second, '\n')});
    const std::uint64_t resets = lineFeeds | carriageReturns;
    const std::uint64_t beyondAscii = _mm512_movepi8_mask(text);
    if (beyondAscii == 0 && open == 0) {
        _mm512_storeu_si512(out, text);
        CountLines(cursor, breaks, resets, ~std::uint64_t{0});
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    const __mmask64 low = Equal(text, 0xD0);
    const __mmask64 cyrillic = low | Equal(text, 0xD1);
    const __mmask64 latin1 = Equal(text, 0xC2);
    const __mmask64 threeByte = Equal(text, 0xE2);
    const std::uint64_t continuations = _mm512_mask_cmplt_epu8_mask(beyondAscii, text, Splat(0xC0));
    const std::uint64_t leads = cyrillic | latin1 | threeByte;
    const std::uint64_t threeByteLeads = threeByte;
    // Each byte beyond ASCII such a lead or a continuation, and the
    // continuations just where the leads want them, those before the block too.
    const std::uint64_t wanted = (leads << 1) | (threeByteLeads << 2) | open;
    const auto wantedAfter = static_cast<unsigned>((leads >> 63) | (threeByteLeads >> 62));
    if ((beyondAscii & ~(continuations | leads)) != 0 || wanted != continuations)
        return false;

    __m512i bytes = _mm512_mask_mov_epi8(text, cyrillic, CyrillicBytes(low, second));
    if ((latin1 | threeByte) != 0) {
        bytes = _mm512_mask_mov_epi8(bytes, latin1, Latin1Bytes(second));
        if (threeByteLeads != 0)
            bytes = _mm512_mask_mov_epi8(bytes, threeByte, ThreeByteBytes(second, Load(in + 2)));
    }
    if (_mm512_mask_cmpeq_epi8_mask(leads, bytes, _mm512_setzero_si512()) != 0)
        return false; // a character that Windows-1251 lacks
    const std::uint64_t starts = ~continuations;
    const std::size_t written = Pack(bytes, starts, out);
    CountLines(cursor, breaks, resets, starts);
    cursor.read += kWidth;
    cursor.written += written;
    open = wantedAfter;
    return true;
}

} // namespace

void DecodeBlocksAvx512(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
{
    // A copy that stays in registers: `out` may point anywhere, so after
    // every store to it the original would be read again.
    DecodeCursor cursor = cursorGiven;
    unsigned open = 0;
    while (cursor.read + kWidth + 2 <= size && DecodeBlock(in + cursor.read, out + cursor.written, cursor, open)) {
    }
    ReopenCharacter(in, cursor, open);
    cursorGiven = cursor;
}

} // namespace tarvil::detail
