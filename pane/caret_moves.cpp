/*
 * Computes caret places and click selections from the line bounds of the text and a table of
 * character kinds. Line ends exclude the line break, so stepping from one line's end to the next
 * line's start crosses CR LF at once. Word moves stay within a line and hand over to Left or Right
 * at its edges. The object keeps references only, so the text and the table must outlive it.
 */
#include "caret_moves.h"

#include <algorithm>

namespace tarvil {

// Clamps to the text, then to the end of the line found there: in "ab", CR, LF, "cd", place 3 lies
// between CR and LF and becomes 2, and -5 becomes 0.
std::size_t CaretMoves::Fit(std::ptrdiff_t position) const noexcept
{
    const auto length = static_cast<std::ptrdiff_t>(text_.Length());
    const auto at = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(position, 0, length));
    return std::min(at, text_.LineEnd(text_.LineOf(at)));
}

std::size_t CaretMoves::Left(std::size_t position) const noexcept
{
    if (position == 0)
        return 0;
    const std::size_t line = text_.LineOf(position);
    // A line start other than 0 belongs to a later line, so line - 1 exists.
    if (position == text_.LineStart(line))
        return text_.LineEnd(line - 1);
    return position - 1;
}

std::size_t CaretMoves::Right(std::size_t position) const noexcept
{
    const std::size_t line = text_.LineOf(position);
    // At the end of the last line the caret stays where it is.
    if (position >= text_.LineEnd(line))
        return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : position;
    return position + 1;
}

CharacterKind CaretMoves::KindAt(std::size_t position) const noexcept
{
    return kinds_[static_cast<unsigned char>(text_.At(position))];
}

// To the start of the next word, as QTextCursor::NextWord: past the rest of
// this word and the blanks after it, or to the next line from a line's end.
std::size_t CaretMoves::WordRight(std::size_t position) const noexcept
{
    const std::size_t end = text_.LineEnd(text_.LineOf(position));
    if (position >= end)
        return Right(position);
    const CharacterKind kind = KindAt(position);
    // In "foo  bar", place 1 goes to 3 past the word, then to 5 past the blanks. From a blank only
    // the second loop moves.
    if (kind != CharacterKind::Blank) {
        while (position < end && KindAt(position) == kind)
            ++position;
    }
    while (position < end && KindAt(position) == CharacterKind::Blank)
        ++position;
    return position;
}

std::size_t CaretMoves::WordLeft(std::size_t position) const noexcept
{
    const std::size_t start = text_.LineStart(text_.LineOf(position));
    if (position <= start)
        return Left(position);
    // The mirror of WordRight: in "foo  bar", place 5 goes back to 3, then to 0. The test against
    // the line's start comes first, so KindAt is not asked for a byte before the line.
    while (position > start && KindAt(position - 1) == CharacterKind::Blank)
        --position;
    if (position > start) {
        const CharacterKind kind = KindAt(position - 1);
        while (position > start && KindAt(position - 1) == kind)
            --position;
    }
    return position;
}

std::pair<std::size_t, std::size_t> CaretMoves::WordAround(std::size_t position) const noexcept
{
    const std::size_t line = text_.LineOf(position);
    const std::size_t start = text_.LineStart(line);
    const std::size_t end = text_.LineEnd(line);
    // An empty line has no byte to take a kind from, and the step back below would leave the line.
    if (start == end)
        return {position, position};
    // At the end of "foo bar", place 7, the byte at 6 is taken, which selects 4 to 7.
    const std::size_t inside = position < end ? position : position - 1;
    const CharacterKind kind = KindAt(inside);
    std::size_t from = inside;
    std::size_t to = inside + 1;
    while (from > start && KindAt(from - 1) == kind)
        --from;
    while (to < end && KindAt(to) == kind)
        ++to;
    return {from, to};
}

std::pair<std::size_t, std::size_t> CaretMoves::LineAround(std::size_t position) const noexcept
{
    const std::size_t line = text_.LineOf(position);
    // The last line has no line after it, so it reaches to the end of the text.
    const std::size_t next = line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : text_.Length();
    return {text_.LineStart(line), next};
}

} // namespace tarvil
