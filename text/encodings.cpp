#include "encodings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace tarvil {

namespace {

// The characters of bytes 0x80..0xBF; below them Windows-1251 is ASCII, and
// 0xC0..0xFF are А..я, U+0410..U+044F, in order.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98: empty in the code page
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

constexpr unsigned char kFirstUpperHalfByte = 0x80;
constexpr unsigned char kFirstRussianByte = 0xC0;
constexpr char32_t kFirstRussianLetter = 0x0410;
constexpr char32_t kLastRussianLetter = 0x044F;

// The upper half's characters sorted, each with its byte, for the way back.
constexpr std::array<std::pair<char16_t, unsigned char>, 64> MakeReverseTable()
{
    std::array<std::pair<char16_t, unsigned char>, 64> table{};
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        table[i] = {kUpperHalf[i], static_cast<unsigned char>(kFirstUpperHalfByte + i)};
    std::sort(table.begin(), table.end());
    return table;
}

constexpr auto kReverseTable = MakeReverseTable();

// Each byte's character as UTF-8: its length, then up to three bytes.
struct Utf8Form {
    unsigned char length;
    char bytes[3];
};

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

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character of a valid sequence of `length` bytes.
char32_t DecodeUtf8(const unsigned char *bytes, std::size_t length)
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

char Lower(char c)
{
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
    if (character > 0xFFFF)
        return std::nullopt;
    const auto unit = static_cast<char16_t>(character);
    const auto found = std::lower_bound(kReverseTable.begin(), kReverseTable.end(), unit,
                                        [](const auto &entry, char16_t wanted) { return entry.first < wanted; });
    if (found == kReverseTable.end() || found->first != unit)
        return std::nullopt;
    return found->second;
}

std::size_t Utf8CharacterLength(const unsigned char *bytes, std::size_t size) noexcept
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
        if (!IsContinuation(bytes[i]))
            return 0;
    return length;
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
            if ((word & 0x8080808080808080u) != 0)
                break;
            i += 8;
        }
        if (i == bytes.size())
            break;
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
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
    return name;
}

std::string Utf8FromWindows1251(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const Utf8Form &form = kUtf8Table[static_cast<unsigned char>(byte)];
        utf8.append(form.bytes, form.length);
    }
    return utf8;
}

std::string Windows1251FromUtf8(std::string_view utf8)
{
    const auto *data = reinterpret_cast<const unsigned char *>(utf8.data());
    std::string bytes;
    bytes.reserve(utf8.size());
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t length = Utf8CharacterLength(data + i, utf8.size() - i);
        if (length == 0)
            throw InvalidUtf8Error(i);
        const char32_t character = DecodeUtf8(data + i, length);
        const std::optional<unsigned char> byte = Windows1251FromUnicode(character);
        if (!byte)
            throw UnrepresentableCharacterError(character, i, line, column);
        bytes += static_cast<char>(*byte);
        // CR LF, a lone CR and a lone LF each end a line.
        const bool lineEnds = character == '\n' || (character == '\r' && (i + 1 == utf8.size() || data[i + 1] != '\n'));
        line += lineEnds ? 1 : 0;
        column = lineEnds ? 1 : column + 1;
        i += length;
    }
    return bytes;
}

} // namespace tarvil
