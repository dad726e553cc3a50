#pragma once

// The main window's rules about files that need no window: plain C++.

#include "encodings.h"
#include "text_file.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvil {

// The file that the command line asks to load, from the program's arguments
// once Qt has taken its own options out: the first argument after the
// program's name that is no option (an option starts with "-" and is more
// than "-"); after "--" every argument is a file. Nothing when there is none.
std::optional<std::string> FileToOpen(const std::vector<std::string> &arguments);

// The second status panel: "UTF-8" while the input came from a UTF-8 file,
// empty for a Windows-1251 one or a typed text.
std::string EncodingStatusText(TextEncoding inputEncoding);

// The save dialog's choice once a text has been loaded in `encoding`: the
// text is saved back as it came unless the user chooses otherwise.
EncodingChoice SaveChoiceAfterLoad(TextEncoding encoding) noexcept;

// The encoding a text is saved in for the save dialog's choice, which never
// offers "Автоматически"; Windows-1251 stands for it.
TextEncoding EncodingToSave(EncodingChoice choice) noexcept;

} // namespace tarvil
