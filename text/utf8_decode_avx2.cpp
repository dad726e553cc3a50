// UTF-8 to Windows-1251 32 bytes at a time with AVX2 (see utf8_decode.h).
// Only this file is compiled for AVX2, and all of its code is private to it
// but the function at the end.
//
// The block is read three times, from its first byte and from the two after,
// so that each byte sits beside the two that follow it: a character's byte
// is worked out at its first byte. Byte shuffles look the less common
// characters up in 16-entry tables by the low four bits of a continuation.
// Four shuffles from a table of masks pack the bytes kept, eight at a time.

#include "utf8_decode.h"

#include <immintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kWidth = 32;

__m256i Splat(int byte)
{
    return _mm256_set1_epi8(static_cast<char>(byte));
}

__m256i Load(const unsigned char *bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

// A 16-entry table in both halves, for a byte shuffle.
__m256i Table(const unsigned char *entries)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(entries)));
}

unsigned Mask(__m256i bytes)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

__m256i Equal(__m256i bytes, int byte)
{
    return _mm256_cmpeq_epi8(bytes, Splat(byte));
}

// All ones on each byte below `bound`, compared as signed bytes: among
// continuations 80..BF, those below a bound there.
__m256i Below(__m256i bytes, int bound)
{
    return _mm256_cmpgt_epi8(Splat(bound), bytes);
}

// Each byte's entry in the table by its low four bits.
__m256i LookUp(__m256i table, __m256i bytes)
{
    return _mm256_shuffle_epi8(table, _mm256_and_si256(bytes, Splat(0x0F)));
}

// The byte of a character that starts with D0 or D1, from its second byte.
__m256i CyrillicBytes(__m256i text, __m256i second)
{
    const __m256i low = Equal(text, 0xD0);
    const __m256i below90 = Below(second, 0x90);
    // А..п is D0 90..BF, р..я D1 80..8F: the letters 0xC0..0xFF in order.
    const __m256i russian = _mm256_xor_si256(low, below90);
    const __m256i letters = _mm256_add_epi8(second, _mm256_blendv_epi8(Splat(0x70), Splat(0x30), low));
    // D0 80..8F (Ё, Ђ...) and D1 90..9F (ё, ђ...) by table; D1 A0..BF Windows-1251 lacks.
    const __m256i capitals = LookUp(Table(kCyrillicCapitals.data()), second);
    const __m256i small = _mm256_and_si256(LookUp(Table(kCyrillicSmall.data()), second), Below(second, 0xA0));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(small, capitals, low), letters, russian);
}

// The byte of a character C2 80..C2 BF, from its second byte: the byte itself
// where Windows-1251 has it, 0 elsewhere.
__m256i Latin1Bytes(__m256i second)
{
    const __m256i row = _mm256_shuffle_epi8(Table(kLatin1Rows.data()),
                                            _mm256_and_si256(_mm256_srli_epi16(second, 4), Splat(0x0F)));
    const __m256i column = LookUp(Table(kLatin1Columns.data()), second);
    const __m256i absent = _mm256_cmpeq_epi8(_mm256_and_si256(row, column), _mm256_setzero_si256());
    return _mm256_andnot_si256(absent, second);
}

// The byte of a character that starts with E2, from its second and third
// bytes: the punctuation E2 80 90..BF by table, and €, №, ™.
__m256i ThreeByteBytes(__m256i second, __m256i third)
{
    const __m256i from90 = LookUp(Table(kPunctuation.data() + 0x10), third);
    const __m256i fromA0 = LookUp(Table(kPunctuation.data() + 0x20), third);
    const __m256i fromB0 = LookUp(Table(kPunctuation.data() + 0x30), third);
    __m256i punctuation = _mm256_blendv_epi8(fromB0, fromA0, Below(third, 0xB0));
    punctuation = _mm256_blendv_epi8(punctuation, from90, Below(third, 0xA0));
    punctuation = _mm256_andnot_si256(Below(third, 0x90), punctuation);
    const __m256i after84 = Equal(second, 0x84);
    const __m256i signs = _mm256_or_si256(
        _mm256_and_si256(_mm256_and_si256(Equal(second, 0x82), Equal(third, 0xAC)), Splat(kEuroSignByte)),
        _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(after84, Equal(third, 0x96)), Splat(kNumeroSignByte)),
                        _mm256_and_si256(_mm256_and_si256(after84, Equal(third, 0xA2)), Splat(kTradeMarkSignByte))));
    return _mm256_or_si256(_mm256_and_si256(Equal(second, 0x80), punctuation), signs);
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m256i bytes, unsigned kept, unsigned char *out)
{
    const __m256i shuffle = _mm256_add_epi8(
        _mm256_set_epi64x(static_cast<long long>(kPackShuffles[kept >> 24]),
                          static_cast<long long>(kPackShuffles[(kept >> 16) & 0xFF]),
                          static_cast<long long>(kPackShuffles[(kept >> 8) & 0xFF]),
                          static_cast<long long>(kPackShuffles[kept & 0xFF])),
        _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0));
    const __m256i packed = _mm256_shuffle_epi8(bytes, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    std::size_t at = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), low);
    at += static_cast<std::size_t>(std::popcount(kept & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_unpackhi_epi64(low, low));
    at += static_cast<std::size_t>(std::popcount((kept >> 8) & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), high);
    at += static_cast<std::size_t>(std::popcount((kept >> 16) & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_unpackhi_epi64(high, high));
    return at + static_cast<std::size_t>(std::popcount(kept >> 24));
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open)
{
    const __m256i text = Load(in);
    const __m256i second = Load(in + 1);
    const __m256i carriageReturns = Equal(text, '\r');
    const __m256i lineFeeds = Equal(text, '\n');
    const unsigned breaks = Mask(_mm256_or_si256(lineFeeds, _mm256_andnot_si256(Equal(second, '\n'), carriageReturns)));
    const unsigned resets = Mask(_mm256_or_si256(lineFeeds, carriageReturns));
    const unsigned beyondAscii = Mask(text);
    if (beyondAscii == 0 && open == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);
        CountLines(cursor, breaks, resets, ~0u);
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    const __m256i cyrillic = _mm256_or_si256(Equal(text, 0xD0), Equal(text, 0xD1));
    const __m256i latin1 = Equal(text, 0xC2);
    const __m256i threeByte = Equal(text, 0xE2);
    const unsigned continuations = Mask(Below(text, 0xC0));
    const unsigned cyrillicLeads = Mask(cyrillic);
    const unsigned otherLeads = Mask(_mm256_or_si256(latin1, threeByte));
    const unsigned threeByteLeads = Mask(threeByte);
    const unsigned leads = cyrillicLeads | otherLeads;
    // Each byte beyond ASCII such a lead or a continuation, and the
    // continuations just where the leads want them, those before the block too.
    const std::uint64_t wanted = (std::uint64_t{leads} << 1) | (std::uint64_t{threeByteLeads} << 2) | open;
    const auto wantedAfter = static_cast<unsigned>(wanted >> kWidth);
    if ((beyondAscii & ~(continuations | leads)) != 0 || static_cast<unsigned>(wanted) != continuations)
        return false;

    __m256i bytes = _mm256_blendv_epi8(text, CyrillicBytes(text, second), cyrillic);
    if (otherLeads != 0) {
        bytes = _mm256_blendv_epi8(bytes, Latin1Bytes(second), latin1);
        if (threeByteLeads != 0)
            bytes = _mm256_blendv_epi8(bytes, ThreeByteBytes(second, Load(in + 2)), threeByte);
    }
    const unsigned starts = ~continuations;
    if ((Mask(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) & leads) != 0)
        return false; // a character that Windows-1251 lacks
    const std::size_t written = Pack(bytes, starts, out);
    CountLines(cursor, breaks, resets, starts);
    cursor.read += kWidth;
    cursor.written += written;
    open = wantedAfter;
    return true;
}

} // namespace

void DecodeBlocksAvx2(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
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
