/*
 * Moves the letters of a text along their alphabets by shifts worked out in advance from the key.
 * A transformer's constructor checks the engine and builds one of two tables: a row of shifts per
 * key position for the portable loop, or two flat runs for the vector engines. Transform then
 * picks the matching path, and each path takes the key position and hands back the new one, which
 * the object keeps for the next piece. An empty key builds no table, so that case is settled
 * before either path is reached. The free functions wrap a temporary transformer, so they start at
 * position 0.
 */
#include "transform.h"

#include "key_runs.h"
#include "key_shifts.h"
#include "letter_class.h"

#include <algorithm>
#include <array>

namespace tarvil {

namespace {

// Room per key position in the shift table: one shift for each LetterClass.
constexpr std::size_t kClassStride = 8;
// Must equal the number of LetterClass values, which serve directly as column and row numbers; it
// may not exceed kClassStride.
constexpr std::size_t kClassCount = 5;

// Bytes transformed between two wraps of the key position.
constexpr std::size_t kBlockSize = 256;

// A byte plus its shift can reach 255 + 31; each class gets a row this long.
constexpr std::size_t kWrapRow = 512;

constexpr std::array<std::uint8_t, 256> MakeClassTable()
{
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = static_cast<std::uint8_t>(ClassOf(static_cast<std::uint8_t>(b)));
    return table;
}

// For a class and a byte already moved on by its shift, the byte brought back
// into the class's alphabet: the wrap from its last letter to its first.
constexpr std::array<std::uint8_t, kClassCount * kWrapRow> MakeWrapTable()
{
    std::array<std::uint8_t, kClassCount * kWrapRow> table{};
    for (std::size_t c = 0; c < kClassCount; ++c) {
        const Alphabet alphabet = AlphabetOf(static_cast<LetterClass>(c));
        for (std::size_t x = 0; x < kWrapRow; ++x) {
            // One subtraction is enough because a shift is smaller than its alphabet. For example
            // 'y' (121) moved by 3 is 124, at or past 97 + 26 = 123, so it becomes 98, 'b'. Other
            // has size 0 and never wraps, which leaves its bytes as they are.
            const bool wraps = alphabet.size != 0 && x >= std::size_t{alphabet.base} + alphabet.size;
            table[c * kWrapRow + x] = static_cast<std::uint8_t>(wraps ? x - alphabet.size : x);
        }
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kClassTable = MakeClassTable();
constexpr std::array<std::uint8_t, kClassCount * kWrapRow> kWrapTable = MakeWrapTable();

bool HoldsLetter(const char *text, std::size_t size)
{
    return std::any_of(text, text + size, [](char c) { return IsLetter(static_cast<std::uint8_t>(c)); });
}

// Transforms with the portable engine's table; returns the key position after the text.
std::size_t TransformPortable(const std::uint8_t *shifts, std::size_t keyLength, std::size_t position,
                              const char *in, char *out, std::size_t size)
{
    for (std::size_t start = 0; start < size; start += kBlockSize) {
        const std::size_t end = std::min(size, start + kBlockSize);
#pragma GCC unroll 8
        for (std::size_t i = start; i < end; ++i) {
            // Where char is signed, bytes from 128 up are negative, so the cast has to come before
            // the byte is used as an index.
            const auto byte = static_cast<std::uint8_t>(in[i]);
            const std::size_t letterClass = kClassTable[byte];
            // No branch on letters is needed: the column for Other holds 0, and its wrap row gives
            // the byte back.
            const std::size_t moved = byte + std::size_t{shifts[position * kClassStride + letterClass]};
            out[i] = static_cast<char>(kWrapTable[letterClass * kWrapRow + moved]);
            // Only a letter uses up a key position.
            position += letterClass != 0;
        }
        // Within a block the position may run past the key's end, into the table's repeated part.
        // With a key of 3 bytes and 256 letters starting at position 2, it reaches 258 and comes
        // back to 0.
        position %= keyLength;
    }
    return position;
}

#ifdef TARVIL_X86_ENGINES
constexpr bool kX86Engines = true;

bool ProcessorHasSsse3() noexcept
{
    return __builtin_cpu_supports("ssse3");
}

bool ProcessorHasAvx2() noexcept
{
    return __builtin_cpu_supports("avx2");
}

bool ProcessorHasAvx512() noexcept
{
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}
#else
constexpr bool kX86Engines = false;

bool ProcessorHasSsse3() noexcept
{
    return false;
}

bool ProcessorHasAvx2() noexcept
{
    return false;
}

bool ProcessorHasAvx512() noexcept
{
    return false;
}
#endif

#ifdef TARVIL_NEON_ENGINE
constexpr bool kNeonEngine = true;
#else
constexpr bool kNeonEngine = false;
#endif

// Transforms with a vector engine, one that runs here; returns the key position after the text.
std::size_t TransformWithRuns(Engine engine, const detail::KeyRuns &runs, std::size_t position, const char *in,
                              char *out, std::size_t size)
{
    // The branches not taken are still checked by the compiler but call nothing, so an engine left
    // out of the build needs a declaration, not a definition.
    if constexpr (kX86Engines) {
        if (engine == Engine::Avx512)
            return detail::TransformAvx512(runs, position, in, out, size);
        if (engine == Engine::Avx2)
            return detail::TransformAvx2(runs, position, in, out, size);
        if (engine == Engine::Ssse3)
            return detail::TransformSsse3(runs, position, in, out, size);
        // Sse2 is what remains here: Transform keeps Portable away from this function.
        return detail::TransformSse2(runs, position, in, out, size);
    } else if constexpr (kNeonEngine) {
        return detail::TransformNeon(runs, position, in, out, size);
    } else {
        // The constructor refused every vector engine, none running here.
        __builtin_unreachable();
    }
}

} // namespace

namespace detail {

namespace {

constexpr unsigned kLatinSize = AlphabetOf(LetterClass::LatinLower).size;
constexpr unsigned kRussianSize = AlphabetOf(LetterClass::RussianLower).size;

} // namespace

// Turns a key byte into a forward step of 0 to size - 1, so decoding needs no subtracting path of
// its own. Key byte 99 with size 26 gives 21 for encrypting and 5 for decoding, 26 in sum. The
// outer remainder matters when k is 0: it gives 0 instead of size.
std::uint8_t ForwardShift(std::uint8_t keyByte, unsigned size, bool decode) noexcept
{
    const unsigned k = keyByte % size;
    return static_cast<std::uint8_t>(decode ? (size - k) % size : k);
}

// Puts the Latin run first and the Russian run right after it, runLength bytes each; Transform
// finds them again by halving the table. The key must not be empty, as its size is a divisor.
// Upper and lower case share a run because their alphabets have equal sizes.
std::vector<std::uint8_t> LetterShiftRuns(std::string_view key, bool decode, std::size_t runLength)
{
    std::vector<std::uint8_t> runs(2 * runLength);
    for (std::size_t i = 0; i < runLength; ++i) {
        const auto keyByte = static_cast<std::uint8_t>(key[i % key.size()]);
        runs[i] = ForwardShift(keyByte, kLatinSize, decode);
        runs[runLength + i] = ForwardShift(keyByte, kRussianSize, decode);
    }
    return runs;
}

} // namespace detail

bool EngineAvailable(Engine engine) noexcept
{
    switch (engine) {
    case Engine::Portable:
        return true;
    case Engine::Sse2:
        return kX86Engines;
    case Engine::Ssse3:
        return ProcessorHasSsse3();
    case Engine::Avx2:
        return ProcessorHasAvx2();
    case Engine::Avx512:
        return ProcessorHasAvx512();
    case Engine::Neon:
        return kNeonEngine;
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

std::vector<Engine> AvailableEngines()
{
    std::vector<Engine> engines;
    // The order matters: BestEngine takes the last one that is available.
    for (const Engine engine :
         {Engine::Portable, Engine::Sse2, Engine::Ssse3, Engine::Avx2, Engine::Avx512, Engine::Neon})
        if (EngineAvailable(engine))
            engines.push_back(engine);
    return engines;
}

Engine BestEngine() noexcept
{
    // Worked out on the first call and kept. The list is never empty, since Portable is always
    // available, so back() has an element to return.
    static const Engine best = AvailableEngines().back();
    return best;
}

const char *EngineName(Engine engine) noexcept
{
    switch (engine) {
    case Engine::Portable:
        return "portable";
    case Engine::Sse2:
        return "sse2";
    case Engine::Ssse3:
        return "ssse3";
    case Engine::Avx2:
        return "avx2";
    case Engine::Avx512:
        return "avx512";
    case Engine::Neon:
        return "neon";
    }
    return "unknown";
}

EmptyKeyError::EmptyKeyError()
    : std::invalid_argument("TransformText: the key is empty, but the text holds letters to shift")
{
}

TextTransformer::TextTransformer(std::string_view key, bool decode, Engine engine)
    : engine_(engine)
    , keyLength_(key.size())
{
    if (!EngineAvailable(engine))
        throw std::invalid_argument(std::string("TextTransformer: this processor cannot run the ") +
                                    EngineName(engine) + " engine");
    // With no key the table stays empty, and keyLength_ of 0 tells Transform not to use it.
    if (key.empty())
        return;
    if (engine == Engine::Portable)
        BuildClassShifts(key, decode);
    else
        BuildKeyRuns(key, decode);
}

void TextTransformer::BuildClassShifts(std::string_view key, bool decode)
{
    // A block starts below key.size() and moves on by at most kBlockSize, so its last read stays
    // inside the table. A key of 3 bytes gets 259 rows, and the highest row read is 257.
    const std::size_t positions = key.size() + kBlockSize;
    shifts_.assign(positions * kClassStride, 0);
    for (std::size_t i = 0; i < positions; ++i) {
        const auto keyByte = static_cast<std::uint8_t>(key[i % key.size()]);
        std::uint8_t *row = &shifts_[i * kClassStride];
        for (const LetterClass letters : {LetterClass::LatinLower, LetterClass::LatinUpper, LetterClass::RussianLower,
                                          LetterClass::RussianUpper})
            row[static_cast<int>(letters)] = detail::ForwardShift(keyByte, AlphabetOf(letters).size, decode);
    }
}

void TextTransformer::BuildKeyRuns(std::string_view key, bool decode)
{
    // Rounds kBytesPerWrap up to a whole multiple of the key's length, so that going back by
    // period_ lands on the same key byte. It must be set before the runs are built, as their
    // length depends on it; the slack lets reads go on past the period.
    period_ = key.size() * ((detail::kBytesPerWrap + key.size() - 1) / key.size());
    shifts_ = detail::LetterShiftRuns(key, decode, period_ + detail::kRunSlack);
}

void TextTransformer::Transform(const char *in, char *out, std::size_t size)
{
    if (keyLength_ == 0) {
        // The whole piece is searched before anything is written, so out is untouched when this
        // throws.
        if (HoldsLetter(in, size))
            throw EmptyKeyError();
        std::copy(in, in + size, out);
        return;
    }
    if (engine_ != Engine::Portable) {
        const std::size_t runLength = shifts_.size() / 2;
        const detail::KeyRuns runs{shifts_.data(), shifts_.data() + runLength, period_};
        position_ = TransformWithRuns(engine_, runs, position_, in, out, size);
        return;
    }
    position_ = TransformPortable(shifts_.data(), keyLength_, position_, in, out, size);
}

std::string TransformText(std::string_view text, std::string_view key, bool decode)
{
    return TransformText(text, key, decode, BestEngine());
}

std::string TransformText(std::string_view text, std::string_view key, bool decode, Engine engine)
{
    // Each byte gives exactly one byte, so the result's size is known beforehand.
    std::string result(text.size(), '\0');
    TextTransformer(key, decode, engine).Transform(text.data(), result.data(), text.size());
    return result;
}

} // namespace tarvil
