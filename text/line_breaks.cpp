#include "line_breaks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvil {

std::size_t CountLineFeeds(std::string_view bytes) noexcept
{
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

namespace {

// The text is looked at a block at a time: the block's CRs, LFs and zero
// bytes as bit masks, a bit for each byte.
constexpr std::size_t kBlock = 64;

struct BlockMasks {
    std::uint64_t carriageReturns;
    std::uint64_t lineFeeds;
    std::uint64_t zeros;
};

#ifdef __SSE2__
std::uint64_t MaskOf(__m128i bytes, char byte)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
}

[[gnu::always_inline]] inline BlockMasks MasksOf(const char *block)
{
    BlockMasks masks{0, 0, 0};
    for (std::size_t quarter = 0; quarter < kBlock; quarter += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + quarter));
        masks.carriageReturns |= MaskOf(bytes, '\r') << quarter;
        masks.lineFeeds |= MaskOf(bytes, '\n') << quarter;
        masks.zeros |= MaskOf(bytes, '\0') << quarter;
    }
    return masks;
}

// Whether the block holds no zero and lacks no CR or LF, given whether the
// byte before it is a CR: the common case, told with one mask for the
// block instead of three.
[[gnu::always_inline]] inline bool IsWhole(const char *block, bool carriageReturn)
{
    __m128i before = _mm_cvtsi32_si128(carriageReturn ? 0xFF : 0);
    __m128i wrong = _mm_setzero_si128();
    for (std::size_t quarter = 0; quarter < kBlock; quarter += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + quarter));
        const __m128i carriageReturns = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
        const __m128i afterCarriageReturns = _mm_or_si128(_mm_slli_si128(carriageReturns, 1), before);
        before = _mm_srli_si128(carriageReturns, 15);
        const __m128i lacking = _mm_xor_si128(afterCarriageReturns, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        wrong = _mm_or_si128(wrong, _mm_or_si128(lacking, _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    }
    return _mm_movemask_epi8(wrong) == 0;
}
#else
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of each byte of `word` that is `byte`, and no other bit.
std::uint64_t Equal(std::uint64_t word, char byte)
{
    const std::uint64_t differ = word ^ (kOnes * static_cast<unsigned char>(byte));
    return ~(((differ & kLowBits) + kLowBits) | differ) & ~kLowBits;
}

// The high bits of the eight bytes gathered into the low eight bits.
std::uint64_t Gathered(std::uint64_t highBits)
{
    return ((highBits >> 7) * 0x0102040810204080u) >> 56;
}

[[gnu::always_inline]] inline BlockMasks MasksOf(const char *block)
{
    BlockMasks masks{0, 0, 0};
    for (std::size_t eighth = 0; eighth < kBlock; eighth += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, block + eighth, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        masks.carriageReturns |= Gathered(Equal(word, '\r')) << eighth;
        masks.lineFeeds |= Gathered(Equal(word, '\n')) << eighth;
        masks.zeros |= Gathered(Equal(word, '\0')) << eighth;
    }
    return masks;
}

bool IsWhole(const char *block, bool carriageReturn)
{
    const BlockMasks masks = MasksOf(block);
    return masks.zeros == 0 && (masks.carriageReturns << 1 | std::uint64_t{carriageReturn}) == masks.lineFeeds;
}
#endif

// The masks of the last `size` bytes of a text, fewer than a block, read
// without going past its end.
BlockMasks MasksOfTail(const char *bytes, std::size_t size)
{
    char block[kBlock];
    std::memset(block, ' ', kBlock);
    std::memcpy(block, bytes, size);
    return MasksOf(block);
}

// Bytes whose line breaks are found before any of them is written.
constexpr std::size_t kChunk = 4096;

// The places in a chunk before which a CR or an LF goes in.
struct Insertions {
    std::size_t scanned; // the bytes before the first zero, or all
    std::size_t count;
    std::array<std::uint16_t, kChunk> places;
};

// Adds the places among the first `width` bytes of the block at `at`: an
// LF lacks its CR where the byte before it is no CR, and the byte after a
// CR lacks an LF where it is no LF, so the places are where the CRs
// shifted on by one differ from the LFs. `carriageReturn` says whether the
// byte before the block is a CR, and becomes whether its last byte is one.
[[gnu::always_inline]] inline void AddInsertions(const BlockMasks &masks, std::size_t width, std::size_t at, bool &carriageReturn,
                   Insertions &found)
{
    if (width == 0)
        return;
    const std::uint64_t kept = ~std::uint64_t{0} >> (kBlock - width);
    std::uint64_t missing = ((masks.carriageReturns << 1 | std::uint64_t{carriageReturn}) ^ masks.lineFeeds) & kept;
    for (; missing != 0; missing &= missing - 1)
        found.places[found.count++] = static_cast<std::uint16_t>(at + static_cast<std::size_t>(std::countr_zero(missing)));
    carriageReturn = (masks.carriageReturns >> (width - 1) & 1) != 0;
}

// Finds the places in the `size` bytes at `bytes` (at most a chunk) that
// lack their CR or LF, from `carriageReturn` (see AddInsertions). Stops
// at a zero byte.
void FindInsertions(const char *bytes, std::size_t size, bool &carriageReturn, Insertions &found)
{
    found.count = 0;
    for (std::size_t at = 0; at < size; at += kBlock) {
        const std::size_t width = std::min(kBlock, size - at);
        if (width == kBlock && IsWhole(bytes + at, carriageReturn)) {
            carriageReturn = bytes[at + kBlock - 1] == '\r';
            continue;
        }
        const BlockMasks masks = width == kBlock ? MasksOf(bytes + at) : MasksOfTail(bytes + at, width);
        if (masks.zeros != 0) {
            const auto zero = std::min(width, static_cast<std::size_t>(std::countr_zero(masks.zeros)));
            AddInsertions(masks, zero, at, carriageReturn, found);
            if (zero != width) {
                found.scanned = at + zero;
                return;
            }
        } else {
            AddInsertions(masks, width, at, carriageReturn, found);
        }
    }
    found.scanned = size;
}

// Makes room for `count` more bytes at the end of `out`; returns where they go.
char *AppendUnset(std::string &out, std::size_t count)
{
    const std::size_t size = out.size();
    out.resize(size + count);
    return out.data() + size;
}

char *AppendUnset(GrowableArray<char> &out, std::size_t count)
{
    return out.AppendUnset(count);
}

template <typename Text>
void Add(Text &out, const char *from, const char *to)
{
    const auto count = static_cast<std::size_t>(to - from);
    if (count != 0)
        std::memcpy(AppendUnset(out, count), from, count);
}

// Writes the bytes from `from` up to the last of the chunk's places at
// `chunk`, each place with the CR or LF it lacks; returns that place.
template <typename Text>
const char *AddUpToLastInsertion(Text &out, const char *from, const char *chunk, const Insertions &found)
{
    const char *last = chunk + found.places[found.count - 1];
    char *to = AppendUnset(out, static_cast<std::size_t>(last - from) + found.count);
    for (std::size_t i = 0; i < found.count; ++i) {
        const char *place = chunk + found.places[i];
        const auto count = static_cast<std::size_t>(place - from);
        std::memcpy(to, from, count);
        to += count;
        *to++ = *place == '\n' ? '\r' : '\n';
        from = place;
    }
    return last;
}

} // namespace

bool LineBreakNormaliser::Append(std::string_view piece, std::string &out)
{
    return AppendTo(piece, out);
}

bool LineBreakNormaliser::Append(std::string_view piece, GrowableArray<char> &out)
{
    return AppendTo(piece, out);
}

void LineBreakNormaliser::Finish(std::string &out)
{
    FinishTo(out);
}

void LineBreakNormaliser::Finish(GrowableArray<char> &out)
{
    FinishTo(out);
}

// Most texts already break their lines with CR LF, or with LF alone: a run
// of bytes that lack no CR or LF is written with one copy, however many
// blocks and chunks it spans. A CR is written at once, and its LF, should
// the next byte not be one, before that byte; at the end of a piece that
// waits for the next piece or Finish.
template <typename Text>
bool LineBreakNormaliser::AppendTo(std::string_view piece, Text &out)
{
    if (ended_)
        return false;
    Insertions found;
    const char *written = piece.data(); // the bytes before it are in `out`
    const char *at = piece.data();
    const char *end = piece.data() + piece.size();
    while (at != end && !ended_) {
        const std::size_t size = std::min(kChunk, static_cast<std::size_t>(end - at));
        FindInsertions(at, size, pendingCarriageReturn_, found);
        if (found.count != 0)
            written = AddUpToLastInsertion(out, written, at, found);
        ended_ = found.scanned != size;
        at += found.scanned;
    }
    Add(out, written, at);
    return !ended_;
}

template <typename Text>
void LineBreakNormaliser::FinishTo(Text &out)
{
    if (pendingCarriageReturn_) {
        const char lineFeed = '\n';
        Add(out, &lineFeed, &lineFeed + 1);
    }
    pendingCarriageReturn_ = false;
}

} // namespace tarvil
