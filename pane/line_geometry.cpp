/*
 * Turns places in a line into x distances and back without walking a long line from its start.
 * Lines longer than a chunk keep marks, each an offset with the x reached there; a query starts at
 * the nearest mark before its target and scans the rest. MeasureAll, or Measure followed by Adopt,
 * sets the marks and finds the widest line, and queries add marks that are lacking. TextReplacing
 * must run before the bytes change and TextReplaced after. lines_ stays sorted by line number, as
 * Find's binary search needs.
 */
#include "line_geometry.h"

#include "line_breaks.h"
#include "side_by_side.h"
#include "text_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace tarvil {

namespace {

// Measures the lines [first, last) of a text whose bytes lie together (a
// TextBuffer's or a PreparedText's): the widest, and marks for the lines
// longer than a chunk.
template <typename Text, typename Marks>
Fixed MeasureLines(const Text &text, std::string_view bytes, const ByteAdvances &advances, std::size_t first,
                   std::size_t last, std::vector<Marks> &lines)
{
    constexpr std::size_t kChunk = LineGeometry::kChunk;
    Fixed widest = 0;
    for (std::size_t line = first; line < last; ++line) {
        const std::size_t start = text.LineStart(line);
        const std::size_t end = text.LineEnd(line);
        // A short line gets no marks: scanning it from its start is cheap enough.
        if (end - start <= kChunk) {
            widest = std::max(widest, advances.After(0, bytes.data() + start, end - start));
            continue;
        }
        // The mark at offset 0 with x 0 opens each list, so back() has something to return and a
        // search by offset finds a mark.
        Marks marks{line, {{0, 0, false}}};
        marks.marks.reserve((end - start) / kChunk + 1);
        std::size_t at = start;
        // A line of two and a half chunks gets marks at 0, 1 and 2 chunks; the half left over
        // counts only for the width.
        for (; at + kChunk <= end; at += kChunk) {
            const Fixed x = advances.After(marks.marks.back().x, bytes.data() + at, kChunk);
            // Remembers whether a tab lies between the previous mark and this one, which MoveMarks
            // needs to know.
            const bool tab = std::memchr(bytes.data() + at, '\t', kChunk) != nullptr;
            marks.marks.push_back({at + kChunk - start, x, tab});
        }
        widest = std::max(widest, advances.After(marks.marks.back().x, bytes.data() + at, end - at));
        lines.push_back(std::move(marks));
    }
    return widest;
}

} // namespace

void LineGeometry::SetGlyphs(const ByteGlyphs &glyphs)
{
    // Only the address is kept, so the glyphs must outlive their use here. The marks go because
    // their x belongs to the old font. Not to be called between TextReplacing and TextReplaced,
    // which expects the edited line's marks to be there still.
    glyphs_ = &glyphs;
    lines_.clear();
}

Fixed LineGeometry::MeasureAll()
{
    lines_.clear();
    pending_.reset();
    // An empty text asks the font for nothing.
    if (text_.Length() == 0)
        return 0;
    return MeasureLines(text_, text_.View(), glyphs_->Advances(), 0, text_.LineCount(), lines_);
}

// A large text is measured in two halves side by side, cut at the start of
// the line that holds its middle byte.
LineGeometry::Measurement LineGeometry::Measure(const PreparedText &text, const ByteAdvances &advances)
{
    // When the middle byte lies in the first line, cutLine is 0: the first range is empty and the
    // second covers the whole text.
    const std::size_t cutLine = text.LineOf(SideBySideCut(text.Size()));
    Measurement measurement;
    Fixed firstWidest = 0;
    // Each half writes to its own list and width, so the two need no lock.
    std::vector<Marks> secondLines;
    Fixed secondWidest = 0;
    RunSideBySide(
        cutLine != 0,
        [&] { firstWidest = MeasureLines(text, text.View(), advances, 0, cutLine, measurement.lines_); },
        [&] { secondWidest = MeasureLines(text, text.View(), advances, cutLine, text.LineCount(), secondLines); });
    // The second half's line numbers all follow the first's, so appending keeps the list sorted.
    measurement.lines_.insert(measurement.lines_.end(), std::make_move_iterator(secondLines.begin()),
                              std::make_move_iterator(secondLines.end()));
    measurement.widest_ = std::max(firstWidest, secondWidest);
    return measurement;
}

// The marks are offsets and line numbers of the text measured, so text_ must hold that same text
// by now.
Fixed LineGeometry::Adopt(Measurement measurement)
{
    lines_ = std::move(measurement.lines_);
    pending_.reset();
    return measurement.widest_;
}

// Gives the first entry at or after the line, perhaps that of a later line or the end, so callers
// compare the number unless they know the entry exists.
std::vector<LineGeometry::Marks>::iterator LineGeometry::Find(std::size_t line)
{
    return std::lower_bound(lines_.begin(), lines_.end(), line,
                            [](const Marks &marks, std::size_t key) { return marks.line < key; });
}

// Works on line numbers and offsets of the old text, so it has to run before the buffer changes.
// An edit inside one marked line is only noted here for TextReplaced; any other is settled at once
// by dropping the marks it spoils and renumbering the lines after it.
void LineGeometry::TextReplacing(std::size_t position, std::size_t count, std::string_view bytes)
{
    pending_.reset();
    const std::size_t firstLine = text_.LineOf(position);
    const std::size_t lastLine = text_.LineOf(position + count);
    const std::size_t offset = position - text_.LineStart(firstLine);
    const std::size_t insertedBreaks = CountLineFeeds(bytes);
    auto first = Find(firstLine);
    const bool hasMarks = first != lines_.end() && first->line == firstLine;
    if (hasMarks && firstLine == lastLine && insertedBreaks == 0) {
        // Within the line: its marks move along once the new bytes are in.
        pending_ = LineEdit{firstLine, offset};
        return;
    }
    if (hasMarks) {
        // The x at a mark depends only on the bytes before it.
        std::vector<Mark> &marks = first->marks;
        // A mark exactly at the edit stays, and so does the one at offset 0, so the list does not
        // become empty.
        marks.erase(std::upper_bound(marks.begin(), marks.end(), offset,
                                     [](std::size_t key, const Mark &mark) { return key < mark.offset; }),
                    marks.end());
        ++first;
    }
    // Marks of the other lines touched are dropped; a query builds them again when it needs them.
    auto after = std::find_if(first, lines_.end(), [lastLine](const Marks &marks) { return marks.line > lastLine; });
    after = lines_.erase(first, after);
    const auto lineShift = static_cast<std::ptrdiff_t>(insertedBreaks) - static_cast<std::ptrdiff_t>(lastLine - firstLine);
    if (lineShift != 0) {
        for (; after != lines_.end(); ++after)
            after->line = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(after->line) + lineShift);
    }
}

void LineGeometry::TextReplaced(std::size_t, std::size_t count, std::string_view bytes)
{
    if (!pending_)
        return;
    // No check is needed: the edit changed no line number, and TextReplacing saw this entry.
    const auto found = Find(pending_->line);
    MoveMarks(*found, count, bytes.size());
    pending_.reset();
}

// After an edit within a long line: the marks up to the edit stand, those in
// the removed bytes go, and those after move by the edit's length and by the
// change of x, found exactly at the first of them. A tab absorbs a change
// of less than a tab stop, so past one the change is whole tab stops and
// needs no scan until the next tab while it is not.
void LineGeometry::MoveMarks(Marks &line, std::size_t count, std::size_t inserted)
{
    const LineEdit edit = *pending_;
    const std::size_t start = text_.LineStart(edit.line);
    std::vector<Mark> &marks = line.marks;
    const auto byOffset = [](std::size_t key, const Mark &mark) { return key < mark.offset; };
    // With marks at 0, 100, 200 and 300, and 80 bytes at 150 replaced by 30, the marks at 0 and
    // 100 stay, 200 goes, and 300 becomes 250. If a chunk were 100, the loop below would then add
    // a mark at 200.
    const auto kept = std::upper_bound(marks.begin(), marks.end(), edit.offset, byOffset);
    const auto moved = std::upper_bound(kept, marks.end(), edit.offset + count, byOffset);
    std::vector<Mark> tail(moved, marks.end());
    marks.erase(kept, marks.end());
    // With no marks after the edit there is nothing to move; Extend adds more on demand.
    if (tail.empty())
        return;
    for (Mark &mark : tail)
        mark.offset = mark.offset - count + inserted;
    // Marks a chunk apart through what was inserted, so no span grows long.
    while (marks.back().offset + kChunk < tail.front().offset)
        marks.push_back(MarkAt(start, marks.back(), marks.back().offset + kChunk));
    const Fixed tabStop = glyphs_->TabStop();
    Fixed shift = 0;
    // Points into marks, which must not grow until the loop below is done; hence the tail is
    // inserted only after it.
    const Mark *previous = &marks.back();
    bool first = true;
    for (Mark &mark : tail) {
        // With tab stops at 5120, a shift of 448 is added to mark after mark until one has a tab
        // before it. That one is scanned; if the tab took up the change, the shift becomes 0 and
        // later marks need no scan.
        if (first || (mark.tabBefore && shift % tabStop != 0)) {
            const Fixed x = Scan(start + previous->offset, start + mark.offset, previous->x);
            // Only the first span contains edited bytes or has a new mark before it; the others
            // keep their answer about tabs.
            if (first)
                mark.tabBefore = HasTab(start + previous->offset, start + mark.offset);
            shift = x - mark.x;
            first = false;
        }
        mark.x += shift;
        previous = &mark;
    }
    marks.insert(marks.end(), tail.begin(), tail.end());
}

// Takes places in the text, not offsets in a line. The bytes may lie in several runs, so x is
// carried from one to the next; this gives the same result as one pass, tabs included.
Fixed LineGeometry::Scan(std::size_t from, std::size_t to, Fixed x) const
{
    while (from < to) {
        const std::string_view run = text_.RunAt(from);
        const std::size_t count = std::min(run.size(), to - from);
        x = glyphs_->After(x, run.data(), count);
        from += count;
    }
    return x;
}

bool LineGeometry::HasTab(std::size_t from, std::size_t to) const
{
    while (from < to) {
        const std::string_view run = text_.RunAt(from);
        const std::size_t count = std::min(run.size(), to - from);
        if (std::memchr(run.data(), '\t', count) != nullptr)
            return true;
        from += count;
    }
    return false;
}

LineGeometry::Mark LineGeometry::MarkAt(std::size_t lineStart, const Mark &from, std::size_t offset) const
{
    return {offset, Scan(lineStart + from.offset, lineStart + offset, from.x),
            HasTab(lineStart + from.offset, lineStart + offset)};
}

// Inserting where Find points keeps the list sorted. The reference holds only until lines_ next
// changes.
LineGeometry::Marks &LineGeometry::MarksOf(std::size_t line)
{
    auto at = Find(line);
    if (at == lines_.end() || at->line != line)
        at = lines_.insert(at, Marks{line, {{0, 0, false}}});
    return *at;
}

// Adds marks a chunk apart until one lies past `untilX` or reaches
// `untilOffset`, or the line ends.
void LineGeometry::Extend(Marks &marks, std::size_t lineStart, std::size_t lineLength, Fixed untilX,
                          std::size_t untilOffset)
{
    // MarkBefore passes the largest x, so only the offset limits it; MarkBeforeX passes the line's
    // length, so only x does. Marks already there are not measured again.
    while (marks.marks.back().x <= untilX && marks.marks.back().offset + kChunk <= std::min(untilOffset, lineLength)) {
        const Mark &last = marks.marks.back();
        marks.marks.push_back(MarkAt(lineStart, last, last.offset + kChunk));
    }
}

std::pair<std::size_t, Fixed> LineGeometry::MarkBefore(std::size_t line, std::size_t position)
{
    const std::size_t start = text_.LineStart(line);
    // Within the first chunk the line's start serves as the mark, and no entry is made.
    if (position - start <= kChunk)
        return {start, 0};
    Marks &marks = MarksOf(line);
    Extend(marks, start, text_.LineEnd(line) - start, std::numeric_limits<Fixed>::max(), position - start);
    const auto after = std::upper_bound(marks.marks.begin(), marks.marks.end(), position - start,
                                        [](std::size_t key, const Mark &mark) { return key < mark.offset; });
    const Mark &mark = *(after - 1);
    return {start + mark.offset, mark.x};
}

std::pair<std::size_t, Fixed> LineGeometry::MarkBeforeX(std::size_t line, Fixed x)
{
    const std::size_t start = text_.LineStart(line);
    const std::size_t length = text_.LineEnd(line) - start;
    if (length <= kChunk)
        return {start, 0};
    Marks &marks = MarksOf(line);
    Extend(marks, start, length, x, length);
    const auto after = std::upper_bound(marks.marks.begin(), marks.marks.end(), x,
                                        [](Fixed key, const Mark &mark) { return key < mark.x; });
    // An x left of the line is below even the first mark's 0, so there is no mark before it and
    // the first one is taken.
    const Mark &mark = after == marks.marks.begin() ? *after : *(after - 1);
    return {start + mark.offset, mark.x};
}

// The position must lie in the given line, since its distance from the line's start is unsigned.
Fixed LineGeometry::XOf(std::size_t line, std::size_t position)
{
    const auto [from, x] = MarkBefore(line, position);
    return Scan(from, position, x);
}

Fixed LineGeometry::Width(std::size_t line)
{
    return XOf(line, text_.LineEnd(line));
}

// Finds the byte whose span holds x, left edge included and right edge not, and returns its place
// with that left edge. An x past the text gives the line's end and its width; a negative x gives
// the line's start.
std::pair<std::size_t, Fixed> LineGeometry::Locate(std::size_t line, Fixed x)
{
    const std::size_t end = text_.LineEnd(line);
    auto [position, at] = MarkBeforeX(line, x);
    const ByteGlyphs &glyphs = *glyphs_;
    while (position < end) {
        const std::string_view run = text_.RunAt(position);
        const std::size_t count = std::min(run.size(), end - position);
        for (std::size_t i = 0; i < count; ++i) {
            const Fixed next = glyphs.After(at, static_cast<unsigned char>(run[i]));
            if (next > x)
                return {position + i, at};
            at = next;
        }
        position += count;
    }
    return {end, at};
}

std::size_t LineGeometry::PositionAt(std::size_t line, Fixed x)
{
    const auto [position, at] = Locate(line, x);
    // At the line's end there is no byte of the line left to halve.
    if (position == text_.LineEnd(line))
        return position;
    const Fixed next = glyphs_->After(at, static_cast<unsigned char>(text_.At(position)));
    // Picks the nearer edge, the left one on a tie: for a byte from 640 to 1088, x = 864 stays
    // before it and 865 goes after it.
    return x - at > next - x ? position + 1 : position;
}

} // namespace tarvil
