#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvil {

// What the main window's controls hold. Every text is a Windows-1251 byte
// string; the panes hold their line breaks as CR LF.
struct CommandState {
    std::string inputText;  // memoInput
    std::string key;        // edtKey, exactly as typed, never trimmed
    bool decode = false;    // CheckBox1 "Раскодировать"
    std::string outputText; // memoOutput
};

// True when the text holds a byte above 32: it is not empty once the blanks
// (codes 0 to 32) are cut from both ends.
bool HasNonBlankByte(std::string_view text) noexcept;

bool RunEnabled(const CommandState &state) noexcept;
bool SaveEnabled(const CommandState &state) noexcept;

// The same rules over what a window knows without copying its texts.
bool RunEnabled(bool inputHasNonBlankByte, std::size_t keyLength) noexcept;
bool SaveEnabled(std::size_t outputLength) noexcept;

// The run command's caption, in Windows-1251.
std::string_view RunCaption(bool decode) noexcept;
std::string_view RunCaption(const CommandState &state) noexcept;

// The first status panel: the input's length in bytes and " символов", in Windows-1251.
std::string StatusText(std::size_t inputLength);
std::string StatusText(const CommandState &state);

// The run command: the output becomes the input transformed with the key in
// the chosen direction. Callers run it only while RunEnabled holds.
void RunCommand(CommandState &state);

} // namespace tarvil
