// The transform 16 bytes at a time with SSSE3, whose byte shuffle (pshufb)
// hands each letter its shift from the block's run of the key. Only this file
// is compiled for SSSE3, and all it compiles is private to it but
// TransformSsse3, as with the AVX2 engine (see transform_avx2.cpp).
//
// A letter's shift is the run's byte at the number of letters before it.
// Counting those with vector adds takes several steps; instead each group of
// eight bytes looks its indices up by the mask of its letters.

#include "key_runs.h"

#include <tmmintrin.h>

#include <array>

namespace tarvil::detail {

namespace {

constexpr std::size_t kBlock = 16;

// The shuffle indices for one mask of the letters among eight bytes (bit i
// for byte i), as either half of 16 bytes. A letter's index is the number of
// letters before it; every other byte's has the top bit set, which the
// shuffle turns into 0. Adding the first group's asFirst to the second
// group's asSecond gives the indices of all 16 bytes.
struct alignas(32) GroupSlots {
    // The letters' indices, then the number of the letters eight times, which
    // the second group's indices go on from.
    std::array<std::uint8_t, 16> asFirst;
    // Zero eight times, then the letters' indices counted from the first of them.
    std::array<std::uint8_t, 16> asSecond;
};

constexpr std::array<GroupSlots, 256> MakeGroupSlots()
{
    constexpr std::uint8_t kNoLetter = 0x80;
    std::array<GroupSlots, 256> table{};
    for (unsigned mask = 0; mask < table.size(); ++mask) {
        GroupSlots &slots = table[mask];
        std::uint8_t before = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool letter = ((mask >> bit) & 1) != 0;
            slots.asFirst[bit] = letter ? before : kNoLetter;
            slots.asSecond[8 + bit] = letter ? before : kNoLetter;
            before = static_cast<std::uint8_t>(before + (letter ? 1 : 0));
        }
        for (unsigned bit = 0; bit < 8; ++bit)
            slots.asFirst[8 + bit] = before;
    }
    return table;
}

// Indexed by the mask of a group's letters.
constexpr std::array<GroupSlots, 256> kGroupSlots = MakeGroupSlots();

// The number of letters in a group.
std::size_t LettersIn(const GroupSlots &slots)
{
    return slots.asFirst[8];
}

__m128i Splat(int byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i Load(const void *bytes)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(bytes));
}

// The shuffle index of each letter's shift in the block's run: the number of
// letters before it; the top bit set on every other byte.
__m128i SlotsOf(const GroupSlots &first, const GroupSlots &second)
{
    return _mm_add_epi8(Load(first.asFirst.data()), Load(second.asSecond.data()));
}

// Transforms one block; returns the number of letters in it.
[[gnu::always_inline]] inline std::size_t TransformBlock(const KeyRuns &runs, std::size_t position, const char *in,
                                                         char *out)
{
    const __m128i text = Load(in);
    // A Latin letter's place in its alphabet, less 128: a..z and A..Z are -128..-103.
    const __m128i latinPlace = _mm_add_epi8(_mm_or_si128(text, Splat(0x20)), Splat(128 - 'a'));
    const __m128i latin = _mm_cmpgt_epi8(Splat(-128 + 26), latinPlace);
    // 192..255 less 64 are the bytes -128..-65.
    const __m128i russian = _mm_cmpgt_epi8(Splat(-64), _mm_sub_epi8(text, Splat(64)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(latin, russian)));
    if (mask == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), text);
        return 0;
    }

    // Each alphabet's shifts go to its own letters alone, 0 to every other byte.
    const GroupSlots &first = kGroupSlots[mask & 0xFF];
    const GroupSlots &second = kGroupSlots[mask >> 8];
    const __m128i slots = SlotsOf(first, second);
    const __m128i latinShift = _mm_shuffle_epi8(Load(runs.latin + position), _mm_or_si128(slots, russian));
    const __m128i russianShift = _mm_shuffle_epi8(Load(runs.russian + position), _mm_or_si128(slots, latin));

    // A Russian letter takes the low five bits of itself plus its shift.
    const __m128i russianMoved = _mm_add_epi8(text, russianShift);
    const __m128i withRussian = _mm_xor_si128(text, _mm_and_si128(_mm_xor_si128(russianMoved, text), Splat(0x1F)));
    // A Latin letter wraps where its place moved on passes 25.
    const __m128i latinStays = _mm_cmpgt_epi8(Splat(-128 + 26), _mm_add_epi8(latinPlace, latinShift));
    const __m128i latinWrap = _mm_andnot_si128(latinStays, _mm_and_si128(latin, Splat(26)));
    const __m128i result = _mm_sub_epi8(_mm_add_epi8(withRussian, latinShift), latinWrap);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
    return LettersIn(first) + LettersIn(second);
}

} // namespace

std::size_t TransformSsse3(const KeyRuns &runs, std::size_t position, const char *in, char *out, std::size_t size)
{
    return TransformInBlocks<kBlock, TransformBlock>(runs, position, in, out, size);
}

} // namespace tarvil::detail
