/*
 * Decides from plain lengths and flags what the window's commands show and whether they are
 * enabled, with no state kept between calls.
 */
#include "command_state.h"

namespace tarvil {

namespace {

// Windows-1251 bytes of the captions.
constexpr std::string_view kEncryptCaption = "\xC7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xF2\xFC"; // Зашифровать
constexpr std::string_view kDecryptCaption = "\xD0\xE0\xF1\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xF2\xFC"; // Расшифровать
constexpr std::string_view kCharactersSuffix = " \xF1\xE8\xEC\xE2\xEE\xEB\xEE\xE2"; // " символов"

} // namespace

bool RunEnabled(bool inputHasNonBlankByte, std::size_t keyLength) noexcept
{
    return inputHasNonBlankByte && keyLength > 0;
}

bool SaveEnabled(std::size_t outputLength) noexcept
{
    return outputLength > 0;
}

// The view points at constants, so it stays valid for the whole run.
std::string_view RunCaption(bool decode) noexcept
{
    return decode ? kDecryptCaption : kEncryptCaption;
}

std::string StatusText(std::size_t inputLength)
{
    // Digits are the same bytes in Windows-1251 as in ASCII, so 12 gives "12 символов".
    std::string text = std::to_string(inputLength);
    text += kCharactersSuffix;
    return text;
}

} // namespace tarvil
