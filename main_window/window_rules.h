#pragma once

#include "encodings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvil {

// The input group box's height for a client height: half of what the key
// strip and the status bar leave, truncated toward zero.
int InputBoxHeight(int clientHeight, int keyStripHeight, int statusBarHeight) noexcept;

// The letter that a key types in the active keyboard layout, as a
// Windows-1251 byte in lower case. It comes from the key symbol that the
// platform reports for the event (an X keysym, on X11 and Wayland alike),
// since the key code of an event with Ctrl held is the Latin letter of the
// same key in whichever layout has one. An event that carries no symbol (one
// made by a program) has only its key code, which for a letter's key is the
// upper-case letter. Nothing for a key that types no Latin letter and none of
// the 32 Russian letters.
std::optional<unsigned char> LetterOfKey(std::uint32_t keysym, int keyCode) noexcept;

// True for the key that selects a pane's whole text together with Ctrl: the
// one that types "a", or "ф" in the Russian layout. A key's letter is taken
// in lower case, so Shift or Caps Lock held with it make no difference.
bool IsSelectAllKey(std::optional<unsigned char> letter) noexcept;

// Why text typed, pasted or dropped was refused whole, naming the character
// and where it stands in that text as a refused file's message does.
std::string MissingCharacterMessage(const MissingCharacter &missing);

// The message box text for an error: a "." is added unless the message is
// empty or already ends in a byte of "." or below.
std::string ErrorBoxText(std::string message);

// The title of the program's message boxes, from its executable's path: the
// file name up to its first ".", every character after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

} // namespace tarvil
