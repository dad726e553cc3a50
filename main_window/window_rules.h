#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvil {

// The input group box's height for a client height: half of what the key
// strip and the status bar leave, truncated toward zero.
int InputBoxHeight(int clientHeight, int keyStripHeight, int statusBarHeight) noexcept;

// A key of the keyboard as the window sees it in a key event: the code of
// the key in the active layout (the upper-case character it types) and
// whether Shift has to be held for the character.
struct KeyStroke {
    int key = 0;
    bool shift = false;
};

// Which key types a Windows-1251 letter: the stand-in for asking the active
// layout. The key code of a letter's key is its upper-case character, so a
// key event's code matches only in a layout whose key types that letter.
// Nothing for a byte that is not a letter.
std::optional<KeyStroke> KeyScan(unsigned char character) noexcept;

// True when `key`, pressed alone, types `character` (no modifier needed).
bool KeyTypesAlone(int key, unsigned char character) noexcept;

// True for the key that selects a pane's whole text together with Ctrl:
// the one that types "a", or in the Russian layout "ф".
bool IsSelectAllKey(int key) noexcept;

// The message box text for an error: a "." is added unless the message is
// empty or already ends in a byte of "." or below.
std::string ErrorBoxText(std::string message);

// The title of the program's message boxes, from its executable's path: the
// file name up to its first ".", every character after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

} // namespace tarvil
