#pragma once

// The main window's rules about files that need no window: plain C++.

#include "encodings.h"
#include "text_file.h"

#include <string>

namespace tarvil {

// The second status panel: "UTF-8" while the input came from a UTF-8 file,
// empty for a Windows-1251 one or a typed text.
std::string EncodingStatusText(TextEncoding inputEncoding);

// The save dialog's choice once a text has been loaded in `encoding`: the
// text is saved back as it came unless the user chooses otherwise.
EncodingChoice SaveChoiceAfterLoad(TextEncoding encoding) noexcept;

// The encoding a text is saved in for the save dialog's choice, which never
// offers "Автоматически"; Windows-1251 stands for it.
TextEncoding EncodingToSave(EncodingChoice choice) noexcept;

// What the window says of a copy of the old file that an earlier save,
// killed while it wrote in place, left beside the file just saved.
std::string LeftBackupMessage(const std::string &path, const std::string &backup);

} // namespace tarvil
