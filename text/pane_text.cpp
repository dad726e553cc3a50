/*
 * Converts between Windows-1251 bytes and Qt text through one pair of lookup tables that all the
 * functions share. The reverse table answers 0 for a character the code page lacks, so a real zero
 * character has to be told apart from a missing one wherever both can occur. RepresentableText and
 * FindMissingCharacter walk the text by the same rules for zeros, line breaks and surrogate pairs;
 * a change to one needs the same change in the other, or reported places stop matching what is
 * replaced.
 */
#include "pane_text.h"

#include "encodings.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tarvil {

namespace {

constexpr char kUnrepresentable = '?';
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;

// Windows-1251 both ways, as tables for speed: all 255 non-zero bytes map
// one to one onto characters of the Basic Multilingual Plane, so the reverse
// map is exact.
class Windows1251 {
public:
    static const Windows1251 &Get()
    {
        // Built once, at the first call, even if several threads arrive together; only read after
        // that.
        static const Windows1251 codec;
        return codec;
    }

    QChar Decode(unsigned char byte) const { return characters_[byte]; }

    // The byte of a character, or 0 when Windows-1251 cannot hold it.
    unsigned char Encode(char16_t character) const { return bytes_[character]; }

private:
    // One entry for each char16_t value, so Encode needs no range check. The loop starts at 1
    // because 0 in this table means "not held".
    Windows1251()
        : bytes_(0x10000, 0)
    {
        for (int byte = 1; byte < 256; ++byte) {
            const auto character = static_cast<char16_t>(UnicodeFromWindows1251(static_cast<unsigned char>(byte)));
            characters_[static_cast<std::size_t>(byte)] = QChar(character);
            bytes_[character] = static_cast<unsigned char>(byte);
        }
    }

    std::array<QChar, 256> characters_{};
    std::vector<unsigned char> bytes_;
};

// Judges one unit alone: a caller that wants CR LF to be one break must skip the LF itself.
bool IsLineBreak(char16_t character)
{
    return character == '\n' || character == '\r' || character == kParagraphSeparator || character == kLineSeparator;
}

} // namespace

QString PaneTextFromBytes(std::string_view bytes)
{
    const Windows1251 &codec = Windows1251::Get();
    // With no zero byte, find gives npos, the largest size_t, and the whole length is taken.
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    // Room for the longest result, one character a byte; each CR LF leaves one unused, cut off at
    // the end: "a\r\nb" is 4 bytes but 3 characters.
    QString text(static_cast<qsizetype>(end), Qt::Uninitialized);
    QChar *out = text.data();
    for (std::size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            *out++ = u'\n';
            if (i + 1 < end && bytes[i + 1] == '\n')
                ++i;
        } else {
            *out++ = codec.Decode(byte);
        }
    }
    text.truncate(out - text.constData());
    return text;
}

std::string BytesFromPaneText(QStringView text)
{
    const Windows1251 &codec = Windows1251::Get();
    const auto lineBreaks = std::count_if(text.begin(), text.end(), [](QChar c) { return IsLineBreak(c.unicode()); });
    // The exact size, as the loop writes two bytes for a break and one for any other unit. A
    // surrogate pair therefore gives two "?" here, unlike in RepresentableText.
    std::string bytes(static_cast<std::size_t>(text.size() + lineBreaks), '\0');
    char *out = bytes.data();
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (IsLineBreak(unit)) {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            const unsigned char byte = codec.Encode(unit);
            *out++ = byte != 0 ? static_cast<char>(byte) : kUnrepresentable;
        }
    }
    return bytes;
}

QString RepresentableText(QStringView text)
{
    const Windows1251 &codec = Windows1251::Get();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == 0)
            continue;
        // Tested before Encode, since Windows-1251 holds CR and LF and would pass them through
        // unchanged.
        if (IsLineBreak(unit)) {
            result += u'\n';
            if (unit == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            continue;
        }
        if (codec.Encode(unit) != 0) {
            result += QChar(unit);
            continue;
        }
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        result += QLatin1Char(kUnrepresentable);
    }
    return result;
}

std::optional<MissingCharacter> FindMissingCharacter(QStringView text)
{
    const Windows1251 &codec = Windows1251::Get();
    std::size_t line = 1;
    std::size_t column = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == 0)
            continue;
        if (IsLineBreak(unit)) {
            if (unit == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++line;
            column = 1;
        } else if (codec.Encode(unit) != 0) {
            ++column;
        } else {
            char32_t character = unit;
            if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                character = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            return MissingCharacter{character, line, column};
        }
    }
    return std::nullopt;
}

std::string Windows1251Bytes(QStringView text)
{
    const Windows1251 &codec = Windows1251::Get();
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Encode gives 0 for this character too, which would turn it into "?" below.
        if (unit == 0) {
            bytes += '\0';
            continue;
        }
        const unsigned char byte = codec.Encode(unit);
        if (byte == 0 && QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes += byte != 0 ? static_cast<char>(byte) : kUnrepresentable;
    }
    return bytes;
}

QString TextFromWindows1251(std::string_view bytes)
{
    const Windows1251 &codec = Windows1251::Get();
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes)
        text += byte == '\0' ? QChar(0) : codec.Decode(static_cast<unsigned char>(byte));
    return text;
}

} // namespace tarvil
