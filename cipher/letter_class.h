#pragma once

#include <cstdint>

namespace tarvil {

// The class of one Windows-1251 byte: one of the four alphabets that the
// cipher shifts within, or Other for every byte it copies unchanged.
enum class LetterClass : std::uint8_t {
    Other,
    LatinLower,   // a..z, 97..122
    LatinUpper,   // A..Z, 65..90
    RussianLower, // а..я, 224..255
    RussianUpper, // А..Я, 192..223
};

struct Alphabet {
    std::uint8_t base = 0; // the first byte of the alphabet
    std::uint8_t size = 0; // the number of letters in it
};

constexpr LetterClass ClassOf(std::uint8_t byte) noexcept
{
    if (byte >= 'a' && byte <= 'z')
        return LetterClass::LatinLower;
    if (byte >= 'A' && byte <= 'Z')
        return LetterClass::LatinUpper;
    if (byte >= 224)
        return LetterClass::RussianLower;
    if (byte >= 192)
        return LetterClass::RussianUpper;
    return LetterClass::Other;
}

// The base and size of an alphabet; Other has neither and gives {0, 0}.
constexpr Alphabet AlphabetOf(LetterClass letterClass) noexcept
{
    switch (letterClass) {
    case LetterClass::LatinLower:
        return {97, 26};
    case LetterClass::LatinUpper:
        return {65, 26};
    case LetterClass::RussianLower:
        return {224, 32};
    case LetterClass::RussianUpper:
        return {192, 32};
    case LetterClass::Other:
        break;
    }
    return {};
}

constexpr bool IsLetter(std::uint8_t byte) noexcept
{
    return ClassOf(byte) != LetterClass::Other;
}

} // namespace tarvil
