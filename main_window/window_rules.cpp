/*
 * Holds the windows' decisions that need no widget: a height, which letter a key types, and the
 * wording of messages and titles. LetterOfKey brings each form of key symbol to a Unicode
 * character, and LetterOfCharacter folds that to a lower-case Windows-1251 byte, which
 * IsSelectAllKey then compares. The functions share only constants, so they can be called in any
 * order.
 */
#include "window_rules.h"

#include <cctype>

namespace tarvil {

namespace {

constexpr unsigned char kLatinSmallA = 'a';
constexpr unsigned char kRussianSmallA = 0xE0; // а
constexpr unsigned char kRussianSmallEf = 0xF4; // ф

// X keysyms: Latin letters are their ASCII codes, any character may come as
// 0x1000000 plus its Unicode code point, and the Russian letters have a block
// of their own in the order of KOI8-R, small letters first.
constexpr std::uint32_t kUnicodeKeysym = 0x1000000;
constexpr std::uint32_t kCyrillicSmallKeysyms = 0x6C0;
constexpr std::uint32_t kCyrillicCapitalKeysyms = 0x6E0;
// Place n holds the letter of keysym 0x6C0 + n and, as a capital, of 0x6E0 + n.
constexpr char16_t kKoi8Order[] = u"юабцдефгхийклмнопярстужвьызшэщчъ";

constexpr char32_t kCyrillicCapitalA = 0x0410;
constexpr char32_t kCyrillicSmallA = 0x0430;

// Folds case by distance from the alphabet's first letter: U+0424 is 0x14 past U+0410, which gives
// 0xE0 + 0x14 = 0xF4. The letter ё (U+0451) lies outside both Russian ranges and gives nothing.
std::optional<unsigned char> LetterOfCharacter(char32_t character) noexcept
{
    if (character >= 'a' && character <= 'z')
        return static_cast<unsigned char>(character);
    if (character >= 'A' && character <= 'Z')
        return static_cast<unsigned char>(character - 'A' + kLatinSmallA);
    if (character >= kCyrillicSmallA && character < kCyrillicSmallA + 32)
        return static_cast<unsigned char>(character - kCyrillicSmallA + kRussianSmallA);
    if (character >= kCyrillicCapitalA && character < kCyrillicCapitalA + 32)
        return static_cast<unsigned char>(character - kCyrillicCapitalA + kRussianSmallA);
    return std::nullopt;
}

} // namespace

int InputBoxHeight(int clientHeight, int keyStripHeight, int statusBarHeight) noexcept
{
    // With 600, 25 and 20 this is 555 / 2 = 277.
    return (clientHeight - keyStripHeight - statusBarHeight) / 2;
}

std::optional<unsigned char> LetterOfKey(std::uint32_t keysym, int keyCode) noexcept
{
    if (keysym == 0)
        return keyCode > 0 ? LetterOfCharacter(static_cast<char32_t>(keyCode)) : std::nullopt;
    if (keysym >= kUnicodeKeysym)
        return LetterOfCharacter(keysym - kUnicodeKeysym);
    if (keysym >= kCyrillicSmallKeysyms && keysym < kCyrillicCapitalKeysyms + 32) {
        // The small and capital blocks adjoin, so the remainder gives one place for both cases:
        // 0x6C6 and 0x6E6 both lead to place 6, "ф".
        const std::uint32_t place = (keysym - kCyrillicSmallKeysyms) % 32;
        return LetterOfCharacter(kKoi8Order[place]);
    }
    // From 0x80 on, a keysym outside the ranges above is not taken for a code point.
    if (keysym < 0x80)
        return LetterOfCharacter(keysym);
    return std::nullopt;
}

bool IsSelectAllKey(std::optional<unsigned char> letter) noexcept
{
    // An empty optional equals neither letter, so a key without a letter gives false.
    return letter == kLatinSmallA || letter == kRussianSmallEf;
}

std::string MissingCharacterMessage(const MissingCharacter &missing)
{
    return "Cannot insert text. The character " + CharacterName(missing.character) + " at line " +
           std::to_string(missing.line) + ", column " + std::to_string(missing.column) + " is not in Windows-1251";
}

std::string ErrorBoxText(std::string message)
{
    constexpr unsigned char kFullStop = '.';
    // Compared as unsigned, since a byte of a UTF-8 character would be negative where char is
    // signed. "Failed" becomes "Failed.", while "Failed!" stays, as "!" is below ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > kFullStop)
        message += '.';
    return message;
}

std::string ApplicationTitle(std::string_view executablePath)
{
    const auto slash = executablePath.find_last_of('/');
    // The directories go first, so a dot in one of them does not cut the name:
    // "/opt/a.b/TARVIL.bin" gives "TARVIL", then "Tarvil".
    std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

} // namespace tarvil
