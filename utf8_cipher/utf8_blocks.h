#pragma once

// The two ways the UTF-8 cipher moves letters; internal to utf8_cipher*.cpp.
//
// The SSSE3, AVX2 and AVX-512 engines go over the UTF-8 bytes once, checking
// them and moving the letters in place, a block of 16, 32 or 64 bytes at a
// time with the key position advanced by the block's count of letters (see
// TransformInOnePass, and the files of those engines).
//
// The portable and SSE2 engines, and every engine for an empty key, hand a
// chunk of UTF-8 to the Windows-1251 cipher and take it back. A chunk is mapped, byte for byte, to a text of the same length that the
// Windows-1251 transform can run over: ASCII stays as it is, the second byte
// of a Russian letter (D0 90..D0 BF is А..п, D1 80..D1 8F is р..я) becomes
// the letter's Windows-1251 byte (0xC0..0xFF), and every other byte becomes a
// byte that the cipher leaves alone (0x80..0xBF: a lead byte has its bit 0x40
// cleared, a continuation byte stays as it is). After the transform the
// bytes 0xC0..0xFF are exactly the Russian letters, now moved within their
// case, and are turned back into UTF-8 (the lead byte before each from the
// letter: D0 up to п, D1 from р); every other byte is the ASCII byte as the
// transform left it, or the original byte.
//
// Everything here is a template over the vector operations of one file
// (Ops), instantiated with a type from that file's unnamed namespace, so the
// code compiled for AVX2 or AVX-512 stays private to the file compiled for it.

#include "encodings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tarvil::detail {

constexpr unsigned char kLowRussianLead = 0xD0;  // U+0400..U+043F
constexpr unsigned char kHighRussianLead = 0xD1; // U+0440..U+047F

// The blocks ask the caches for the text and for the place of its result
// this many bytes ahead: a block takes long enough that the processor, on
// its own, would have few lines on their way from memory at once, and would
// wait for each.
constexpr std::size_t kPrefetchDistance = 1024;

constexpr std::size_t kCacheLine = 64;

// For the block at `i`, once per cache line of the text where the blocks are
// narrower than a line: a prefetch that finds its line on the way already
// still takes its turn among the loads.
template <class Ops>
[[gnu::always_inline]] inline void PrefetchAhead(const unsigned char *in, unsigned char *out, std::size_t i)
{
    if (Ops::kWidth >= kCacheLine || (reinterpret_cast<std::uintptr_t>(in + i) & (kCacheLine - 1)) < Ops::kWidth) {
        __builtin_prefetch(in + i + kPrefetchDistance, 0);
        __builtin_prefetch(out + i + kPrefetchDistance, 1);
    }
}

// The mapped form of the byte after a two-byte character's lead.
template <class Ops>
[[gnu::always_inline]] inline unsigned char MapSecondByte(unsigned char lead, unsigned char second)
{
    if (lead == kLowRussianLead && second >= 0x90)
        return static_cast<unsigned char>(second + 0x30);
    if (lead == kHighRussianLead && second < 0x90)
        return static_cast<unsigned char>(second + 0x70);
    return second;
}

// Maps the character at in[i], a character's start; returns its length, or 0
// when no valid character starts there.
template <class Ops>
[[gnu::always_inline]] inline std::size_t MapCharacter(const unsigned char *in, std::size_t i, std::size_t size,
                                                       unsigned char *mapped)
{
    const unsigned char lead = in[i];
    if (lead < 0x80) {
        mapped[i] = lead;
        return 1;
    }
    const std::size_t length = Utf8CharacterLength(in + i, size - i);
    if (length == 0)
        return 0;
    mapped[i] = static_cast<unsigned char>(lead ^ 0x40);
    for (std::size_t k = 1; k < length; ++k)
        mapped[i + k] = in[i + k];
    if (length == 2)
        mapped[i + 1] = MapSecondByte<Ops>(lead, in[i + 1]);
    return length;
}

// Maps `size` bytes that start and end at character boundaries; returns
// `size`, or the offset of the first byte that starts no valid character.
// Ops::MapBlock maps kWidth bytes at once, reading the byte before them and
// the one after, where they hold only ASCII and two-byte characters with the
// lead D0 or D1, the last of which may end one byte past the block; it
// returns false, mapping nothing for certain, for any other block, which
// then goes character by character.
template <class Ops>
std::size_t MapChunk(const char *inBytes, std::size_t size, char *mappedBytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(inBytes);
    auto *mapped = reinterpret_cast<unsigned char *>(mappedBytes);
    std::size_t i = 0;
    const auto mapUntil = [&](std::size_t stop) {
        // A block mapped at once may have ended on the lead of a character
        // whose second byte it checked: that byte is mapped first. Whole
        // characters never end with a lead byte.
        if (i > 0 && i < size && (in[i - 1] == kLowRussianLead || in[i - 1] == kHighRussianLead)) {
            mapped[i] = MapSecondByte<Ops>(in[i - 1], in[i]);
            ++i;
        }
        while (i < stop) {
            const std::size_t length = MapCharacter<Ops>(in, i, size, mapped);
            if (length == 0)
                return false;
            i += length;
        }
        return true;
    };
    if constexpr (Ops::kWidth > 0) {
        // The first character alone, so that every block has a byte before it.
        if (!mapUntil(size < 1 ? size : 1))
            return i;
        while (i + Ops::kWidth + 1 <= size) {
            __builtin_prefetch(in + i + kPrefetchDistance, 0);
            if (Ops::MapBlock(in + i, mapped + i)) {
                i += Ops::kWidth;
                continue;
            }
            if (!mapUntil(i + Ops::kWidth))
                return i;
        }
    }
    return mapUntil(size) ? size : i;
}

template <class Ops>
[[gnu::always_inline]] inline unsigned char UnmapByte(unsigned char original, unsigned char moved,
                                                      unsigned char nextMoved)
{
    if (moved >= 0xC0) // a Russian letter's second byte
        return static_cast<unsigned char>(moved - (moved < 0xF0 ? 0x30 : 0x70));
    if (nextMoved >= 0xC0) // a Russian letter's lead
        return nextMoved < 0xF0 ? kLowRussianLead : kHighRussianLead;
    return original < 0x80 ? moved : original;
}

// Turns a transformed chunk back into UTF-8; moved[size] must be readable and
// below 0xC0. Ops::UnmapBlock does kWidth bytes at once.
template <class Ops>
void UnmapChunk(const char *originalBytes, const char *movedBytes, std::size_t size, char *outBytes)
{
    const auto *original = reinterpret_cast<const unsigned char *>(originalBytes);
    const auto *moved = reinterpret_cast<const unsigned char *>(movedBytes);
    auto *out = reinterpret_cast<unsigned char *>(outBytes);
    std::size_t i = 0;
    if constexpr (Ops::kWidth > 0)
        for (; i + Ops::kWidth <= size; i += Ops::kWidth) {
            __builtin_prefetch(out + i + kPrefetchDistance, 1);
            Ops::UnmapBlock(original + i, moved + i, out + i);
        }
    for (; i < size; ++i)
        out[i] = UnmapByte<Ops>(original[i], moved[i], moved[i + 1]);
}

// The key as the one-pass way reads it (the SSSE3, AVX2 and AVX-512
// engines): its shifts for Latin letters (mod 26) and for Russian ones (mod 32), already
// turned around for decoding, each repeated from key position 0 on for
// `period` positions, a multiple of the key's length, plus kLetterShiftSlack
// more, so that a block of text read at any position below `period` never
// runs off them.
struct LetterShifts {
    const std::uint8_t *latin;
    const std::uint8_t *russian;
    std::size_t period;
};

constexpr std::size_t kLetterShiftSlack = 64;

template <class Ops>
[[gnu::always_inline]] inline void NextPosition(const LetterShifts &shifts, std::size_t &position)
{
    if (++position == shifts.period)
        position = 0;
}

// Transforms the character at `in`, of the `size` bytes left, in the one
// pass; returns its length, or 0 when no valid character starts there.
template <class Ops>
std::size_t TransformCharacter(const LetterShifts &shifts, std::size_t &position, const unsigned char *in,
                               std::size_t size, unsigned char *out)
{
    const unsigned char first = in[0];
    if (first < 0x80) {
        const unsigned place = (first | 0x20u) - 'a';
        out[0] = first;
        if (place < 26) {
            const unsigned shift = shifts.latin[position];
            out[0] = static_cast<unsigned char>(first + shift - (place + shift >= 26 ? 26 : 0));
            NextPosition<Ops>(shifts, position);
        }
        return 1;
    }
    const std::size_t length = Utf8CharacterLength(in, size);
    for (std::size_t k = 0; k < length; ++k)
        out[k] = in[k];
    const unsigned char letter = length == 2 ? MapSecondByte<Ops>(first, in[1]) : 0;
    if (letter < 0xC0) // not a Russian letter
        return length;
    // It keeps its case bits and moves within the low five.
    const auto moved = static_cast<unsigned char>((letter & 0xE0) | ((letter + shifts.russian[position]) & 0x1F));
    out[0] = moved < 0xF0 ? kLowRussianLead : kHighRussianLead;
    out[1] = static_cast<unsigned char>(moved - (moved < 0xF0 ? 0x30 : 0x70));
    NextPosition<Ops>(shifts, position);
    return length;
}

// The bytes before a block that it may read.
constexpr std::size_t kLookBehind = 3;

// The lead of the character that the last bytes before `end` belong to, if
// it is among the kLookBehind bytes there: how far back it is (0 for none:
// those bytes end in ASCII or in continuations alone) and how long the
// character it starts is, counting a byte that starts nothing (C0, C1,
// F5..FF) as the longest lead of its range, so that it is gone back to.
struct LastLead {
    std::size_t back = 0;
    unsigned char byte = 0;
    std::size_t length = 0;
};

inline LastLead FindLastLead(const unsigned char *in, std::size_t end)
{
    for (std::size_t back = 1; back <= kLookBehind; ++back) {
        const unsigned char byte = in[end - back];
        if (byte < 0x80)
            return {};
        if (byte >= 0xC0)
            return {back, byte, std::size_t{byte < 0xE0 ? 2u : byte < 0xF0 ? 3u : 4u}};
    }
    return {};
}

// The key position after a block, back below the period.
inline void WrapPosition(const LetterShifts &shifts, std::size_t &position)
{
    position = position >= shifts.period ? position - shifts.period : position;
}

// What the character that the bytes before `end` (at least kLookBehind of
// them) begin and do not finish still wants: bit k set for a continuation at
// end + k. kDashBlocksCannotFinish when its next byte has a narrower range
// than 80..BF (after E0, ED, F0 and F4), which only the whole check knows,
// and for a last byte that starts no character.
constexpr unsigned kDashBlocksCannotFinish = ~0u;

inline unsigned OpenContinuations(const unsigned char *in, std::size_t end)
{
    const LastLead lead = FindLastLead(in, end);
    if (lead.back == 0 || lead.back >= lead.length)
        return 0;
    // A byte that starts nothing (C0, C1, F5..FF) is left to the whole check too.
    const unsigned char byte = lead.byte;
    if (lead.back == 1 &&
        (byte == 0xE0 || byte == 0xED || byte == 0xF0 || byte == 0xF4 || byte < 0xC2 || byte > 0xF4))
        return kDashBlocksCannotFinish;
    return (1u << (lead.length - lead.back)) - 1;
}

// Whether a character of three or four bytes that begins before `end` (with
// at least kLookBehind bytes before it) goes on after it.
inline bool LongCharacterOpen(const unsigned char *in, std::size_t end)
{
    return in[end - 1] >= 0xE0 || in[end - 2] >= 0xE0 || in[end - 3] >= 0xF0;
}

// The quick blocks from `i` on, unless a character longer than two bytes is
// open there; returns where they stopped. In a function of their own with no
// call in it, so that their constants stay in registers, as the dash blocks'
// and the whole blocks'.
template <class Ops>
[[gnu::noinline]] std::size_t TransformQuickBlocks(const LetterShifts &shiftsGiven, std::size_t &positionGiven,
                                                   const unsigned char *in, std::size_t size, unsigned char *out,
                                                   std::size_t i)
{
    if (LongCharacterOpen(in, i))
        return i;
    // Copies that stay in registers: `out` may point anywhere, so after every
    // store to it the originals would be read again.
    const LetterShifts shifts = shiftsGiven;
    std::size_t position = positionGiven;
    while (i + Ops::kWidth <= size && Ops::QuickBlock(shifts, position, in + i, out + i)) {
        PrefetchAhead<Ops>(in, out, i);
        WrapPosition(shifts, position);
        i += Ops::kWidth;
    }
    positionGiven = position;
    return i;
}

// After this many dash blocks in a row without a character of three bytes,
// the quick blocks take over again.
constexpr int kPlainDashBlocks = 16;

// The dash blocks from `i` on, while characters of three bytes keep coming;
// returns where they stopped.
template <class Ops>
[[gnu::noinline]] std::size_t TransformDashBlocks(const LetterShifts &shiftsGiven, std::size_t &positionGiven,
                                                  const unsigned char *in, std::size_t size, unsigned char *out,
                                                  std::size_t i)
{
    unsigned wanted = OpenContinuations(in, i);
    if (wanted == kDashBlocksCannotFinish)
        return i;
    const LetterShifts shifts = shiftsGiven; // as in TransformQuickBlocks
    std::size_t position = positionGiven;
    for (int plain = 0; plain < kPlainDashBlocks && i + Ops::kWidth <= size;) {
        bool threeByteCharacters = false;
        if (!Ops::DashBlock(shifts, position, in + i, out + i, wanted, threeByteCharacters))
            break;
        PrefetchAhead<Ops>(in, out, i);
        WrapPosition(shifts, position);
        i += Ops::kWidth;
        // Without a branch: whether a block holds such a character is as
        // good as random in prose, and a branch on it mispredicted often.
        plain = (plain + 1) & (static_cast<int>(threeByteCharacters) - 1);
    }
    positionGiven = position;
    return i;
}

// The block at `i` with the whole check, and those after it while the dash
// blocks cannot finish a character open there; returns where they stopped.
template <class Ops>
[[gnu::noinline]] std::size_t TransformWholeBlocks(const LetterShifts &shiftsGiven, std::size_t &positionGiven,
                                                   const unsigned char *in, std::size_t size, unsigned char *out,
                                                   std::size_t i)
{
    const LetterShifts shifts = shiftsGiven; // as in TransformQuickBlocks
    std::size_t position = positionGiven;
    while (i + Ops::kWidth <= size && Ops::WholeBlock(shifts, position, in + i, out + i)) {
        PrefetchAhead<Ops>(in, out, i);
        WrapPosition(shifts, position);
        i += Ops::kWidth;
        if (OpenContinuations(in, i) != kDashBlocksCannotFinish)
            break;
    }
    positionGiven = position;
    return i;
}

// Where the character goes on that the bytes before `end` (at least
// kLookBehind of them) begin and do not finish, or `end` when they finish
// theirs; after the blocks, it starts the rest.
inline std::size_t StartOfOpenCharacter(const unsigned char *in, std::size_t end)
{
    const LastLead lead = FindLastLead(in, end);
    return lead.back != 0 && lead.back < lead.length ? end - lead.back : end;
}

// Transforms `size` bytes, whole characters, from `in` to `out` in one pass,
// starting at key position `position` (below the period) and leaving it
// after the letters done; returns `size`, or the offset of the first byte
// that starts no valid character, with everything before it done.
//
// Ops::QuickBlock, Ops::DashBlock and Ops::WholeBlock each do kWidth bytes
// at once, adding their letters to the position, where they are valid UTF-8:
// the first character may have begun before the block (a Russian letter's
// lead there the block then writes again) and the last may end after it,
// which leaves its letter and the lead's final form to the next block. Bytes
// that start a character near the end are checked by what goes on from
// them. Each reads up to kLookBehind bytes before the block and returns
// false, doing nothing, for a block it does not take.
// - QuickBlock takes ASCII and two-byte characters, with no longer character
//   open before the block: most text, checked at least cost.
// - DashBlock takes characters of up to three bytes too, except those whose
//   second byte has a narrower range (leads E0, ED) and EE, EF: text with
//   dashes, quotation marks, ellipses. Its `wanted` holds the continuations
//   that the block before left open (see OpenContinuations), and it leaves
//   there those it leaves open; it says whether the block held a character
//   of three bytes.
// - WholeBlock takes any valid block.
// A block none takes goes character by character. Ops::kAlignsBlocks starts
// the blocks at multiples of kWidth in memory where they can.
template <class Ops>
std::size_t TransformInOnePass(const LetterShifts &shiftsGiven, std::size_t &positionGiven, const char *inBytes,
                               std::size_t size, char *outBytes)
{
    // Copies that stay in registers: `out` may point anywhere, so after every
    // store to it the originals would be read again.
    const LetterShifts shifts = shiftsGiven;
    std::size_t position = positionGiven;
    const auto *in = reinterpret_cast<const unsigned char *>(inBytes);
    auto *out = reinterpret_cast<unsigned char *>(outBytes);
    std::size_t i = 0;
    while (i < size) {
        // The first characters go alone, so that every block has the bytes
        // before it that it reads.
        if (i >= kLookBehind) {
            for (std::size_t start = i; i + Ops::kWidth <= size; start = i) {
                i = TransformQuickBlocks<Ops>(shifts, position, in, size, out, i);
                // Each from the block that the one before did not take.
                const std::size_t dashesFrom = i;
                i = TransformDashBlocks<Ops>(shifts, position, in, size, out, i);
                if (i == dashesFrom)
                    i = TransformWholeBlocks<Ops>(shifts, position, in, size, out, i);
                if (i == start)
                    break;
            }
            i = StartOfOpenCharacter(in, i);
        }
        std::size_t stop = i + Ops::kWidth;
        if constexpr (Ops::kAlignsBlocks) {
            // Up to where the next block would start on a multiple of its
            // width in memory.
            const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(in + i + 1) % Ops::kWidth;
            stop = i + 1 + (misalignment == 0 ? 0 : Ops::kWidth - misalignment);
        }
        for (stop = std::min(size, stop); i < stop;) {
            const std::size_t length = TransformCharacter<Ops>(shifts, position, in + i, size - i, out + i);
            if (length == 0) {
                positionGiven = position;
                return i;
            }
            i += length;
        }
    }
    positionGiven = position;
    return size;
}

// The one pass of each engine that has one; each returns as TransformInOnePass does.
std::size_t TransformUtf8Ssse3(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                               char *out);
std::size_t TransformUtf8Avx2(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                              char *out);
std::size_t TransformUtf8Avx512(const LetterShifts &shifts, std::size_t &position, const char *in, std::size_t size,
                                char *out);

// Each engine's pair: MapUtf8* returns as MapChunk does.
std::size_t MapUtf8Portable(const char *in, std::size_t size, char *mapped);
void UnmapUtf8Portable(const char *original, const char *moved, std::size_t size, char *out);
std::size_t MapUtf8Sse2(const char *in, std::size_t size, char *mapped);
void UnmapUtf8Sse2(const char *original, const char *moved, std::size_t size, char *out);

} // namespace tarvil::detail
