// UTF-8 to Windows-1251 16 bytes at a time with SSSE3, as the AVX2 engine
// does it 32 at a time (see utf8_decode.h and utf8_decode_avx2.cpp), for
// x86-64 processors without AVX2. Only this file is compiled for SSSE3 and
// POPCNT, and all of its code is private to it but the function at the end.
//
// SSSE3 has the byte shuffle that looks characters up in 16-entry tables and
// packs the bytes kept, but no byte blend: a choice between two vectors is
// made with a mask of whole bytes.

#include "utf8_decode.h"

#include <tmmintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kWidth = 16;
constexpr unsigned kBlockBits = 0xFFFF;

__m128i Splat(int byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i Load(const unsigned char *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// GCC builds a constant vector again wherever it is used, inside the loop
// too, with a shuffle; a value it cannot see into stays in a register, or on
// the stack, instead.
__m128i Held(__m128i vector)
{
    asm("" : "+x"(vector));
    return vector;
}

__m128i HeldSplat(int byte)
{
    return Held(Splat(byte));
}

// A 16-entry table, for a byte shuffle.
__m128i HeldTable(const unsigned char *entries)
{
    return Held(_mm_loadu_si128(reinterpret_cast<const __m128i *>(entries)));
}

// The vectors that the blocks compare with, add and look up, made once
// before them. Bounds of continuations are compared as signed bytes.
struct BlockConstants {
    __m128i lineFeed = HeldSplat('\n');
    __m128i carriageReturn = HeldSplat('\r');
    __m128i continuationsEnd = HeldSplat(0xC0);
    __m128i allButLowBit = HeldSplat(0xFE);
    __m128i cyrillicLead = HeldSplat(0xD0);
    __m128i smallCyrillicLead = HeldSplat(0xD1);
    __m128i toCapitalLetters = HeldSplat(0x30); // А..п from D0 90..BF
    __m128i toSmallLetters = HeldSplat(0x40);   // р..я from D1 80..8F, on top of the above
    __m128i bit4 = HeldSplat(0x10);
    __m128i yoSecond = HeldSplat(0x81);
    __m128i capitalYoByte = HeldSplat(ByteOfCharacter(0x0401));
    __m128i lowNibble = HeldSplat(0x0F);
    __m128i latin1Lead = HeldSplat(0xC2);
    __m128i threeByteLead = HeldSplat(0xE2);
    __m128i x80 = HeldSplat(0x80);
    __m128i x82 = HeldSplat(0x82);
    __m128i x84 = HeldSplat(0x84);
    __m128i x96 = HeldSplat(0x96);
    __m128i xA0 = HeldSplat(0xA0);
    __m128i xA2 = HeldSplat(0xA2);
    __m128i xAC = HeldSplat(0xAC);
    __m128i euroSign = HeldSplat(kEuroSignByte);
    __m128i numeroSign = HeldSplat(kNumeroSignByte);
    __m128i tradeMarkSign = HeldSplat(kTradeMarkSignByte);
    __m128i cyrillicCapitals = HeldTable(kCyrillicCapitals.data());
    __m128i cyrillicSmall = HeldTable(kCyrillicSmall.data());
    __m128i latin1Rows = HeldTable(kLatin1Rows.data());
    __m128i latin1Columns = HeldTable(kLatin1Columns.data());
    __m128i punctuation90 = HeldTable(kPunctuation.data() + 0x10);
    __m128i punctuationA0 = HeldTable(kPunctuation.data() + 0x20);
    __m128i punctuationB0 = HeldTable(kPunctuation.data() + 0x30);
};

unsigned Mask(__m128i bytes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// All ones on each byte whose top bit is set.
__m128i TopBitsSpread(__m128i bytes)
{
    return _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
}

// Where `mask` is all ones `chosen`, elsewhere `other`.
__m128i Select(__m128i mask, __m128i chosen, __m128i other)
{
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

__m128i Equal(__m128i bytes, __m128i other)
{
    return _mm_cmpeq_epi8(bytes, other);
}

// All ones on each byte below `bound`, compared as signed bytes: among
// continuations 80..BF, those below a bound there.
__m128i Below(__m128i bytes, __m128i bound)
{
    return _mm_cmpgt_epi8(bound, bytes);
}

// Each byte's entry in the table by its low four bits.
__m128i LookUp(__m128i table, __m128i bytes, const BlockConstants &k)
{
    return _mm_shuffle_epi8(table, _mm_and_si128(bytes, k.lowNibble));
}

// The Russian letters among a block's Cyrillic characters, those of
// `leads` (all ones on each D0 and D1), which it returns likewise: their
// Windows-1251 bytes put into `bytes` at their leads, worked out from their
// second bytes. А..п are D0 90..BF and р..я D1 80..8F, the bytes 0xC0..0xFF
// in order; Ё is D0 81 and ё D1 91.
__m128i RussianLetters(__m128i text, __m128i second, __m128i leads, const BlockConstants &k, __m128i &bytes)
{
    const __m128i small = Equal(text, k.smallCyrillicLead);
    const __m128i letters =
        _mm_add_epi8(_mm_add_epi8(second, k.toCapitalLetters), _mm_and_si128(small, k.toSmallLetters));
    // The letters land on 0xC0..0xFF, both high bits set; the other characters below.
    const __m128i isLetter =
        _mm_and_si128(leads, TopBitsSpread(_mm_and_si128(letters, _mm_add_epi8(letters, letters))));
    // Bit 4 of D1 moved onto the second byte makes ё's 91 Ё's 81, and Ё's A8 ё's B8.
    const __m128i smallBit = _mm_and_si128(small, k.bit4);
    const __m128i isYo = _mm_and_si128(leads, Equal(_mm_xor_si128(second, smallBit), k.yoSecond));
    bytes = Select(isLetter, letters, bytes);
    bytes = Select(isYo, _mm_or_si128(k.capitalYoByte, smallBit), bytes);
    return _mm_or_si128(isLetter, isYo);
}

// The bytes of the other Cyrillic characters of two bytes: D0 80..8F (Ђ,
// Є...) and D1 90..9F (ђ, є...) by table, 0 for D1 A0..BF, which
// Windows-1251 lacks.
__m128i OtherCyrillicBytes(__m128i text, __m128i second, const BlockConstants &k)
{
    const __m128i capitals = LookUp(k.cyrillicCapitals, second, k);
    const __m128i small = _mm_and_si128(LookUp(k.cyrillicSmall, second, k), Below(second, k.xA0));
    return Select(Equal(text, k.smallCyrillicLead), small, capitals);
}

// The byte of a character C2 80..C2 BF, from its second byte: the byte itself
// where Windows-1251 has it, 0 elsewhere.
__m128i Latin1Bytes(__m128i second, const BlockConstants &k)
{
    const __m128i row = _mm_shuffle_epi8(k.latin1Rows, _mm_and_si128(_mm_srli_epi16(second, 4), k.lowNibble));
    const __m128i column = LookUp(k.latin1Columns, second, k);
    const __m128i absent = _mm_cmpeq_epi8(_mm_and_si128(row, column), _mm_setzero_si128());
    return _mm_andnot_si128(absent, second);
}

// The byte of a character E2 80 80..E2 80 BF, from its third byte: the
// General Punctuation by table, the row by its bits 5 and 4 (E2 80 80..8F
// Windows-1251 lacks), each spread over the whole byte for a choice.
__m128i PunctuationBytes(__m128i third, const BlockConstants &k)
{
    const __m128i fromA0 = TopBitsSpread(_mm_slli_epi16(third, 2)); // bit 5
    const __m128i odd = TopBitsSpread(_mm_slli_epi16(third, 3));    // bit 4: rows 9 and B
    const __m128i low = _mm_and_si128(odd, LookUp(k.punctuation90, third, k));
    const __m128i high = Select(odd, LookUp(k.punctuationB0, third, k), LookUp(k.punctuationA0, third, k));
    return Select(fromA0, high, low);
}

// The byte of a character that starts with E2, at `leads`, from its second
// and third bytes: the punctuation E2 80 90..BF, and €, №, ™, which are rare.
__m128i ThreeByteBytes(__m128i second, __m128i third, unsigned leads, const BlockConstants &k)
{
    const __m128i after80 = Equal(second, k.x80);
    const __m128i punctuation = _mm_and_si128(after80, PunctuationBytes(third, k));
    if ((leads & ~Mask(after80)) == 0)
        return punctuation;
    const __m128i after84 = Equal(second, k.x84);
    const __m128i signs = _mm_or_si128(
        _mm_and_si128(_mm_and_si128(Equal(second, k.x82), Equal(third, k.xAC)), k.euroSign),
        _mm_or_si128(_mm_and_si128(_mm_and_si128(after84, Equal(third, k.x96)), k.numeroSign),
                        _mm_and_si128(_mm_and_si128(after84, Equal(third, k.xA2)), k.tradeMarkSign)));
    return _mm_or_si128(punctuation, signs);
}

// Whether each byte beyond ASCII is one of `leads` or a continuation, and
// the continuations are just where the leads want them (one after each, two
// after `threeByteLeads`), those of a character begun before the block too.
bool WellFormed(unsigned beyondAscii, unsigned continuations, unsigned leads, unsigned threeByteLeads, unsigned open)
{
    const std::uint64_t wanted = (std::uint64_t{leads} << 1) | (std::uint64_t{threeByteLeads} << 2) | open;
    return (beyondAscii & ~(continuations | leads)) == 0 && (wanted & kBlockBits) == continuations;
}

// The continuations that the block's last characters want from the next.
unsigned OpenAfter(unsigned leads, unsigned threeByteLeads)
{
    return (leads >> (kWidth - 1)) | (threeByteLeads >> (kWidth - 2));
}

// The bytes of a block with any character of two or three bytes that the
// tables know, into `bytes`; false for a block with anything else.
bool AnyCharacterBytes(const unsigned char *in, __m128i text, __m128i second, unsigned beyondAscii,
                       unsigned continuations, __m128i cyrillic, const BlockConstants &k, unsigned &open,
                       __m128i &bytes)
{
    const __m128i latin1 = Equal(text, k.latin1Lead);
    const __m128i threeByte = Equal(text, k.threeByteLead);
    const unsigned threeByteLeads = Mask(threeByte);
    const unsigned leads = Mask(_mm_or_si128(cyrillic, _mm_or_si128(latin1, threeByte)));
    if (!WellFormed(beyondAscii, continuations, leads, threeByteLeads, open))
        return false;
    bytes = text;
    const __m128i letters = RussianLetters(text, second, cyrillic, k, bytes);
    if (Mask(letters) != Mask(cyrillic))
        bytes = Select(_mm_andnot_si128(letters, cyrillic), OtherCyrillicBytes(text, second, k), bytes);
    bytes = Select(latin1, Latin1Bytes(second, k), bytes);
    if (threeByteLeads != 0)
        bytes = Select(threeByte, ThreeByteBytes(second, Load(in + 2), threeByteLeads, k), bytes);
    if ((Mask(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & leads) != 0)
        return false; // a character that Windows-1251 lacks
    open = OpenAfter(leads, threeByteLeads);
    return true;
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m128i bytes, unsigned kept, unsigned char *out)
{
    const auto lowKept = kept & 0xFFu;
    const auto highKept = (kept >> 8) & 0xFFu;
    // The table's places are within eight bytes; the second eight start at 8.
    const __m128i shuffle = _mm_add_epi8(_mm_set_epi64x(static_cast<long long>(kPackShuffles[highKept]),
                                                        static_cast<long long>(kPackShuffles[lowKept])),
                                         _mm_set_epi64x(0x0808080808080808, 0));
    const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
    const auto at = static_cast<std::size_t>(std::popcount(lowKept));
    _mm_storeh_pi(reinterpret_cast<__m64 *>(out + at), _mm_castsi128_ps(packed));
    return at + static_cast<std::size_t>(std::popcount(highKept));
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open, const BlockConstants &k)
{
    PrefetchAhead(in);
    const __m128i text = Load(in);
    const __m128i second = Load(in + 1);
    const __m128i carriageReturns = Equal(text, k.carriageReturn);
    const __m128i lineFeeds = Equal(text, k.lineFeed);
    const unsigned breaks =
        Mask(_mm_or_si128(lineFeeds, _mm_andnot_si128(Equal(second, k.lineFeed), carriageReturns)));
    const unsigned beyondAscii = Mask(text);
    if ((beyondAscii | open) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), text);
        CountLines(cursor, breaks);
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    const unsigned continuations = Mask(Below(text, k.continuationsEnd));
    const __m128i cyrillic = Equal(_mm_and_si128(text, k.allButLowBit), k.cyrillicLead);
    const unsigned cyrillicLeads = Mask(cyrillic);
    __m128i bytes = text;
    if (WellFormed(beyondAscii, continuations, cyrillicLeads, 0, open) &&
        Mask(RussianLetters(text, second, cyrillic, k, bytes)) == cyrillicLeads)
        open = OpenAfter(cyrillicLeads, 0);
    else if (!AnyCharacterBytes(in, text, second, beyondAscii, continuations, cyrillic, k, open, bytes))
        return false;
    const std::size_t written = Pack(bytes, ~continuations & kBlockBits, out);
    CountLines(cursor, breaks);
    cursor.read += kWidth;
    cursor.written += written;
    return true;
}

} // namespace

void DecodeBlocksSsse3(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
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
