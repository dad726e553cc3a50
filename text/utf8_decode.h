#pragma once

// UTF-8 to Windows-1251 in blocks: what the conversion (utf8_decode.cpp) and
// the files of its vector engines share; internal to utf8_decode*.cpp and
// encodings.cpp.
//
// A block is kWidth bytes that begin at a character's start. Each byte that
// starts a character is turned into the character's Windows-1251 byte, read
// from it and the two bytes after it, and those bytes are then packed
// together, the continuations left out. A block takes only ASCII and the
// characters of two and three bytes that its tables know, all of which
// Windows-1251 has; its last character may end up to two bytes past it. A
// block with anything else (a byte that is not UTF-8, a character that
// Windows-1251 lacks or that the engine has no table for) is not taken, and
// the conversion goes character by character there, which finds the faults
// and reports them exactly.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tarvil::detail {

// The characters of bytes 0x80..0xBF; below them Windows-1251 is ASCII, and
// 0xC0..0xFF are А..я, U+0410..U+044F, in order.
inline constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98: empty in the code page
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

inline constexpr unsigned char kFirstUpperHalfByte = 0x80;
inline constexpr unsigned char kFirstRussianByte = 0xC0;
inline constexpr char32_t kFirstRussianLetter = 0x0410;
inline constexpr char32_t kLastRussianLetter = 0x044F;

// The Windows-1251 bytes of `count` characters from `first` on, 0 for those
// it lacks (no character from U+0080 on has byte 0).
template <std::size_t count>
constexpr std::array<unsigned char, count> BytesOfCharacters(char32_t first)
{
    std::array<unsigned char, count> bytes{};
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        if (kUpperHalf[i] >= first && kUpperHalf[i] < first + count)
            bytes[kUpperHalf[i] - first] = static_cast<unsigned char>(kFirstUpperHalfByte + i);
    for (char32_t letter = kFirstRussianLetter; letter <= kLastRussianLetter; ++letter)
        if (letter >= first && letter < first + count)
            bytes[letter - first] = static_cast<unsigned char>(kFirstRussianByte + (letter - kFirstRussianLetter));
    return bytes;
}

// Every character of two bytes, U+0080..U+07FF.
inline constexpr auto kTwoByteCharacters = BytesOfCharacters<0x780>(0x80);
// The General Punctuation that Windows-1251 has (dashes, quotation marks,
// the ellipsis...), U+2000..U+203F: E2 80 80..E2 80 BF.
inline constexpr auto kPunctuation = BytesOfCharacters<0x40>(0x2000);
// The Windows-1251 byte of a character from U+0080 on, 0 when it lacks it.
constexpr unsigned char ByteOfCharacter(char32_t character)
{
    if (character < 0x800)
        return kTwoByteCharacters[character - 0x80];
    if (character >= 0x2000 && character < 0x2040)
        return kPunctuation[character - 0x2000];
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) // €, №, ™
        if (kUpperHalf[i] == character)
            return static_cast<unsigned char>(kFirstUpperHalfByte + i);
    return 0;
}

// The other characters of three bytes that Windows-1251 has.
inline constexpr unsigned char kEuroSignByte = ByteOfCharacter(0x20AC);     // E2 82 AC
inline constexpr unsigned char kNumeroSignByte = ByteOfCharacter(0x2116);   // E2 84 96
inline constexpr unsigned char kTradeMarkSignByte = ByteOfCharacter(0x2122); // E2 84 A2

// Utf8CharacterLength, for the loops that go character by character.
[[gnu::always_inline]] inline std::size_t CharacterLength(const unsigned char *bytes, std::size_t size) noexcept
{
    if (size == 0)
        return 0;
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    // The first continuation byte's range rules out overlong forms (after
    // E0 and F0), surrogates (after ED) and values past U+10FFFF (after F4).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0; // a continuation byte, C0, C1 or F5..FF
    }
    if (size < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// The character of a valid sequence of `length` bytes.
[[gnu::always_inline]] inline char32_t DecodeCharacter(const unsigned char *bytes, std::size_t length)
{
    switch (length) {
    case 1:
        return bytes[0];
    case 2:
        return (char32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
    case 3:
        return (char32_t{bytes[0] & 0x0Fu} << 12) | (char32_t{bytes[1] & 0x3Fu} << 6) | (bytes[2] & 0x3Fu);
    default:
        return (char32_t{bytes[0] & 0x07u} << 18) | (char32_t{bytes[1] & 0x3Fu} << 12) |
               (char32_t{bytes[2] & 0x3Fu} << 6) | (bytes[3] & 0x3Fu);
    }
}

// The tables of the blocks, for 16-entry byte shuffles. Cyrillic beyond А..я:
// D0 80..8F is U+0400..U+040F (Ё, Ђ, Є...), D1 90..9F U+0450..U+045F (ё, ђ, є...).
inline constexpr auto kCyrillicCapitals = BytesOfCharacters<16>(0x400);
inline constexpr auto kCyrillicSmall = BytesOfCharacters<16>(0x450);

// Which characters C2 80..C2 BF (U+0080..U+00BF: no-break space, «, », §...)
// Windows-1251 has, each as the byte after C2: by the low four bits of that
// byte, a bit for each of its high four bits, 8..B as bits 0..3.
constexpr std::array<unsigned char, 16> MakeLatin1Columns()
{
    std::array<unsigned char, 16> columns{};
    for (unsigned second = 0x80; second < 0xC0; ++second)
        if (kTwoByteCharacters[second - 0x80] != 0)
            columns[second & 0x0F] |= static_cast<unsigned char>(1u << ((second >> 4) - 8));
    return columns;
}

inline constexpr auto kLatin1Columns = MakeLatin1Columns();
// The bit of a high four bits 8..B in kLatin1Columns.
inline constexpr std::array<unsigned char, 16> kLatin1Rows = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0};

// For each mask of eight bytes, the places of its set bits in order, one a
// byte from the lowest: the shuffle that packs the bytes kept together.
constexpr std::array<std::uint64_t, 256> MakePackShuffles()
{
    std::array<std::uint64_t, 256> shuffles{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned kept = 0;
        for (unsigned place = 0; place < 8; ++place)
            if (mask & (1u << place))
                shuffles[mask] |= std::uint64_t{place} << (8 * kept++);
    }
    return shuffles;
}

inline constexpr auto kPackShuffles = MakePackShuffles();

// Where a conversion stands in the input and the output of one call, and
// over the whole text.
struct DecodeCursor {
    std::size_t read = 0;          // bytes of the input done, up to a character's start
    std::size_t written = 0;       // bytes of the output written
    std::size_t writtenBefore = 0; // bytes written by earlier calls
    std::size_t lineBreaks = 0;    // over the whole text, up to `read`
    // Where the line that `read` is in starts: the bytes written over the
    // whole text before its first character. The blocks leave it behind;
    // once they stop, it is found again from the bytes they wrote.
    std::size_t lineStart = 0;
};

// Counts a block's line breaks: `breaks` has a bit for each LF and each CR
// not followed by LF. Where the last line starts is left until the blocks
// stop, as only a character that Windows-1251 lacks needs it, and looking
// for it in every block cost an eighth to a quarter of the blocks' time.
template <class Mask>
[[gnu::always_inline]] inline void CountLines(DecodeCursor &cursor, Mask breaks)
{
    cursor.lineBreaks += static_cast<std::size_t>(std::popcount(breaks));
}

// The blocks go on kWidth bytes at a time, so that where the next one reads
// never waits for the one before: the last character of a block may go on
// into the next, whose first bytes are then its continuations. `open` has a
// bit for each of them, the byte after the block bit 0.

// Asks for the input a page ahead of the block at `in`: out of the caches,
// the blocks outrun the processor's own prefetch, and then wait for memory
// with every line. The address is worked out as a number, since it may lie
// past the end of the input, where a pointer may not point.
[[gnu::always_inline]] inline void PrefetchAhead(const unsigned char *in)
{
    constexpr std::uintptr_t kPrefetchDistance = 4096;
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(in) + kPrefetchDistance));
}

// After the blocks: a character that the last block began is left to be
// done again from its first byte, since no block checked its continuations.
inline void ReopenCharacter(const unsigned char *in, DecodeCursor &cursor, unsigned open)
{
    if (open == 0)
        return;
    cursor.read -= in[cursor.read - 1] >= 0xC0 ? 1 : 2;
    --cursor.written;
}

// The blocks of each engine: from cursor.read on, while kWidth bytes and the
// two after them remain before `size` and the block there is taken. Each
// advances the cursor over the whole characters of the blocks it took.
void DecodeBlocksSse2(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursor);
void DecodeBlocksSsse3(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursor);
void DecodeBlocksAvx2(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursor);
void DecodeBlocksAvx512(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursor);

} // namespace tarvil::detail
