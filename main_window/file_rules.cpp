/*
 * Maps a loaded text's encoding to the status panel's text and the save dialog's choice, maps that
 * choice back to an encoding, and words the notice about a kept backup.
 */
#include "file_rules.h"

namespace tarvil {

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
    // A choice made by SaveChoiceAfterLoad() for a UTF-8 text comes back as UTF-8 here.
    return choice == EncodingChoice::Utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251;
}

std::string LeftBackupMessage(const std::string &path, const std::string &backup)
{
    return "File \"" + path + "\" is saved. An earlier save of it was cut short; the file as it was before that "
           "is kept in \"" + backup + "\".";
}

} // namespace tarvil
