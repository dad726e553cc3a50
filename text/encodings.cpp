/*
 * Converts between Windows-1251 bytes and Unicode, tells the two encodings apart and words the
 * errors. Two tables are worked out at compile time from the shared constants: one gives a byte's
 * UTF-8 form, the other finds a character's byte by binary search. Converting a text to UTF-8 is
 * then one table lookup a byte. Detection rests on the strict UTF-8 scan, which reports where the
 * first fault stands. Nothing here changes shared state.
 */
#include "encodings.h"

#include "utf8_decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace tarvil {

namespace {

using detail::kFirstRussianByte;
using detail::kFirstRussianLetter;
using detail::kFirstUpperHalfByte;
using detail::kLastRussianLetter;
using detail::kUpperHalf;

// The upper half's characters sorted, each with its byte, for the way back.
constexpr std::array<std::pair<char16_t, unsigned char>, 64> MakeReverseTable()
{
    std::array<std::pair<char16_t, unsigned char>, 64> table{};
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        table[i] = {kUpperHalf[i], static_cast<unsigned char>(kFirstUpperHalfByte + i)};
    // Pairs compare by character first, the order that the binary search in Windows1251FromUnicode
    // relies on.
    std::sort(table.begin(), table.end());
    return table;
}

constexpr auto kReverseTable = MakeReverseTable();

// Each byte's character as UTF-8: its length, then up to three bytes.
struct Utf8Form {
    unsigned char length;
    char bytes[3];
};

// Has no four-byte form, so the character must not pass U+FFFF. U+0416, for example, gives 0xC0 |
// 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
constexpr Utf8Form EncodeUtf8(char32_t character)
{
    if (character < 0x80)
        return {1, {static_cast<char>(character), 0, 0}};
    if (character < 0x800)
        return {2, {static_cast<char>(0xC0 | (character >> 6)), static_cast<char>(0x80 | (character & 0x3F)), 0}};
    return {3,
            {static_cast<char>(0xE0 | (character >> 12)), static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
             static_cast<char>(0x80 | (character & 0x3F))}};
}

// Must map bytes just as UnicodeFromWindows1251 does, or the two would disagree on a character.
constexpr std::array<Utf8Form, 256> MakeUtf8Table()
{
    std::array<Utf8Form, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        char32_t character = byte;
        if (byte >= kFirstRussianByte)
            character = kFirstRussianLetter + (byte - kFirstRussianByte);
        else if (byte >= kFirstUpperHalfByte)
            character = kUpperHalf[byte - kFirstUpperHalfByte];
        table[byte] = EncodeUtf8(character);
    }
    return table;
}

constexpr auto kUtf8Table = MakeUtf8Table();

char Lower(char c)
{
    // Folds ASCII letters only, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string InvalidUtf8Message(std::size_t offset)
{
    return "invalid UTF-8 at byte offset " + std::to_string(offset);
}

std::string UnrepresentableMessage(char32_t character, std::size_t line, std::size_t column)
{
    return "the character " + CharacterName(character) + " at line " + std::to_string(line) + ", column " +
           std::to_string(column) + " is not in Windows-1251";
}

} // namespace

const char *EncodingName(TextEncoding encoding) noexcept
{
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "Windows-1251";
}

std::optional<TextEncoding> EncodingFromName(std::string_view name) noexcept
{
    // At most "windows-1251" less its hyphen; anything longer is no name of ours.
    char folded[16];
    std::size_t length = 0;
    for (const char c : name) {
        if (c == '-' || c == '_')
            continue;
        // Tested before the write, so a seventeenth kept character ends the search instead of
        // overrunning the buffer; hyphens and underscores take no room.
        if (length == sizeof folded)
            return std::nullopt;
        folded[length++] = Lower(c);
    }
    const std::string_view key(folded, length);
    if (key == "windows1251" || key == "cp1251" || key == "win1251")
        return TextEncoding::Windows1251;
    if (key == "utf8")
        return TextEncoding::Utf8;
    return std::nullopt;
}

char32_t UnicodeFromWindows1251(unsigned char byte) noexcept
{
    // The Russian bytes are tested first because they would pass the next test too and index past
    // the upper half's table.
    if (byte >= kFirstRussianByte)
        return kFirstRussianLetter + (byte - kFirstRussianByte);
    if (byte >= kFirstUpperHalfByte)
        return kUpperHalf[byte - kFirstUpperHalfByte];
    return byte;
}

std::optional<unsigned char> Windows1251FromUnicode(char32_t character) noexcept
{
    if (character < kFirstUpperHalfByte)
        return static_cast<unsigned char>(character);
    if (character >= kFirstRussianLetter && character <= kLastRussianLetter)
        return static_cast<unsigned char>(kFirstRussianByte + (character - kFirstRussianLetter));
    // Must come before the narrowing below: U+10402 would be cut to U+0402 and pass for that
    // character.
    if (character > 0xFFFF)
        return std::nullopt;
    const auto unit = static_cast<char16_t>(character);
    const auto found = std::lower_bound(kReverseTable.begin(), kReverseTable.end(), unit,
                                        [](const auto &entry, char16_t wanted) { return entry.first < wanted; });
    // The search stops at the first entry not below the wanted character, which may be a greater
    // one, so equality is checked.
    if (found == kReverseTable.end() || found->first != unit)
        return std::nullopt;
    return found->second;
}

std::size_t Utf8CharacterLength(const unsigned char *bytes, std::size_t size) noexcept
{
    return detail::CharacterLength(bytes, size);
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) noexcept
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word = 0;
            for (std::size_t k = 0; k < 8; ++k)
                word |= std::uint64_t{data[i + k]} << (8 * k);
            // A set high bit marks a byte beyond ASCII. The offset stays at the start of these
            // eight bytes, and the step below goes on one character at a time until eight ASCII
            // bytes follow.
            if ((word & 0x8080808080808080u) != 0)
                break;
            i += 8;
        }
        if (i == bytes.size())
            break;
        // Passing only the bytes left makes a character cut short at the end count as invalid.
        const std::size_t length = Utf8CharacterLength(data + i, bytes.size() - i);
        if (length == 0)
            return i;
        i += length;
    }
    return std::nullopt;
}

TextEncoding DetectEncoding(std::string_view bytes) noexcept
{
    if (bytes.starts_with(kUtf8ByteOrderMark))
        return TextEncoding::Utf8;
    const bool beyondAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Bytes 0xCF 0xF0 are beyond ASCII, but 0xF0 cannot continue the character that 0xCF starts,
    // so they read as Windows-1251. An empty text does too.
    return beyondAscii && !FindInvalidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1251;
}

InvalidUtf8Error::InvalidUtf8Error(std::size_t offset)
    : std::runtime_error(InvalidUtf8Message(offset))
    , offset_(offset)
{
}

UnrepresentableCharacterError::UnrepresentableCharacterError(char32_t character, std::size_t offset,
                                                             std::size_t line, std::size_t column)
    : std::runtime_error(UnrepresentableMessage(character, line, column))
    , character_(character)
    , offset_(offset)
    , line_(line)
    , column_(column)
{
}

std::string CharacterName(char32_t character)
{
    char name[16];
    // Pads to four digits, as in U+0416; even eight digits fit the buffer.
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
    return name;
}

std::string Utf8FromWindows1251(std::string_view bytes)
{
    std::string utf8;
    // Two bytes a character suit Russian text; a text with many three-byte characters may still
    // make the string grow.
    utf8.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const Utf8Form &form = kUtf8Table[static_cast<unsigned char>(byte)];
        // The explicit length leaves out the padding zeros yet keeps byte 0, whose form is one
        // zero byte.
        utf8.append(form.bytes, form.length);
    }
    return utf8;
}

} // namespace tarvil
