#include "command_state.h"

#include "transform.h"

#include <algorithm>

namespace tarvil {

namespace {

// Windows-1251 bytes of the captions.
constexpr std::string_view kEncryptCaption = "\xC7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xF2\xFC"; // Зашифровать
constexpr std::string_view kDecryptCaption = "\xD0\xE0\xF1\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xF2\xFC"; // Расшифровать
constexpr std::string_view kCharactersSuffix = " \xF1\xE8\xEC\xE2\xEE\xEB\xEE\xE2"; // " символов"

constexpr unsigned char kLastBlank = 32;

} // namespace

bool HasNonBlankByte(std::string_view text) noexcept
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) > kLastBlank; });
}

bool RunEnabled(bool inputHasNonBlankByte, std::size_t keyLength) noexcept
{
    return inputHasNonBlankByte && keyLength > 0;
}

bool SaveEnabled(std::size_t outputLength) noexcept
{
    return outputLength > 0;
}

bool RunEnabled(const CommandState &state) noexcept
{
    return RunEnabled(HasNonBlankByte(state.inputText), state.key.size());
}

bool SaveEnabled(const CommandState &state) noexcept
{
    return SaveEnabled(state.outputText.size());
}

std::string_view RunCaption(bool decode) noexcept
{
    return decode ? kDecryptCaption : kEncryptCaption;
}

std::string_view RunCaption(const CommandState &state) noexcept
{
    return RunCaption(state.decode);
}

std::string StatusText(std::size_t inputLength)
{
    std::string text = std::to_string(inputLength);
    text += kCharactersSuffix;
    return text;
}

std::string StatusText(const CommandState &state)
{
    return StatusText(state.inputText.size());
}

void RunCommand(CommandState &state)
{
    state.outputText = TransformText(state.inputText, state.key, state.decode);
}

} // namespace tarvil
