// UTF-8 to Windows-1251: the blocks of the engine that runs, and character
// by character wherever they stop (see utf8_decode.h).

#include "encodings.h"
#include "utf8_decode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace tarvil {

namespace {

using detail::DecodeCursor;

#ifdef TARVIL_X86_ENGINES
constexpr bool kX86Engines = true;

bool ProcessorHasSsse3() noexcept
{
    // Without POPCNT each count of a mask is a call into the compiler's library.
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

bool ProcessorHasAvx2() noexcept
{
    return __builtin_cpu_supports("avx2");
}

bool ProcessorHasAvx512() noexcept
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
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

using BlocksFunction = void (*)(const unsigned char *in, std::size_t size, unsigned char *out, DecodeCursor &cursor);

BlocksFunction BlocksOf(DecodeEngine engine)
{
#ifdef TARVIL_X86_ENGINES
    switch (engine) {
    case DecodeEngine::Portable:
        return nullptr;
    case DecodeEngine::Sse2:
        return detail::DecodeBlocksSse2;
    case DecodeEngine::Ssse3:
        return detail::DecodeBlocksSsse3;
    case DecodeEngine::Avx2:
        return detail::DecodeBlocksAvx2;
    case DecodeEngine::Avx512:
        return detail::DecodeBlocksAvx512;
    }
#endif
    (void)engine;
    return nullptr;
}

// How far the characters go one at a time where the blocks stop, before the
// blocks try again: the longest block's width.
constexpr std::size_t kCharactersBetweenBlocks = 64;

constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr std::size_t kLongestCharacter = 4;

// Whether the `size` bytes begin a valid character that bytes after them may
// finish. The second byte is tried as 80, 90 and A0, which between them fall
// in every lead's range for it.
bool BeginsCharacter(const unsigned char *bytes, std::size_t size)
{
    if (size == 0 || size >= kLongestCharacter)
        return false;
    for (const unsigned char second : {0x80, 0x90, 0xA0}) {
        unsigned char padded[kLongestCharacter] = {bytes[0], second, 0x80, 0x80};
        std::memcpy(padded, bytes, size);
        if (detail::CharacterLength(padded, kLongestCharacter) > size)
            return true;
    }
    return false;
}

std::size_t Utf8Length(char32_t character)
{
    return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}

// Whether eight bytes are ASCII without CR or LF.
bool IsPlainAsciiWord(const unsigned char *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighBits) != 0; };
    return (word & kHighBits) == 0 && !hasZeroByte(word ^ (kOnes * '\n')) && !hasZeroByte(word ^ (kOnes * '\r'));
}

// The bytes one call converts, and what it knows of the text around them.
struct Piece {
    const unsigned char *in;
    std::size_t size;
    unsigned char *out;
    std::size_t readBefore; // the text's bytes before in[0]
    bool last;              // no bytes follow in[size - 1]
    bool dropByteOrderMark;
};

[[noreturn]] void ThrowMissing(const Piece &piece, const DecodeCursor &cursor, char32_t character)
{
    throw UnrepresentableCharacterError(character, piece.readBefore + cursor.read, cursor.lineBreaks + 1,
                                        cursor.writtenBefore + cursor.written - cursor.lineStart + 1);
}

// An ASCII character; a CR is a line break unless LF follows, which the
// next piece may tell: then `carriageReturnOpen`.
[[gnu::always_inline]] inline void ConvertAscii(const Piece &piece, DecodeCursor &cursor, bool &carriageReturnOpen)
{
    const unsigned char byte = piece.in[cursor.read];
    piece.out[cursor.written++] = byte;
    if (byte == '\n' || byte == '\r') {
        if (byte == '\n')
            ++cursor.lineBreaks;
        else if (cursor.read + 1 < piece.size)
            cursor.lineBreaks += piece.in[cursor.read + 1] != '\n' ? 1 : 0;
        else if (piece.last)
            ++cursor.lineBreaks;
        else
            carriageReturnOpen = true;
        cursor.lineStart = cursor.writtenBefore + cursor.written;
    }
    ++cursor.read;
}

// Converts the characters from cursor.read on, one at a time, until one
// starts at `stop` or after it. Returns false, with cursor.read at it, for a
// character that the piece's end cuts and the next piece may finish.
bool ConvertCharacters(const Piece &piece, std::size_t stop, DecodeCursor &cursor, bool &carriageReturnOpen)
{
    while (cursor.read < stop) {
        while (cursor.read + sizeof(std::uint64_t) <= stop && IsPlainAsciiWord(piece.in + cursor.read)) {
            std::memcpy(piece.out + cursor.written, piece.in + cursor.read, sizeof(std::uint64_t));
            cursor.read += sizeof(std::uint64_t);
            cursor.written += sizeof(std::uint64_t);
        }
        if (cursor.read == stop)
            break;
        const unsigned char *at = piece.in + cursor.read;
        if (*at < 0x80) {
            ConvertAscii(piece, cursor, carriageReturnOpen);
            continue;
        }
        const std::size_t left = piece.size - cursor.read;
        const std::size_t length = detail::CharacterLength(at, left);
        if (length == 0) {
            if (!piece.last && BeginsCharacter(at, left))
                return false;
            throw InvalidUtf8Error(piece.readBefore + cursor.read);
        }
        const char32_t character = detail::DecodeCharacter(at, length);
        const unsigned char byte = detail::ByteOfCharacter(character);
        if (byte != 0)
            piece.out[cursor.written++] = byte;
        else if (character != kByteOrderMark || piece.readBefore + cursor.read != 0 || !piece.dropByteOrderMark)
            ThrowMissing(piece, cursor, character);
        cursor.read += length;
    }
    return true;
}

// Moves the cursor's line start past the last CR or LF among the bytes
// written from `from` on, which the blocks wrote without it.
void FindLineStart(const Piece &piece, std::size_t from, DecodeCursor &cursor)
{
    const unsigned char *written = piece.out + from;
    const std::size_t size = cursor.written - from;
    // A CR is looked for only after the last LF, so that text with LF alone
    // is not read through for it.
    const auto *lineFeed = static_cast<const unsigned char *>(::memrchr(written, '\n', size));
    const unsigned char *after = lineFeed != nullptr ? lineFeed + 1 : written;
    const auto *carriageReturn =
        static_cast<const unsigned char *>(::memrchr(after, '\r', static_cast<std::size_t>(written + size - after)));
    const unsigned char *last = carriageReturn != nullptr ? carriageReturn : lineFeed;
    if (last != nullptr)
        cursor.lineStart = cursor.writtenBefore + static_cast<std::size_t>(last + 1 - piece.out);
}

// Converts a piece with the engine's blocks; returns false as ConvertCharacters does.
bool ConvertPiece(const Piece &piece, BlocksFunction blocks, DecodeCursor &cursor, bool &carriageReturnOpen)
{
    if (blocks == nullptr)
        return ConvertCharacters(piece, piece.size, cursor, carriageReturnOpen);
    while (cursor.read < piece.size) {
        const std::size_t blocksFrom = cursor.written;
        blocks(piece.in, piece.size, piece.out, cursor);
        FindLineStart(piece, blocksFrom, cursor);
        const std::size_t stop = std::min(piece.size, cursor.read + kCharactersBetweenBlocks);
        if (!ConvertCharacters(piece, stop, cursor, carriageReturnOpen))
            return false;
    }
    return true;
}

// The offset of the first byte in `bytes` that is not UTF-8, unless it begins
// a character that the piece's end cuts (when not `last`): then `end` is where
// that character starts, and otherwise bytes.size().
std::optional<std::size_t> FindInvalidInPiece(std::string_view bytes, bool last, std::size_t &end)
{
    end = bytes.size();
    const std::optional<std::size_t> invalid = FindInvalidUtf8(bytes);
    if (!invalid)
        return std::nullopt;
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data()) + *invalid;
    if (!last && BeginsCharacter(at, bytes.size() - *invalid)) {
        end = *invalid;
        return std::nullopt;
    }
    return invalid;
}

} // namespace

bool DecodeEngineAvailable(DecodeEngine engine) noexcept
{
    switch (engine) {
    case DecodeEngine::Portable:
        return true;
    case DecodeEngine::Sse2:
        return kX86Engines;
    case DecodeEngine::Ssse3:
        return ProcessorHasSsse3();
    case DecodeEngine::Avx2:
        return ProcessorHasAvx2();
    case DecodeEngine::Avx512:
        return ProcessorHasAvx512();
    }
    return false;
}

std::vector<DecodeEngine> AvailableDecodeEngines()
{
    std::vector<DecodeEngine> engines;
    for (const DecodeEngine engine : {DecodeEngine::Portable, DecodeEngine::Sse2, DecodeEngine::Ssse3, DecodeEngine::Avx2,
                                      DecodeEngine::Avx512})
        if (DecodeEngineAvailable(engine))
            engines.push_back(engine);
    return engines;
}

DecodeEngine BestDecodeEngine() noexcept
{
    static const DecodeEngine best = AvailableDecodeEngines().back();
    return best;
}

const char *DecodeEngineName(DecodeEngine engine) noexcept
{
    switch (engine) {
    case DecodeEngine::Portable:
        return "portable";
    case DecodeEngine::Sse2:
        return "sse2";
    case DecodeEngine::Ssse3:
        return "ssse3";
    case DecodeEngine::Avx2:
        return "avx2";
    case DecodeEngine::Avx512:
        return "avx512";
    }
    return "?";
}

std::string Windows1251FromUtf8(std::string_view utf8)
{
    return Windows1251FromUtf8(utf8, BestDecodeEngine());
}

std::string Windows1251FromUtf8(std::string_view utf8, DecodeEngine engine)
{
    std::string bytes;
    Utf8ToWindows1251(false, engine).Convert(utf8, true, bytes);
    return bytes;
}

Utf8ToWindows1251::Utf8ToWindows1251(bool dropByteOrderMark, DecodeEngine engine)
    : engine_(engine)
    , dropByteOrderMark_(dropByteOrderMark)
{
    if (!DecodeEngineAvailable(engine))
        throw std::invalid_argument(std::string("the decode engine ") + DecodeEngineName(engine) +
                                    " cannot run on this processor");
}

void Utf8ToWindows1251::Convert(std::string_view piece, bool last, std::string &out)
{
    const std::size_t before = out.size();
    out.resize(before + piece.size());
    try {
        out.resize(before + Convert(piece, last, out.data() + before));
    } catch (...) {
        out.resize(before);
        throw;
    }
}

std::size_t Utf8ToWindows1251::Convert(std::string_view piece, bool last, char *out)
{
    if (invalidAfterMissing_)
        throw InvalidUtf8Error(*invalidAfterMissing_);
    if (missingThrown_) {
        CheckAfterMissing(piece, last);
        return 0;
    }
    const std::size_t pieceStart = read_;
    try {
        auto *bytes = reinterpret_cast<unsigned char *>(out);
        std::string_view rest = piece;
        const std::size_t carriedWritten = ConvertCarried(rest, last, bytes);
        return carriedWritten + ConvertRest(rest, last, bytes + carriedWritten);
    } catch (const UnrepresentableCharacterError &error) {
        // The rest of the piece is checked now: a later call may throw for it.
        missingThrown_ = true;
        const std::size_t after = error.Offset() + Utf8Length(error.Character());
        read_ = after;
        carriedSize_ = 0;
        try {
            CheckAfterMissing(piece.substr(after - pieceStart), last);
        } catch (const InvalidUtf8Error &invalid) {
            invalidAfterMissing_ = invalid.Offset();
        }
        throw;
    }
}

// A character that the last piece cut, finished with the first bytes of this
// one, which it removes from `piece`.
std::size_t Utf8ToWindows1251::ConvertCarried(std::string_view &piece, bool last, unsigned char *out)
{
    if (carriedSize_ == 0)
        return 0;
    unsigned char joined[kLongestCharacter * 2];
    const std::size_t taken = std::min(piece.size(), kLongestCharacter - 1);
    std::memcpy(joined, carried_, carriedSize_);
    std::memcpy(joined + carriedSize_, piece.data(), taken);
    // The joined bytes are the piece for a character, the last unless more of the piece follows.
    const Piece joinedPiece{joined, carriedSize_ + taken, out, read_ - carriedSize_, last || taken < piece.size(),
                            dropByteOrderMark_};
    DecodeCursor cursor{0, 0, written_, lineBreaks_, lineStart_};
    bool carriageReturnOpen = false;
    if (!ConvertCharacters(joinedPiece, 1, cursor, carriageReturnOpen)) {
        std::memcpy(carried_, joined, joinedPiece.size);
        carriedSize_ = joinedPiece.size;
        read_ += taken;
        piece = {};
        return 0;
    }
    piece.remove_prefix(cursor.read - carriedSize_);
    read_ += cursor.read - carriedSize_;
    carriedSize_ = 0;
    written_ += cursor.written;
    return cursor.written;
}

std::size_t Utf8ToWindows1251::ConvertRest(std::string_view piece, bool last, unsigned char *out)
{
    if (carriageReturnOpen_ && (!piece.empty() || last)) {
        lineBreaks_ += piece.starts_with('\n') ? 0 : 1;
        carriageReturnOpen_ = false;
    }
    const Piece whole{reinterpret_cast<const unsigned char *>(piece.data()), piece.size(), out, read_, last,
                      dropByteOrderMark_};
    DecodeCursor cursor{0, 0, written_, lineBreaks_, lineStart_};
    if (!ConvertPiece(whole, BlocksOf(engine_), cursor, carriageReturnOpen_)) {
        carriedSize_ = piece.size() - cursor.read;
        std::memcpy(carried_, piece.data() + cursor.read, carriedSize_);
    }
    read_ += piece.size();
    written_ += cursor.written;
    lineBreaks_ = cursor.lineBreaks;
    lineStart_ = cursor.lineStart;
    return cursor.written;
}

void Utf8ToWindows1251::CheckAfterMissing(std::string_view piece, bool last)
{
    std::string joined(reinterpret_cast<const char *>(carried_), carriedSize_);
    joined.append(piece);
    const std::size_t start = read_ - carriedSize_;
    read_ += piece.size();
    std::size_t end = 0;
    if (const std::optional<std::size_t> invalid = FindInvalidInPiece(joined, last, end))
        throw InvalidUtf8Error(start + *invalid);
    carriedSize_ = joined.size() - end;
    std::memcpy(carried_, joined.data() + end, carriedSize_);
}

} // namespace tarvil
