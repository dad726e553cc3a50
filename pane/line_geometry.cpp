#include "line_geometry.h"

#include "text_buffer.h"

#include <algorithm>

namespace tarvil {

void LineGeometry::SetGlyphs(const ByteGlyphs &glyphs)
{
    glyphs_ = &glyphs;
    checkpoints_.clear();
}

Fixed LineGeometry::MeasureAll()
{
    checkpoints_.clear();
    const std::string_view bytes = text_.View();
    const ByteGlyphs &glyphs = *glyphs_;
    Fixed widest = 0;
    for (std::size_t line = 0; line < text_.LineCount(); ++line) {
        const std::size_t start = text_.LineStart(line);
        const std::size_t end = text_.LineEnd(line);
        if (end - start <= kChunk) {
            widest = std::max(widest, glyphs.After(0, bytes.data() + start, end - start));
            continue;
        }
        Checkpoints marks{line, {0}};
        marks.xs.reserve((end - start) / kChunk + 1);
        std::size_t at = start;
        for (; at + kChunk <= end; at += kChunk)
            marks.xs.push_back(glyphs.After(marks.xs.back(), bytes.data() + at, kChunk));
        widest = std::max(widest, glyphs.After(marks.xs.back(), bytes.data() + at, end - at));
        checkpoints_.push_back(std::move(marks));
    }
    return widest;
}

void LineGeometry::TextReplacing(std::size_t position, std::size_t count, std::size_t insertedBreaks)
{
    const std::size_t firstLine = text_.LineOf(position);
    const std::size_t lastLine = text_.LineOf(position + count);
    const std::size_t keptChunks = (position - text_.LineStart(firstLine)) / kChunk + 1;
    const auto lineShift = static_cast<std::ptrdiff_t>(insertedBreaks) - static_cast<std::ptrdiff_t>(lastLine - firstLine);
    auto first = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), firstLine,
                                  [](const Checkpoints &marks, std::size_t line) { return marks.line < line; });
    if (first != checkpoints_.end() && first->line == firstLine) {
        // The x at a chunk's start depends only on the bytes before it.
        if (first->xs.size() > keptChunks)
            first->xs.resize(keptChunks);
        ++first;
    }
    auto after = std::find_if(first, checkpoints_.end(), [lastLine](const Checkpoints &marks) { return marks.line > lastLine; });
    after = checkpoints_.erase(first, after);
    if (lineShift != 0) {
        for (; after != checkpoints_.end(); ++after)
            after->line = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(after->line) + lineShift);
    }
}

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

LineGeometry::Checkpoints &LineGeometry::CheckpointsOf(std::size_t line)
{
    auto at = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), line,
                               [](const Checkpoints &marks, std::size_t key) { return marks.line < key; });
    if (at == checkpoints_.end() || at->line != line)
        at = checkpoints_.insert(at, Checkpoints{line, {0}});
    return *at;
}

std::pair<std::size_t, Fixed> LineGeometry::CheckpointBefore(std::size_t line, std::size_t position)
{
    const std::size_t start = text_.LineStart(line);
    if (position - start <= kChunk)
        return {start, 0};
    Checkpoints &marks = CheckpointsOf(line);
    const std::size_t chunk = (position - start) / kChunk;
    while (marks.xs.size() <= chunk) {
        const std::size_t from = start + (marks.xs.size() - 1) * kChunk;
        marks.xs.push_back(Scan(from, from + kChunk, marks.xs.back()));
    }
    return {start + chunk * kChunk, marks.xs[chunk]};
}

std::pair<std::size_t, Fixed> LineGeometry::CheckpointBeforeX(std::size_t line, Fixed x)
{
    const std::size_t start = text_.LineStart(line);
    const std::size_t end = text_.LineEnd(line);
    if (end - start <= kChunk)
        return {start, 0};
    Checkpoints &marks = CheckpointsOf(line);
    const std::size_t lastChunk = (end - start) / kChunk;
    // Found as far as the x is reached, or the line ends.
    while (marks.xs.back() <= x && marks.xs.size() <= lastChunk) {
        const std::size_t from = start + (marks.xs.size() - 1) * kChunk;
        marks.xs.push_back(Scan(from, from + kChunk, marks.xs.back()));
    }
    const auto beyond = std::upper_bound(marks.xs.begin(), marks.xs.end(), x);
    const auto chunk = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, beyond - marks.xs.begin() - 1));
    return {start + chunk * kChunk, marks.xs[chunk]};
}

Fixed LineGeometry::XOf(std::size_t line, std::size_t position)
{
    const auto [from, x] = CheckpointBefore(line, position);
    return Scan(from, position, x);
}

Fixed LineGeometry::Width(std::size_t line)
{
    return XOf(line, text_.LineEnd(line));
}

std::pair<std::size_t, Fixed> LineGeometry::Locate(std::size_t line, Fixed x)
{
    const std::size_t end = text_.LineEnd(line);
    auto [position, at] = CheckpointBeforeX(line, x);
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
    if (position == text_.LineEnd(line))
        return position;
    const Fixed next = glyphs_->After(at, static_cast<unsigned char>(text_.At(position)));
    return x - at > next - x ? position + 1 : position;
}

} // namespace tarvil
