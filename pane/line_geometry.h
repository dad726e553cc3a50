#pragma once

#include "byte_glyphs.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvil {

class PreparedText;
class TextBuffer;

// Where the bytes of a text's lines sit across, and back: the x of a place
// in its line, and the place at an x. Lines longer than a chunk keep marks,
// the x at places about a chunk apart, found as far as they were needed. An
// edit within a line moves the marks after it along instead of dropping
// them (after a tab, by whole tab stops), so a place anywhere in a line of
// many megabytes costs about a chunk's scan, and so does an edit anywhere in
// it.
class LineGeometry {
public:
    static constexpr std::size_t kChunk = 4096;

    LineGeometry(const TextBuffer &text, const ByteGlyphs &glyphs) noexcept : text_(text), glyphs_(&glyphs) {}

    // Every line of a text measured: the marks of its long lines, and the
    // widest line's width.
    class Measurement;

    // After a new font, or a new text: forgets all that is known.
    void SetGlyphs(const ByteGlyphs &glyphs);
    // Measures every line of a new text (one pass over its bytes, which lie
    // together) and gives the widest line's width.
    Fixed MeasureAll();
    // The same for a text yet to come, on any thread.
    static Measurement Measure(const PreparedText &text, const ByteAdvances &advances);
    // Takes the measurement of the text now in the buffer, made with the
    // advances of the glyphs in use; gives the widest line's width.
    Fixed Adopt(Measurement measurement);

    // Before and after an edit of the text: `count` bytes at `position`
    // replaced by `bytes`. Keeps what the edit leaves true.
    void TextReplacing(std::size_t position, std::size_t count, std::string_view bytes);
    void TextReplaced(std::size_t position, std::size_t count, std::string_view bytes);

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
    struct Mark {
        std::size_t offset; // from the line's start
        Fixed x;
        bool tabBefore; // a tab lies between the mark before and this one
    };
    struct Marks {
        std::size_t line;
        std::vector<Mark> marks; // the first at offset 0
    };

public:
    class Measurement {
    public:
        Fixed Widest() const noexcept { return widest_; }

    private:
        friend class LineGeometry;
        std::vector<Marks> lines_;
        Fixed widest_ = 0;
    };

private:
    // An edit within one line of a line that has marks, between its two halves.
    struct LineEdit {
        std::size_t line;
        std::size_t offset;
    };

    Fixed Scan(std::size_t from, std::size_t to, Fixed x) const;
    bool HasTab(std::size_t from, std::size_t to) const;
    Mark MarkAt(std::size_t lineStart, const Mark &from, std::size_t offset) const;
    std::vector<Marks>::iterator Find(std::size_t line);
    Marks &MarksOf(std::size_t line);
    void Extend(Marks &marks, std::size_t lineStart, std::size_t lineLength, Fixed untilX, std::size_t untilOffset);
    void MoveMarks(Marks &marks, std::size_t count, std::size_t inserted);
    // The mark at or before a position of a long line, and the one at or
    // before an x: its place in the text and its x.
    std::pair<std::size_t, Fixed> MarkBefore(std::size_t line, std::size_t position);
    std::pair<std::size_t, Fixed> MarkBeforeX(std::size_t line, Fixed x);

    const TextBuffer &text_;
    const ByteGlyphs *glyphs_;
    std::vector<Marks> lines_; // by line, ascending
    std::optional<LineEdit> pending_; // the edit under way within a long line
};

} // namespace tarvil
