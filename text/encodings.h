#pragma once

// Windows-1251 and UTF-8: the table between Windows-1251 and Unicode, strict
// UTF-8 checking, the conversions both ways and the guess of a loaded file's
// encoding. Plain C++: the window and the command-line tool share it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

enum class TextEncoding : std::uint8_t {
    Windows1251,
    Utf8,
};

// "Windows-1251" or "UTF-8", for messages.
const char *EncodingName(TextEncoding encoding) noexcept;

// The encoding a user named: "windows-1251", "cp1251", "win1251" or "utf-8",
// "utf8", in any case and with or without the hyphen (or an underscore);
// nothing for any other name.
std::optional<TextEncoding> EncodingFromName(std::string_view name) noexcept;

// The character of a Windows-1251 byte. All 256 bytes have one: byte 0 is
// U+0000, and 0x98, which the code page leaves empty, stands for U+0098.
char32_t UnicodeFromWindows1251(unsigned char byte) noexcept;

// The Windows-1251 byte of a character, or nothing when the code page lacks it.
std::optional<unsigned char> Windows1251FromUnicode(char32_t character) noexcept;

// The byte order mark that some editors put at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The number of bytes of the UTF-8 character that starts at `bytes`, which
// holds `size` bytes, or 0 when no valid character starts there: a byte that
// cannot start one, a missing or wrong continuation byte, an overlong form, a
// surrogate (U+D800..U+DFFF) or a value past U+10FFFF.
std::size_t Utf8CharacterLength(const unsigned char *bytes, std::size_t size) noexcept;

// The offset of the first byte that starts no valid UTF-8 character (for a
// character cut short or with a wrong continuation, the offset of its first
// byte), or nothing when the whole text is valid UTF-8.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) noexcept;

// The encoding of a file's bytes: UTF-8 when they start with its byte order
// mark, or when all of them are valid UTF-8 and at least one character is
// beyond ASCII; Windows-1251 otherwise (plain ASCII reads the same either way).
TextEncoding DetectEncoding(std::string_view bytes) noexcept;

// Text that was to be UTF-8 and is not.
class InvalidUtf8Error : public std::runtime_error {
public:
    explicit InvalidUtf8Error(std::size_t offset);
    // Counted in bytes from 0, as FindInvalidUtf8 counts.
    std::size_t Offset() const noexcept { return offset_; }

private:
    std::size_t offset_;
};

// A character that Windows-1251 cannot hold, and where it stands.
class UnrepresentableCharacterError : public std::runtime_error {
public:
    UnrepresentableCharacterError(char32_t character, std::size_t offset, std::size_t line, std::size_t column);
    char32_t Character() const noexcept { return character_; }
    std::size_t Offset() const noexcept { return offset_; } // in bytes, from 0
    std::size_t Line() const noexcept { return line_; }     // from 1; CR LF, CR and LF each end a line
    std::size_t Column() const noexcept { return column_; } // from 1, in characters

private:
    char32_t character_;
    std::size_t offset_;
    std::size_t line_;
    std::size_t column_;
};

// A character that Windows-1251 lacks and where it stands in a text, as a
// message names it: line and column from 1, the column in characters.
struct MissingCharacter {
    char32_t character;
    std::size_t line;
    std::size_t column;
};

// "U+1F600": how messages name a character.
std::string CharacterName(char32_t character);

// Windows-1251 bytes as UTF-8, every byte one character (0x98 as U+0098).
std::string Utf8FromWindows1251(std::string_view bytes);

// The ways of converting UTF-8 to Windows-1251; every one gives the same
// bytes and the same errors.
enum class DecodeEngine : std::uint8_t {
    Portable, // plain C++, for every processor
    Sse2,     // 16 bytes at a time, on every x86-64 processor
    Ssse3,    // 16 bytes at a time with byte shuffles, on x86-64 processors
              // that have SSSE3 and POPCNT
    Avx2,     // 32 bytes at a time, on x86-64 processors that have AVX2
    Avx512,   // 64 bytes at a time, on x86-64 processors that have AVX-512 with
              // its byte instructions (AVX512BW, AVX512VBMI and AVX512VBMI2)
};

// Whether this build and this processor can run the engine.
bool DecodeEngineAvailable(DecodeEngine engine) noexcept;

// The engines that can run here, the portable one first, the fastest last.
std::vector<DecodeEngine> AvailableDecodeEngines();

// The fastest engine that can run here; what the conversions use unless told otherwise.
DecodeEngine BestDecodeEngine() noexcept;

// A short lower-case name of the engine, such as "avx2".
const char *DecodeEngineName(DecodeEngine engine) noexcept;

// UTF-8 as Windows-1251 bytes, one byte a character. Throws InvalidUtf8Error
// for bytes that are not UTF-8 and UnrepresentableCharacterError for the
// first character that Windows-1251 lacks, whichever comes first.
std::string Windows1251FromUtf8(std::string_view utf8);

// The same with a chosen engine; throws std::invalid_argument for one that cannot run here.
std::string Windows1251FromUtf8(std::string_view utf8, DecodeEngine engine);

// Windows1251FromUtf8 for a text that arrives in pieces, cut anywhere, even
// inside a character: the pieces together give the bytes and the errors of
// one call over the whole text, offsets counted from its first byte, lines
// and columns across the pieces.
class Utf8ToWindows1251 {
public:
    // With `dropByteOrderMark`, a byte order mark that starts the text is
    // dropped: no byte of it is written, it takes no column, and offsets
    // still count its three bytes. Throws std::invalid_argument for an
    // engine that cannot run here.
    explicit Utf8ToWindows1251(bool dropByteOrderMark = false, DecodeEngine engine = BestDecodeEngine());

    // Writes the Windows-1251 bytes of the piece's characters to `out`, which
    // has room for at least piece.size() bytes, and returns their number. A
    // character cut at the end of the piece is kept and finished by the next
    // piece; `last` says that no piece follows, and a character cut there is
    // not UTF-8. Throws as Windows1251FromUtf8 does, for the first fault of
    // the whole text; what `out` holds then is unspecified.
    //
    // After an UnrepresentableCharacterError, calls go on checking the text
    // after that character: they write nothing and return 0, and throw an
    // InvalidUtf8Error for its first byte that is not UTF-8 (when the
    // character was in the last piece, call once more with an empty last
    // piece), so that a caller can tell bytes that are not UTF-8 from UTF-8
    // that Windows-1251 cannot hold.
    std::size_t Convert(std::string_view piece, bool last, char *out);

    // The same, appending to `out`, which a throw leaves as it was.
    void Convert(std::string_view piece, bool last, std::string &out);

private:
    std::size_t ConvertCarried(std::string_view &piece, bool last, unsigned char *out);
    std::size_t ConvertRest(std::string_view piece, bool last, unsigned char *out);
    void CheckAfterMissing(std::string_view piece, bool last);

    DecodeEngine engine_;
    bool dropByteOrderMark_;
    bool missingThrown_ = false;
    // The first byte that is not UTF-8 after the character that Windows-1251
    // lacks, in the piece that held that character.
    std::optional<std::size_t> invalidAfterMissing_;
    // The bytes of a character cut at the end of the last piece.
    unsigned char carried_[4] = {};
    std::size_t carriedSize_ = 0;
    // Counted over the whole text: the bytes read before the piece, the bytes
    // written before it, the line breaks before it, and how many bytes were
    // written before the line that it starts in.
    std::size_t read_ = 0;
    std::size_t written_ = 0;
    std::size_t lineBreaks_ = 0;
    std::size_t lineStart_ = 0;
    // A CR ended the last piece: a break unless the next piece starts with LF.
    bool carriageReturnOpen_ = false;
};

} // namespace tarvil
