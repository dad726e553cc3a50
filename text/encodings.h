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

// UTF-8 as Windows-1251 bytes, one byte a character. Throws InvalidUtf8Error
// for bytes that are not UTF-8 and UnrepresentableCharacterError for the
// first character that Windows-1251 lacks, whichever comes first.
std::string Windows1251FromUtf8(std::string_view utf8);

} // namespace tarvil
