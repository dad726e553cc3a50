#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvil {

// The run command is enabled while the input holds a byte above 32 (it is
// not empty once the blanks, codes 0 to 32, are cut from both ends) and the
// key is not empty; saving, while the output is not empty.
bool RunEnabled(bool inputHasNonBlankByte, std::size_t keyLength) noexcept;
bool SaveEnabled(std::size_t outputLength) noexcept;

// The run command's caption, in Windows-1251.
std::string_view RunCaption(bool decode) noexcept;

// The first status panel: the input's length in bytes and " символов", in Windows-1251.
std::string StatusText(std::size_t inputLength);

} // namespace tarvil
