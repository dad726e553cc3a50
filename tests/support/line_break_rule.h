#pragma once

#include <string>
#include <string_view>

namespace rules {

// The line-break rule, written the plain way, a byte at a time: the text
// ends at its first zero byte, and CR LF, a lone CR and a lone LF each
// become CR LF. The tests and the fuzz targets hold the code to it.
inline std::string NormalisedLineBreaks(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

} // namespace rules
