#pragma once

// The text the benchmarks work on: Russian Windows-1251 and Latin words.

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace tarvil {

// Words twelve to a line, each line ended by `lineBreak` (empty for one
// long line), until `size` bytes; with `withTab`, one of the words ends in
// a tab.
inline std::string SampleText(std::size_t size, std::string_view lineBreak, bool withTab = false)
{
    const char *const words[] = {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0", "the", "quick", "Brown", "2026,",
                                 "\xC0\xC1\xC2", withTab ? "fox.\t" : "fox."};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    text.reserve(size + 100);
    while (text.size() < size) {
        for (int word = 0; word < 12; ++word) {
            text += words[pick(random)];
            text += ' ';
        }
        text += lineBreak;
    }
    return text;
}

} // namespace tarvil
