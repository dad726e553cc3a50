#pragma once

#include "secret_memory.h"

#include <optional>

namespace tarvil {

// Asks for the key on the controlling terminal with echo switched off and
// returns the line typed, without its line break; nothing when there is no
// terminal to ask on.
std::optional<SecretBytes> PromptKeyOnTerminal(const char *prompt);

} // namespace tarvil
