#pragma once

#include "byte_glyphs.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tarvil {

class TextBuffer;

// Where the bytes of a text's lines sit across, and back: the x of a place
// in its line, and the place at an x. Lines longer than a chunk keep the x
// at the start of each chunk, found as far as it was needed and kept until
// an edit before it, so a place anywhere in a line of many megabytes costs
// at most a chunk's scan.
class LineGeometry {
public:
    static constexpr std::size_t kChunk = 4096;

    LineGeometry(const TextBuffer &text, const ByteGlyphs &glyphs) noexcept : text_(text), glyphs_(&glyphs) {}

    // After a new font, or a new text: forgets all that is known.
    void SetGlyphs(const ByteGlyphs &glyphs);
    // Measures every line of a new text (one pass over its bytes, which lie
    // together) and gives the widest line's width.
    Fixed MeasureAll();

    // Before an edit of the text: `count` bytes at `position` replaced by
    // `insertedBreaks` line breaks and more. Keeps what the edit leaves true.
    void TextReplacing(std::size_t position, std::size_t count, std::size_t insertedBreaks);

    // The x of a position, from its line's start; the position lies in `line`.
    Fixed XOf(std::size_t line, std::size_t position);
    Fixed Width(std::size_t line);
    // The last position of the line (up to its end, before CR LF) whose x is
    // at most `x`, with that x.
    std::pair<std::size_t, Fixed> Locate(std::size_t line, Fixed x);
    // The position nearest to `x`: a click on a character's right half
    // places the caret after it.
    std::size_t PositionAt(std::size_t line, Fixed x);

private:
    struct Checkpoints {
        std::size_t line;
        std::vector<Fixed> xs; // xs[k]: the x at the line's start plus k chunks
    };

    Fixed Scan(std::size_t from, std::size_t to, Fixed x) const;
    Checkpoints &CheckpointsOf(std::size_t line);
    // The checkpoint at or before `position` in a long line: its place and x.
    std::pair<std::size_t, Fixed> CheckpointBefore(std::size_t line, std::size_t position);
    std::pair<std::size_t, Fixed> CheckpointBeforeX(std::size_t line, Fixed x);

    const TextBuffer &text_;
    const ByteGlyphs *glyphs_;
    std::vector<Checkpoints> checkpoints_; // by line, ascending
};

} // namespace tarvil
