#include "utf8_cipher.h"

#include "encodings.h"
#include "key_shifts.h"
#include "utf8_blocks.h"

#include <algorithm>
#include <cstring>

namespace tarvil {

namespace detail {

namespace {

struct Portable {
    static constexpr std::size_t kWidth = 0;
};

} // namespace

std::size_t MapUtf8Portable(const char *in, std::size_t size, char *mapped)
{
    return MapChunk<Portable>(in, size, mapped);
}

void UnmapUtf8Portable(const char *original, const char *moved, std::size_t size, char *out)
{
    UnmapChunk<Portable>(original, moved, size, out);
}

} // namespace detail

namespace {

// The text goes through the Windows-1251 transform in chunks this long, so
// that a chunk, its mapped form and its output stay in the processor's
// fastest caches between the three passes.
constexpr std::size_t kChunkSize = std::size_t{8} << 10;

// The longest UTF-8 character.
constexpr std::size_t kLongestCharacter = 4;

bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of a character that starts with `lead`, or 0 for a byte that starts none.
std::size_t ExpectedLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return lead < 0x80 ? 1 : 0;
}

// Whether `size` bytes, fewer than a whole character, begin a valid one.
bool BeginsCharacter(const char *bytes, std::size_t size)
{
    const std::size_t length = ExpectedLength(static_cast<unsigned char>(bytes[0]));
    if (length <= size)
        return false;
    // Completed with the smallest bytes that could follow, it must be valid
    // exactly when what is there could start a valid character: after E0 and
    // F0 the smallest second byte allowed is above 0x80.
    unsigned char whole[kLongestCharacter];
    std::memcpy(whole, bytes, size);
    for (std::size_t i = size; i < length; ++i)
        whole[i] = 0x80;
    if (size == 1 && whole[0] == 0xE0)
        whole[1] = 0xA0;
    if (size == 1 && whole[0] == 0xF0)
        whole[1] = 0x90;
    return Utf8CharacterLength(whole, length) == length;
}

// Where the character cut at the end of `bytes` begins; `size` when the last
// character is whole (or not valid, which the mapping then finds).
std::size_t CutCharacterStart(const char *bytes, std::size_t size)
{
    for (std::size_t back = 1; back <= std::min(size, kLongestCharacter - 1); ++back) {
        const std::size_t start = size - back;
        if (IsContinuation(bytes[start]))
            continue;
        return BeginsCharacter(bytes + start, back) ? start : size;
    }
    return size;
}

using MapFunction = std::size_t (*)(const char *, std::size_t, char *);
using UnmapFunction = void (*)(const char *, const char *, std::size_t, char *);

struct ChunkFunctions {
    MapFunction map;
    UnmapFunction unmap;
};

// The engine that moves the letters also names the vector width of the
// mapping. The engines with a one pass map only for an empty key, which
// moves nothing.
ChunkFunctions FunctionsFor(Engine engine)
{
#ifdef TARVIL_X86_ENGINES
    if (engine != Engine::Portable)
        return {detail::MapUtf8Sse2, detail::UnmapUtf8Sse2};
#else
    (void)engine;
#endif
    return {detail::MapUtf8Portable, detail::UnmapUtf8Portable};
}

using OnePassFunction = std::size_t (*)(const detail::LetterShifts &, std::size_t &, const char *, std::size_t, char *);

// The engine's one pass over UTF-8 text, or none for an engine that maps it.
OnePassFunction OnePassFor(Engine engine)
{
#ifdef TARVIL_X86_ENGINES
    if (engine == Engine::Ssse3)
        return detail::TransformUtf8Ssse3;
    if (engine == Engine::Avx2)
        return detail::TransformUtf8Avx2;
    if (engine == Engine::Avx512)
        return detail::TransformUtf8Avx512;
#else
    (void)engine;
#endif
    return nullptr;
}

// The one pass brings the key position back once per block, by the period,
// which is at least this long.
constexpr std::size_t kMinimumPeriod = 256;

} // namespace

Utf8Transformer::Utf8Transformer(std::string_view key, bool decode, Engine engine)
    : transformer_(key, decode, engine)
    , engine_(engine)
{
    if (OnePassFor(engine) != nullptr && !key.empty())
        BuildLetterShifts(key, decode);
    else
        mapped_.resize(kChunkSize + kLongestCharacter + 1); // with the byte after the chunk that the way back reads
}

void Utf8Transformer::BuildLetterShifts(std::string_view key, bool decode)
{
    // A multiple of the key's length, so that the key's bytes go on in order
    // when the position goes back by it.
    period_ = key.size() * ((kMinimumPeriod + key.size() - 1) / key.size());
    letterShifts_ = detail::LetterShiftRuns(key, decode, period_ + detail::kLetterShiftSlack);
}

std::string_view Utf8Transformer::Transform(std::string_view piece)
{
    if (out_.size() < piece.size() + kLongestCharacter - 1)
        out_.resize(piece.size() + kLongestCharacter - 1);
    return {out_.data(), Transform(piece, out_.data())};
}

std::size_t Utf8Transformer::Transform(std::string_view piece, char *out)
{
    std::size_t written = 0;
    std::size_t start = 0;
    if (pendingSize_ > 0) {
        const std::size_t length = ExpectedLength(static_cast<unsigned char>(pending_[0]));
        while (pendingSize_ < length && start < piece.size())
            pending_[pendingSize_++] = piece[start++];
        if (pendingSize_ < length && !BeginsCharacter(pending_, pendingSize_))
            throw InvalidUtf8Error(pendingOffset_);
        if (pendingSize_ < length) {
            offset_ += piece.size();
            return 0;
        }
        TransformComplete(pending_, length, pendingOffset_, out);
        written = length;
        pendingSize_ = 0;
    }
    const std::size_t cut = start + CutCharacterStart(piece.data() + start, piece.size() - start);
    TransformComplete(piece.data() + start, cut - start, offset_ + start, out + written);
    written += cut - start;
    pendingSize_ = piece.size() - cut;
    std::memcpy(pending_, piece.data() + cut, pendingSize_);
    pendingOffset_ = offset_ + cut;
    offset_ += piece.size();
    return written;
}

void Utf8Transformer::Finish() const
{
    if (pendingSize_ > 0)
        throw InvalidUtf8Error(pendingOffset_);
}

void Utf8Transformer::TransformComplete(const char *in, std::size_t size, std::size_t offset, char *out)
{
    if (!letterShifts_.empty()) {
        TransformInOnePass(in, size, offset, out);
        return;
    }
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = std::min(size, start + kChunkSize);
        // Chunks end between characters; a longer run of continuation bytes
        // is not UTF-8, and the mapping says so wherever it is cut.
        for (std::size_t back = 0; end < size && back < kLongestCharacter - 1 && IsContinuation(in[end]); ++back)
            --end;
        TransformChunk(in + start, end - start, offset + start, out + start);
        start = end;
    }
}

void Utf8Transformer::TransformInOnePass(const char *in, std::size_t size, std::size_t offset, char *out)
{
    const std::size_t runLength = letterShifts_.size() / 2;
    const detail::LetterShifts shifts{letterShifts_.data(), letterShifts_.data() + runLength, period_};
    const std::size_t done = OnePassFor(engine_)(shifts, position_, in, size, out);
    if (done != size)
        throw InvalidUtf8Error(offset + done);
}

void Utf8Transformer::TransformChunk(const char *in, std::size_t size, std::size_t offset, char *out)
{
    const ChunkFunctions functions = FunctionsFor(engine_);
    const std::size_t mappedSize = functions.map(in, size, mapped_.data());
    if (mappedSize != size)
        throw InvalidUtf8Error(offset + mappedSize);
    mapped_[size] = 0;
    transformer_.Transform(mapped_.data(), mapped_.data(), size);
    functions.unmap(in, mapped_.data(), size, out);
}

std::string TransformUtf8Text(std::string_view text, std::string_view key, bool decode, Engine engine)
{
    Utf8Transformer transformer(key, decode, engine);
    std::string result(text.size(), '\0');
    result.resize(transformer.Transform(text, result.data()));
    transformer.Finish();
    return result;
}

} // namespace tarvil
