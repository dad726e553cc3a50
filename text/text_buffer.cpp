#include "text_buffer.h"

#include <algorithm>
#include <cstring>

namespace tarvil {

namespace {

constexpr unsigned char kLastBlankByte = 32;

std::size_t CountNonBlank(std::string_view bytes) noexcept
{
    return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) > kLastBlankByte;
    }));
}

} // namespace

LineStarts::LineStarts()
{
    starts_.Insert(0, std::size_t{0});
}

std::size_t LineStarts::Start(std::size_t line) const noexcept
{
    const std::size_t start = starts_[line];
    return line > shiftFrom_ ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) + shift_) : start;
}

std::size_t LineStarts::LineOf(std::size_t position) const noexcept
{
    // The last line whose start is at or before the position.
    std::size_t low = 0;
    std::size_t high = Count() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (Start(middle) <= position)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void LineStarts::ApplyShiftThrough(std::size_t line)
{
    if (shift_ != 0) {
        for (std::size_t at = shiftFrom_ + 1; at <= line; ++at)
            starts_[at] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[at]) + shift_);
    }
    shiftFrom_ = line;
}

void LineStarts::UndoShiftThrough(std::size_t line)
{
    if (shift_ != 0) {
        for (std::size_t at = line + 1; at <= shiftFrom_; ++at)
            starts_[at] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[at]) - shift_);
    }
    shiftFrom_ = line;
}

void LineStarts::Shift(std::size_t line, std::ptrdiff_t delta)
{
    if (shift_ == 0) {
        shiftFrom_ = line;
    } else if (line >= shiftFrom_) {
        ApplyShiftThrough(line);
    } else if (shiftFrom_ - line <= Count() - 1 - shiftFrom_) {
        UndoShiftThrough(line);
    } else {
        // Closer to settle the pending shift for good and start a new one here.
        ApplyShiftThrough(Count() - 1);
        shift_ = 0;
        shiftFrom_ = line;
    }
    shift_ += delta;
}

void LineStarts::InsertLine(std::size_t line, std::size_t position)
{
    if (shiftFrom_ < line)
        ApplyShiftThrough(std::min(line, Count() - 1));
    starts_.Insert(line, position);
    ++shiftFrom_;
}

void LineStarts::RemoveLine(std::size_t line)
{
    if (line > shiftFrom_)
        ApplyShiftThrough(line);
    --shiftFrom_;
    starts_.Erase(line, 1);
}

void LineStarts::Assign(std::vector<std::size_t> starts)
{
    starts_.Assign(std::move(starts));
    shiftFrom_ = 0;
    shift_ = 0;
}

std::string TextBuffer::Text(std::size_t from, std::size_t to) const
{
    std::string text(to - from, '\0');
    bytes_.CopyTo(from, to - from, text.data());
    return text;
}

std::string_view TextBuffer::View() const
{
    return {bytes_.Contiguous(), bytes_.Size()};
}

std::string_view TextBuffer::RunAt(std::size_t position) const noexcept
{
    if (position >= Length())
        return {};
    const auto [first, count] = bytes_.RunAt(position);
    return {first, count};
}

void TextBuffer::SetHistoryKept(bool kept)
{
    historyKept_ = kept;
    if (!kept) {
        history_.clear();
        done_ = 0;
    }
}

std::size_t TextBuffer::LineEnd(std::size_t line) const noexcept
{
    if (line + 1 >= LineCount())
        return Length();
    std::size_t end = LineStart(line + 1) - 1; // its LF
    if (end > LineStart(line) && At(end - 1) == '\r')
        --end;
    return end;
}

void TextBuffer::SetText(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (const char *at = text.data(), *end = text.data() + text.size();
         (at = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;) {
        ++at;
        starts.push_back(static_cast<std::size_t>(at - text.data()));
    }
    lines_.Assign(std::move(starts));
    bytes_.Assign(std::vector<char>(text.begin(), text.end()));
    nonBlankBytes_ = CountNonBlank(text);
    history_.clear();
    done_ = 0;
}

void TextBuffer::Replace(std::size_t position, std::size_t count, std::string_view bytes)
{
    if (count == 0 && bytes.empty())
        return;
    if (!historyKept_) {
        Apply(position, count, bytes);
        return;
    }
    Step step{position, Text(position, position + count), std::string(bytes), openGroups_ > 0 && groupStarted_};
    Apply(position, count, bytes);
    history_.resize(done_);
    history_.push_back(std::move(step));
    ++done_;
    if (openGroups_ > 0)
        groupStarted_ = true;
}

void TextBuffer::EndGroup() noexcept
{
    if (openGroups_ > 0 && --openGroups_ == 0)
        groupStarted_ = false;
}

std::size_t TextBuffer::Undo()
{
    std::size_t caret = 0;
    while (done_ != 0) {
        const Step &step = history_[--done_];
        Apply(step.position, step.inserted.size(), step.removed);
        caret = step.position + step.removed.size();
        if (!step.joinsPrevious)
            break;
    }
    return caret;
}

std::size_t TextBuffer::Redo()
{
    std::size_t caret = 0;
    while (done_ != history_.size()) {
        const Step &step = history_[done_++];
        Apply(step.position, step.removed.size(), step.inserted);
        caret = step.position + step.inserted.size();
        if (done_ == history_.size() || !history_[done_].joinsPrevious)
            break;
    }
    return caret;
}

void TextBuffer::Apply(std::size_t position, std::size_t count, std::string_view bytes)
{
    if (listener_)
        listener_->TextReplacing(position, count, bytes);
    RemoveBytes(position, count);
    InsertBytes(position, bytes);
    if (listener_)
        listener_->TextReplaced(position, count, bytes);
}

void TextBuffer::RemoveBytes(std::size_t position, std::size_t count)
{
    if (count == 0)
        return;
    const std::string removed = Text(position, position + count);
    const std::size_t line = LineOf(position);
    // The lines that start after an LF of the removed bytes go with them.
    const auto breaks = static_cast<std::size_t>(std::count(removed.begin(), removed.end(), '\n'));
    for (std::size_t i = 0; i < breaks; ++i)
        lines_.RemoveLine(line + 1);
    lines_.Shift(line, -static_cast<std::ptrdiff_t>(count));
    bytes_.Erase(position, count);
    nonBlankBytes_ -= CountNonBlank(removed);
}

void TextBuffer::InsertBytes(std::size_t position, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const std::size_t line = LineOf(position);
    lines_.Shift(line, static_cast<std::ptrdiff_t>(bytes.size()));
    std::size_t newLine = line + 1;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1))
        lines_.InsertLine(newLine++, position + at + 1);
    bytes_.Insert(position, bytes.data(), bytes.size());
    nonBlankBytes_ += CountNonBlank(bytes);
}

} // namespace tarvil
