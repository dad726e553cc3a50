#include "about_model.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvil {

namespace {

// The hidden words as Windows-1251 bytes in upper case. Each word that was
// made on one keyboard layout also stands as the keys give it on the other.
constexpr std::array<std::string_view, 2> kBoldWords = {
    "QJX",
    "\xC9\xCE\xD7", // ЙОЧ
};
constexpr std::array<std::string_view, 4> kBlinkWords = {
    "\xCA\xCE\xCB\xCE\xC1\xD3\xD0", // КОЛОБУР
    "RJKJ,EH",
    "GLIDER",
    "\xCF\xC4\xD8\xC2\xD3\xCA", // ПДШВУК
};

// The Cyrillic letters outside а-я whose capitals the page holds, small to capital.
constexpr std::array<std::pair<unsigned char, unsigned char>, 15> kOtherCyrillic = {{
    {0x90, 0x80}, // ђ Ђ
    {0x83, 0x81}, // ѓ Ѓ
    {0x9A, 0x8A}, // љ Љ
    {0x9C, 0x8C}, // њ Њ
    {0x9D, 0x8D}, // ќ Ќ
    {0x9E, 0x8E}, // ћ Ћ
    {0x9F, 0x8F}, // џ Џ
    {0xA2, 0xA1}, // ў Ў
    {0xBC, 0xA3}, // ј Ј
    {0xB4, 0xA5}, // ґ Ґ
    {0xB8, 0xA8}, // ё Ё
    {0xBA, 0xAA}, // є Є
    {0xBF, 0xAF}, // ї Ї
    {0xB3, 0xB2}, // і І
    {0xBE, 0xBD}, // ѕ Ѕ
}};

template <std::size_t N>
bool ContainsAny(std::string_view text, const std::array<std::string_view, N> &words)
{
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

void ToggleBold(AboutBoxParts &box)
{
    if (box.AuthorBold()) {
        box.SetAuthorBold(false);
    } else {
        box.ProcessPendingEvents();
        box.SetAuthorBold(true);
    }
}

void ToggleBlinking(AboutBoxParts &box)
{
    box.SetTimerEnabled(!box.TimerEnabled());
    if (box.TimerEnabled()) {
        box.ProcessPendingEvents();
    } else {
        box.SetAuthorColour(AuthorColour::WindowText);
        box.SetAuthorVisible(true);
    }
}

} // namespace

bool JoinsTypedKeys(char c) noexcept
{
    constexpr unsigned char kBackspace = 8;
    constexpr unsigned char kEnter = 13;
    constexpr unsigned char kEsc = 27;
    constexpr unsigned char kDelete = 127;
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kBackspace || byte == kEnter || byte == kEsc)
        return true;
    return byte >= ' ' && byte != kDelete;
}

char UpperCaseCp1251(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || byte >= 0xE0)
        return static_cast<char>(byte - 0x20);
    for (const auto &[small, capital] : kOtherCyrillic) {
        if (byte == small)
            return static_cast<char>(capital);
    }
    return c;
}

std::string UpperCaseCp1251(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return UpperCaseCp1251(c); });
    return upper;
}

void TypedKeys::Append(char c)
{
    if (bytes_.size() > kLongest)
        bytes_.erase(0, kDropped);
    bytes_ += c;
}

KeyOutcome PressKey(TypedKeys &keys, char c, AboutBoxParts &box)
{
    constexpr char kEscape = 27;
    const KeyOutcome outcome = c == kEscape ? KeyOutcome::Close : KeyOutcome::Stay;

    keys.Append(c);
    // Our own copy: the pending events processed below may type more keys.
    const std::string upper = UpperCaseCp1251(keys.Bytes());
    if (ContainsAny(upper, kBoldWords)) {
        ToggleBold(box);
        box.Beep();
        keys.Clear();
    }
    if (ContainsAny(upper, kBlinkWords)) {
        ToggleBlinking(box);
        box.Beep();
        keys.Clear();
    }
    return outcome;
}

std::optional<AuthorColour> ColourAtCount(std::int32_t count) noexcept
{
    switch (count) {
    case 6: return AuthorColour::Red;
    case 12: return AuthorColour::Yellow;
    case 18: return AuthorColour::Lime;
    case 24: return AuthorColour::Blue;
    case 30: return AuthorColour::Fuchsia;
    case kTicksPerCycle: return AuthorColour::WindowText;
    default: return std::nullopt;
    }
}

void Tick(AboutBoxParts &box)
{
    box.SetAuthorVisible(!box.AuthorVisible());
    const std::int32_t count = box.TickCount() + 1;
    box.SetTickCount(count == kTicksPerCycle ? 0 : count);
    if (const auto colour = ColourAtCount(count))
        box.SetAuthorColour(*colour);
}

void ResetAuthorLine(AboutBoxParts &box)
{
    box.SetTimerEnabled(false);
    box.SetAuthorColour(AuthorColour::WindowText);
    box.SetAuthorBold(false);
    box.SetAuthorVisible(true);
}

std::string LinkFor(std::string_view text)
{
    constexpr std::string_view kMailScheme = "mailto:";
    const std::size_t at = text.find('@');
    std::string link;
    if (at != std::string_view::npos && at > 0)
        link = kMailScheme;
    link += text;
    return link;
}

Point CentredPlacement(const Rect &owner, Point desktopTopLeft, int width, int height) noexcept
{
    return {std::max(owner.x + (owner.width - width) / 2, desktopTopLeft.x),
            std::max(owner.y + (owner.height - height) / 2, desktopTopLeft.y)};
}

} // namespace tarvil
