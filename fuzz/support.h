#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Stops the fuzz target on a broken rule; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

namespace fuzz {

// The line-break rule, written the plain way: the text ends at its first zero
// byte, and CR LF, a lone CR and a lone LF each become CR LF.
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

} // namespace fuzz
