#pragma once

#include <optional>
#include <string>

namespace tarvil {

// Asks for the key on the controlling terminal with echo switched off and
// returns the line typed, without its line break; nothing when there is no
// terminal to ask on.
std::optional<std::string> PromptKeyOnTerminal(const char *prompt);

} // namespace tarvil
