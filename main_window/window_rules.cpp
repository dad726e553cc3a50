#include "window_rules.h"

#include <cctype>

namespace tarvil {

namespace {

constexpr unsigned char kLatinSmallA = 'a';
constexpr unsigned char kRussianSmallEf = 0xF4; // ф

constexpr char16_t kCyrillicCapitalA = 0x0410;
constexpr char16_t kCyrillicCapitalIo = 0x0401; // Ё
constexpr unsigned char kWindows1251CapitalIo = 0xA8;
constexpr unsigned char kWindows1251SmallIo = 0xB8;

} // namespace

int InputBoxHeight(int clientHeight, int keyStripHeight, int statusBarHeight) noexcept
{
    return (clientHeight - keyStripHeight - statusBarHeight) / 2;
}

std::optional<KeyStroke> KeyScan(unsigned char character) noexcept
{
    if (character >= 'a' && character <= 'z')
        return KeyStroke{character - 'a' + 'A', false};
    if (character >= 'A' && character <= 'Z')
        return KeyStroke{character, true};
    if (character >= 0xE0) // а..я
        return KeyStroke{kCyrillicCapitalA + (character - 0xE0), false};
    if (character >= 0xC0) // А..Я
        return KeyStroke{kCyrillicCapitalA + (character - 0xC0), true};
    if (character == kWindows1251SmallIo)
        return KeyStroke{kCyrillicCapitalIo, false};
    if (character == kWindows1251CapitalIo)
        return KeyStroke{kCyrillicCapitalIo, true};
    return std::nullopt;
}

bool KeyTypesAlone(int key, unsigned char character) noexcept
{
    const auto stroke = KeyScan(character);
    return stroke && !stroke->shift && stroke->key == key;
}

bool IsSelectAllKey(int key) noexcept
{
    return KeyTypesAlone(key, kLatinSmallA) || KeyTypesAlone(key, kRussianSmallEf);
}

std::string ErrorBoxText(std::string message)
{
    constexpr unsigned char kFullStop = '.';
    if (!message.empty() && static_cast<unsigned char>(message.back()) > kFullStop)
        message += '.';
    return message;
}

std::string ApplicationTitle(std::string_view executablePath)
{
    const auto slash = executablePath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

} // namespace tarvil
