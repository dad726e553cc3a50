// UTF-8 to Windows-1251 16 bytes at a time with SSE2, which every x86-64
// processor has (see utf8_decode.h). Without a byte shuffle it takes ASCII
// and the Russian letters with Ё and ё, and packs the bytes kept through a
// small buffer; blocks with other characters go character by character.

#include "utf8_decode.h"

#include <emmintrin.h>

namespace tarvil::detail {

namespace {

constexpr std::size_t kWidth = 16;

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

__m128i Equal(__m128i bytes, int byte)
{
    return _mm_cmpeq_epi8(bytes, Splat(byte));
}

// Where `mask` is set `chosen`, elsewhere `other`.
__m128i Select(__m128i mask, __m128i chosen, __m128i other)
{
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

// Writes the bytes of `bytes` where `kept` has a bit, packed; returns their number.
std::size_t Pack(__m128i bytes, unsigned kept, unsigned char *out)
{
    alignas(16) unsigned char block[kWidth];
    _mm_store_si128(reinterpret_cast<__m128i *>(block), bytes);
    std::size_t at = 0;
    for (std::size_t half = 0; half < kWidth; half += 8) {
        const unsigned halfKept = (kept >> half) & 0xFF;
        const std::uint64_t shuffle = kPackShuffles[halfKept];
        for (unsigned k = 0; k < 8; ++k)
            out[at + k] = block[half + ((shuffle >> (8 * k)) & 7)];
        at += static_cast<std::size_t>(std::popcount(halfKept));
    }
    return at;
}

// Converts the block at `in`; false, writing nothing, for a block it does not take.
[[gnu::always_inline]] inline bool DecodeBlock(const unsigned char *in, unsigned char *out, DecodeCursor &cursor,
                                               unsigned &open)
{
    const __m128i text = Load(in);
    const __m128i second = Load(in + 1);
    const __m128i carriageReturns = Equal(text, '\r');
    const __m128i lineFeeds = Equal(text, '\n');
    const unsigned breaks = Mask(_mm_or_si128(lineFeeds, _mm_andnot_si128(Equal(second, '\n'), carriageReturns)));
    const unsigned beyondAscii = Mask(text);
    if (beyondAscii == 0 && open == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), text);
        CountLines(cursor, breaks);
        cursor.read += kWidth;
        cursor.written += kWidth;
        return true;
    }
    const __m128i low = Equal(text, 0xD0);
    const __m128i high = Equal(text, 0xD1);
    const unsigned continuations = Mask(_mm_cmplt_epi8(text, Splat(0xC0))); // 80..BF, as signed bytes
    const unsigned leads = Mask(_mm_or_si128(low, high));
    const unsigned wanted = (leads << 1) | open;
    const unsigned wantedAfter = wanted >> kWidth;
    if ((beyondAscii & ~(continuations | leads)) != 0 || (wanted & 0xFFFFu) != continuations)
        return false;

    // А..п is D0 90..BF, р..я D1 80..8F: the letters 0xC0..0xFF in order; Ё is D0 81, ё D1 91.
    const __m128i below90 = _mm_cmplt_epi8(second, Splat(0x90));
    const __m128i capitalYo = _mm_and_si128(low, Equal(second, 0x81));
    const __m128i smallYo = _mm_and_si128(high, Equal(second, 0x91));
    const __m128i lettersLow = _mm_andnot_si128(below90, low);
    const __m128i lettersHigh = _mm_and_si128(below90, high);
    if ((Mask(_mm_or_si128(_mm_or_si128(lettersLow, lettersHigh), _mm_or_si128(capitalYo, smallYo))) & leads) !=
        leads)
        return false; // a character this engine has no table for, or that Windows-1251 lacks
    __m128i bytes = Select(lettersLow, _mm_add_epi8(second, Splat(0x30)), text);
    bytes = Select(lettersHigh, _mm_add_epi8(second, Splat(0x70)), bytes);
    bytes = Select(capitalYo, Splat(ByteOfCharacter(0x0401)), bytes);
    bytes = Select(smallYo, Splat(ByteOfCharacter(0x0451)), bytes);
    const std::size_t written = Pack(bytes, ~continuations & 0xFFFFu, out);
    CountLines(cursor, breaks);
    cursor.read += kWidth;
    cursor.written += written;
    open = wantedAfter;
    return true;
}

} // namespace

void DecodeBlocksSse2(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursorGiven)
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
