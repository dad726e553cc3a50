#include "file_rules.h"

namespace tarvil {

std::optional<std::string> FileToOpen(const std::vector<std::string> &arguments)
{
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument.front() != '-')
            return argument;
        if (argument == "--")
            optionsEnded = true;
    }
    return std::nullopt;
}

std::string EncodingStatusText(TextEncoding inputEncoding)
{
    return inputEncoding == TextEncoding::Utf8 ? EncodingName(inputEncoding) : std::string();
}

EncodingChoice SaveChoiceAfterLoad(TextEncoding encoding) noexcept
{
    return encoding == TextEncoding::Utf8 ? EncodingChoice::Utf8 : EncodingChoice::Windows1251;
}

TextEncoding EncodingToSave(EncodingChoice choice) noexcept
{
    return choice == EncodingChoice::Utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251;
}

} // namespace tarvil
