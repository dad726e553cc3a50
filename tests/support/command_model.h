#pragma once

#include "command_state.h"
#include "transform.h"

#include <algorithm>
#include <string>
#include <string_view>

// A reference model of the main window for the command rules' tests: what its
// controls hold, as plain byte strings, and the rules and the run command over
// them. The window keeps no such copies; it asks the same rules with what it
// knows (command_state.h).
namespace tarvil::test {

// Every text is a Windows-1251 byte string; the panes hold their line breaks as CR LF.
struct CommandState {
    std::string inputText;  // memoInput
    std::string key;        // edtKey, exactly as typed, never trimmed
    bool decode = false;    // CheckBox1 "Раскодировать"
    std::string outputText; // memoOutput
};

// True when the text holds a byte above 32: it is not empty once the blanks
// (codes 0 to 32) are cut from both ends.
inline bool HasNonBlankByte(std::string_view text) noexcept
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

inline bool RunEnabled(const CommandState &state) noexcept
{
    return tarvil::RunEnabled(HasNonBlankByte(state.inputText), state.key.size());
}

inline bool SaveEnabled(const CommandState &state) noexcept
{
    return tarvil::SaveEnabled(state.outputText.size());
}

inline std::string_view RunCaption(const CommandState &state) noexcept
{
    return tarvil::RunCaption(state.decode);
}

inline std::string StatusText(const CommandState &state)
{
    return tarvil::StatusText(state.inputText.size());
}

// The output becomes the input transformed with the key in the chosen direction.
inline void RunCommand(CommandState &state)
{
    state.outputText = TransformText(state.inputText, state.key, state.decode);
}

} // namespace tarvil::test
