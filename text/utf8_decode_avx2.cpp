// UTF-8 to Windows-1251 32 bytes at a time with AVX2 (see utf8_decode.h).
// Only this file is compiled for AVX2, and all of its code is private to it
// but the function at the end.
//
// The block is read three times, from its first byte and from the two after,
// so that each byte sits beside the two that follow it: a character's byte
// is worked out at its first byte. A block of ASCII and Russian letters
// alone, the most common kind, is checked with few compares and its letters
// worked out with additions; byte shuffles look the other characters up in
// 16-entry tables by the low four bits of a continuation. A byte shuffle
// packs the bytes kept, eight at a time, its places for each eight taken
// from a table by their mask.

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

// GCC builds a constant vector again wherever it is used, inside the loop
// too, with a shuffle; a value it cannot see into stays in a register, or on
// the stack, instead.
__m256i Held(__m256i vector)
{
    asm("" : "+x"(vector));
    return vector;
}

__m256i HeldSplat(int byte)
{
    return Held(Splat(byte));
}

// A 16-entry table in both halves, for a byte shuffle.
__m256i HeldTable(const unsigned char *entries)
{
    return Held(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(entries))));
}

// The vectors that the blocks compare with, add and look up, made once
// before them. Bounds of continuations are compared as signed bytes.
struct BlockConstants {
    __m256i lineFeed = HeldSplat('\n');
    __m256i carriageReturn = HeldSplat('\r');
    __m256i continuationsEnd = HeldSplat(0xC0);
    __m256i allButLowBit = HeldSplat(0xFE);
    __m256i cyrillicLead = HeldSplat(0xD0);
    __m256i smallCyrillicLead = HeldSplat(0xD1);
    __m256i toCapitalLetters = HeldSplat(0x30); // А..п from D0 90..BF
    __m256i toSmallLetters = HeldSplat(0x40);   // р..я from D1 80..8F, on top of the above
    __m256i bit4 = HeldSplat(0x10);
    __m256i yoSecond = HeldSplat(0x81);
    __m256i capitalYoByte = HeldSplat(ByteOfCharacter(0x0401));
    __m256i lowNibble = HeldSplat(0x0F);
    __m256i latin1Lead = HeldSplat(0xC2);
    __m256i threeByteLead = HeldSplat(0xE2);
    __m256i x80 = HeldSplat(0x80);
    __m256i x82 = HeldSplat(0x82);
    __m256i x84 = HeldSplat(0x84);
    __m256i x96 = HeldSplat(0x96);
    __m256i xA0 = HeldSplat(0xA0);
    __m256i xA2 = HeldSplat(0xA2);
    __m256i xAC = HeldSplat(0xAC);
    __m256i euroSign = HeldSplat(kEuroSignByte);
    __m256i numeroSign = HeldSplat(kNumeroSignByte);
    __m256i tradeMarkSign = HeldSplat(kTradeMarkSignByte);
    __m256i cyrillicCapitals = HeldTable(kCyrillicCapitals.data());
    __m256i cyrillicSmall = HeldTable(kCyrillicSmall.data());
    __m256i latin1Rows = HeldTable(kLatin1Rows.data());
    __m256i latin1Columns = HeldTable(kLatin1Columns.data());
    __m256i punctuation90 = HeldTable(kPunctuation.data() + 0x10);
    __m256i punctuationA0 = HeldTable(kPunctuation.data() + 0x20);
    __m256i punctuationB0 = HeldTable(kPunctuation.data() + 0x30);
};

unsigned Mask(__m256i bytes)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

__m256i Equal(__m256i bytes, __m256i other)
{
    return _mm256_cmpeq_epi8(bytes, other);
}

// All ones on each byte below `bound`, compared as signed bytes: among
// continuations 80..BF, those below a bound there.
__m256i Below(__m256i bytes, __m256i bound)
{
    return _mm256_cmpgt_epi8(bound, bytes);
}

// Each byte's entry in the table by its low four bits.
__m256i LookUp(__m256i table, __m256i bytes, const BlockConstants &k)
{
    return _mm256_shuffle_epi8(table, _mm256_and_si256(bytes, k.lowNibble));
}

// The Russian letters among a block's Cyrillic characters, those of
// `leads` (all ones on each D0 and D1), which it returns likewise: their
// Windows-1251 bytes put into `bytes` at their leads, worked out from their
// second bytes. А..п are D0 90..BF and р..я D1 80..8F, the bytes 0xC0..0xFF
// in order; Ё is D0 81 and ё D1 91.
__m256i RussianLetters(__m256i text, __m256i second, __m256i leads, const BlockConstants &k, __m256i &bytes)
{
    const __m256i small = Equal(text, k.smallCyrillicLead);
    const __m256i letters =
        _mm256_add_epi8(_mm256_add_epi8(second, k.toCapitalLetters), _mm256_and_si256(small, k.toSmallLetters));
    // The letters land on 0xC0..0xFF, both high bits set; the other characters below.
    const __m256i isLetter = _mm256_and_si256(leads, _mm256_and_si256(letters, _mm256_add_epi8(letters, letters)));
    // Bit 4 of D1 moved onto the second byte makes ё's 91 Ё's 81, and Ё's A8 ё's B8.
    const __m256i smallBit = _mm256_and_si256(small, k.bit4);
    const __m256i isYo = _mm256_and_si256(leads, Equal(_mm256_xor_si256(second, smallBit), k.yoSecond));
    bytes = _mm256_blendv_epi8(bytes, letters, isLetter);
    bytes = _mm256_blendv_epi8(bytes, _mm256_or_si256(k.capitalYoByte, smallBit), isYo);
    return _mm256_or_si256(isLetter, isYo);
}

// The bytes of the other Cyrillic characters of two bytes: D0 80..8F (Ђ,
// Є...) and D1 90..9F (ђ, є...) by table, 0 for D1 A0..BF, which
// Windows-1251 lacks.
__m256i OtherCyrillicBytes(__m256i text, __m256i second, const BlockConstants &k)
{
    const __m256i capitals = LookUp(k.cyrillicCapitals, second, k);
    const __m256i small = _mm256_and_si256(LookUp(k.cyrillicSmall, second, k), Below(second, k.xA0));
    return _mm256_blendv_epi8(capitals, small, Equal(text, k.smallCyrillicLead));
}

// The byte of a character C2 80..C2 BF, from its second byte: the byte itself
// where Windows-1251 has it, 0 elsewhere.
__m256i Latin1Bytes(__m256i second, const BlockConstants &k)
{
    const __m256i row = _mm256_shuffle_epi8(k.latin1Rows, _mm256_and_si256(_mm256_srli_epi16(second, 4), k.lowNibble));
    const __m256i column = LookUp(k.latin1Columns, second, k);
    const __m256i absent = _mm256_cmpeq_epi8(_mm256_and_si256(row, column), _mm256_setzero_si256());
    return _mm256_andnot_si256(absent, second);
}

// The byte of a character E2 80 80..E2 80 BF, from its third byte: the
// General Punctuation by table, the row by its bits 5 and 4 (E2 80 80..8F
// Windows-1251 lacks), each moved to the top of the byte for a blend.
__m256i PunctuationBytes(__m256i third, const BlockConstants &k)
{
    const __m256i fromA0 = _mm256_slli_epi16(third, 2); // bit 5
    const __m256i odd = _mm256_slli_epi16(third, 3);    // bit 4: rows 9 and B
    const __m256i low = _mm256_blendv_epi8(_mm256_setzero_si256(), LookUp(k.punctuation90, third, k), odd);
    const __m256i high = _mm256_blendv_epi8(LookUp(k.punctuationA0, third, k), LookUp(k.punctuationB0, third, k), odd);
    return _mm256_blendv_epi8(low, high, fromA0);
}

// The byte of a character that starts with E2, at `leads`, from its second
// and third bytes: the punctuation E2 80 90..BF, and €, №, ™, which are rare.
__m256i ThreeByteBytes(__m256i second, __m256i third, unsigned leads, const BlockConstants &k)
{
    const __m256i after80 = Equal(second, k.x80);
    const __m256i punctuation = _mm256_and_si256(after80, PunctuationBytes(third, k));
    if ((leads & ~Mask(after80)) == 0)
        return punctuation;
    const __m256i after84 = Equal(second, k.x84);
    const __m256i signs = _mm256_or_si256(
        _mm256_and_si256(_mm256_and_si256(Equal(second, k.x82), Equal(third, k.xAC)), k.euroSign),
        _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(after84, Equal(third, k.x96)), k.numeroSign),
                        _mm256_and_si256(_mm256_and_si256(after84, Equal(third, k.xA2)), k.tradeMarkSign)));
    return _mm256_or_si256(punctuation, signs);
}

// Whether each byte beyond ASCII is one of `leads` or a continuation, and
// the continuations are just where the leads want them (one after each, two
// after `threeByteLeads`), those of a character begun before the block too.
bool WellFormed(unsigned beyondAscii, unsigned continuations, unsigned leads, unsigned threeByteLeads, unsigned open)
{
    const std::uint64_t wanted = (std::uint64_t{leads} << 1) | (std::uint64_t{threeByteLeads} << 2) | open;
    return (beyondAscii & ~(continuations | leads)) == 0 && static_cast<unsigned>(wanted) == continuations;
}

// The continuations that the block's last characters want from the next.
unsigned OpenAfter(unsigned leads, unsigned threeByteLeads)
{
    return (leads >> (kWidth - 1)) | (threeByteLeads >> (kWidth - 2));
}

// The bytes of a block with any character of two or three bytes that the
// tables know, into `bytes`; false for a block with anything else.
bool AnyCharacterBytes(const unsigned char *in, __m256i text, __m256i second, unsigned beyondAscii,
                       unsigned continuations, __m256i cyrillic, const BlockConstants &k, unsigned &open,
                       __m256i &bytes)
{
    const __m256i latin1 = Equal(text, k.latin1Lead);
    const __m256i threeByte = Equal(text, k.threeByteLead);
    const unsigned threeByteLeads = Mask(threeByte);
    const unsigned leads = Mask(_mm256_or_si256(cyrillic, _mm256_or_si256(latin1, threeByte)));
    if (!WellFormed(beyondAscii, continuations, leads, threeByteLeads, open))
        return false;
    bytes = text;
    const __m256i letters = RussianLetters(text, second, cyrillic, k, bytes);
    if (Mask(letters) != Mask(cyrillic))
        bytes = _mm256_blendv_epi8(bytes, OtherCyrillicBytes(text, second, k), _mm256_andnot_si256(letters, cyrillic));
    bytes = _mm256_blendv_epi8(bytes, Latin1Bytes(second, k), latin1);
    if (threeByteLeads != 0)
        bytes = _mm256_blendv_epi8(bytes, ThreeByteBytes(second, Load(in + 2), threeByteLeads, k), threeByte);
    if ((Mask(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) & leads) != 0)
        return false; // a character that Windows-1251 lacks
    open = OpenAfter(leads, threeByteLeads);
    return true;
}

// The shuffle that packs each eight of the block's bytes by `kept`, from
// the table; each 8-byte entry is broadcast from memory and blended into
// place, which keeps the shuffle port free.
__m256i PackShuffle(unsigned kept)
{
    const auto entry = [&](unsigned eight) {
        return static_cast<long long>(kPackShuffles[(kept >> (8 * eight)) & 0xFF]);
    };
    __m256i shuffle = _mm256_set1_epi64x(entry(0));
    shuffle = _mm256_blend_epi32(shuffle, _mm256_set1_epi64x(entry(1)), 0x0C);
    shuffle = _mm256_blend_epi32(shuffle, _mm256_set1_epi64x(entry(2)), 0x30);
    shuffle = _mm256_blend_epi32(shuffle, _mm256_set1_epi64x(entry(3)), 0xC0);
    // The table's places are within eight bytes; a 16-byte lane's second eight start at 8.
    return _mm256_add_epi8(shuffle, _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0));
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m256i bytes, unsigned kept, unsigned char *out)
{
    const __m256i shuffle = PackShuffle(kept);
    const __m256i packed = _mm256_shuffle_epi8(bytes, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    std::size_t at = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), low);
    at += static_cast<std::size_t>(std::popcount(kept & 0xFF));
    _mm_storeh_pi(reinterpret_cast<__m64 *>(out + at), _mm_castsi128_ps(low));
    at += static_cast<std::size_t>(std::popcount((kept >> 8) & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), high);
    at += static_cast<std::size_t>(std::popcount((kept >> 16) & 0xFF));
    _mm_storeh_pi(reinterpret_cast<__m64 *>(out + at), _mm_castsi128_ps(high));
    return at + static_cast<std::size_t>(std::popcount(kept >> 24));
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open, const BlockConstants &k)
{
    PrefetchAhead(in);
    const __m256i text = Load(in);
    const __m256i second = Load(in + 1);
    const __m256i carriageReturns = Equal(text, k.carriageReturn);
    const __m256i lineFeeds = Equal(text, k.lineFeed);
    const unsigned breaks =
        Mask(_mm256_or_si256(lineFeeds, _mm256_andnot_si256(Equal(second, k.lineFeed), carriageReturns)));
    const unsigned beyondAscii = Mask(text);
    if ((beyondAscii | open) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);
        CountLines(cursor, breaks);
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    const unsigned continuations = Mask(Below(text, k.continuationsEnd));
    const __m256i cyrillic = Equal(_mm256_and_si256(text, k.allButLowBit), k.cyrillicLead);
    const unsigned cyrillicLeads = Mask(cyrillic);
    __m256i bytes = text;
    if (WellFormed(beyondAscii, continuations, cyrillicLeads, 0, open) &&
        Mask(RussianLetters(text, second, cyrillic, k, bytes)) == cyrillicLeads)
        open = OpenAfter(cyrillicLeads, 0);
    else if (!AnyCharacterBytes(in, text, second, beyondAscii, continuations, cyrillic, k, open, bytes))
        return false;
    const std::size_t written = Pack(bytes, ~continuations, out);
    CountLines(cursor, breaks);
    cursor.read += kWidth;
    cursor.written += written;
    return true;
}

} // namespace

void DecodeBlocksAvx2(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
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
