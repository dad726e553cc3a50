#pragma once

namespace tarvil {

// Bytes 0 to 32, the controls and the space, are blanks: a text of blanks
// alone gives the run command nothing to do.
constexpr bool IsBlankByte(char byte) noexcept
{
    return static_cast<unsigned char>(byte) <= ' ';
}

} // namespace tarvil
