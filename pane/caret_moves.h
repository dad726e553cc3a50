#pragma once

#include "text_buffer.h"

#include <array>
#include <cstddef>
#include <utility>

namespace tarvil {

// What a word is made of, for double clicks and moves by words.
enum class CharacterKind { Blank, Word, Other };
using CharacterKinds = std::array<CharacterKind, 256>;

// Where the caret of a pane goes by characters and by words, and what a
// double or a triple click selects, in the pane's text. Positions are byte
// offsets; a line break (CR LF) is one step, and no place lies inside it.
class CaretMoves {
public:
    CaretMoves(const TextBuffer &text, const CharacterKinds &kinds) noexcept
        : text_(text)
        , kinds_(kinds)
    {
    }

    // The nearest place within the text, never between a CR and its LF.
    std::size_t Fit(std::ptrdiff_t position) const noexcept;
    std::size_t Left(std::size_t position) const noexcept;
    std::size_t Right(std::size_t position) const noexcept;
    std::size_t WordLeft(std::size_t position) const noexcept;
    std::size_t WordRight(std::size_t position) const noexcept;
    // The run of one kind of character at a place: a word, blanks or
    // punctuation; the run before it at a line's end.
    std::pair<std::size_t, std::size_t> WordAround(std::size_t position) const noexcept;
    // A line with its line break.
    std::pair<std::size_t, std::size_t> LineAround(std::size_t position) const noexcept;

private:
    CharacterKind KindAt(std::size_t position) const noexcept;

    const TextBuffer &text_;
    const CharacterKinds &kinds_;
};

} // namespace tarvil
