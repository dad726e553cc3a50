#include "text_buffer.h"

#include "blank_bytes.h"
#include "side_by_side.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvil {

namespace {

bool IsNonBlank(char c) noexcept
{
    return !IsBlankByte(c);
}

std::size_t CountNonBlank(std::string_view bytes) noexcept
{
    return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), IsNonBlank));
}

// Counts a loaded text's line feeds and non-blank bytes in one pass:
// sixteen bytes at a time where SSE2 is there (every x86-64), since a load
// of tens of megabytes waits for this.
std::pair<std::size_t, std::size_t> CountLineFeedsAndNonBlank(std::string_view text) noexcept
{
    std::size_t lineFeeds = 0;
    std::size_t nonBlank = 0;
    std::size_t at = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i firstNonBlank = _mm_set1_epi8(' ' + 1);
    const __m128i zero = _mm_setzero_si128();
    // Each byte of the counters counts up to 255 blocks, then they are summed.
    constexpr std::size_t kBlocksPerSum = 255;
    while (at + 16 <= text.size()) {
        __m128i lineFeedCounts = zero;
        __m128i nonBlankCounts = zero;
        for (std::size_t block = 0; block < kBlocksPerSum && at + 16 <= text.size(); ++block, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
            // A true comparison is all ones, minus one as a byte.
            lineFeedCounts = _mm_sub_epi8(lineFeedCounts, _mm_cmpeq_epi8(bytes, lineFeed));
            nonBlankCounts = _mm_sub_epi8(nonBlankCounts, _mm_cmpeq_epi8(_mm_max_epu8(bytes, firstNonBlank), bytes));
        }
        const auto sum = [zero](__m128i counts) {
            const __m128i halves = _mm_sad_epu8(counts, zero);
            return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
        };
        lineFeeds += sum(lineFeedCounts);
        nonBlank += sum(nonBlankCounts);
    }
#endif
    for (; at < text.size(); ++at) {
        nonBlank += IsNonBlank(text[at]) ? 1 : 0;
        lineFeeds += text[at] == '\n' ? 1 : 0;
    }
    return {lineFeeds, nonBlank};
}

// Writes the place in the whole text after each line feed of `text`, which
// starts at `offset` of it, in order: sixteen bytes at a time where SSE2 is
// there, the line feeds of each block taken from a bit mask, since a call
// to look for the next one costs more than a short line.
void WriteLineStarts(std::string_view text, std::size_t offset, std::size_t *starts) noexcept
{
    std::size_t at = 0;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed))); mask != 0;
             mask &= mask - 1)
            *starts++ = offset + at + static_cast<std::size_t>(__builtin_ctz(mask)) + 1;
    }
#endif
    for (; at < text.size(); ++at) {
        if (text[at] == '\n')
            *starts++ = offset + at + 1;
    }
}

// Where a line's text ends, for a text of `length` bytes that knows its
// line starts: before its CR LF (or its LF), or at the end of the text.
template <typename Text, typename ByteAt>
std::size_t LineEndOf(const Text &text, std::size_t line, std::size_t length, ByteAt byteAt) noexcept
{
    if (line + 1 >= text.LineCount())
        return length;
    std::size_t end = text.LineStart(line + 1) - 1; // its LF
    if (end > text.LineStart(line) && byteAt(end - 1) == '\r')
        --end;
    return end;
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

void LineStarts::Assign(GrowableArray<std::size_t> starts)
{
    starts_.Assign(std::move(starts));
    shiftFrom_ = 0;
    shift_ = 0;
}

GrowableArray<std::size_t> LineStarts::Take() noexcept
{
    ApplyShiftThrough(Count() - 1);
    shiftFrom_ = 0;
    shift_ = 0;
    return starts_.Take();
}

// A large text is counted, and its starts written, in two halves side by side.
PreparedText::PreparedText(GrowableArray<char> bytes)
{
    const std::string_view text(bytes.data(), bytes.size());
    const std::size_t cut = SideBySideCut(text.size());
    const std::string_view first = text.substr(0, cut);
    const std::string_view second = text.substr(cut);
    std::pair<std::size_t, std::size_t> firstCounts;
    std::pair<std::size_t, std::size_t> secondCounts;
    RunSideBySide(cut != 0, [&] { firstCounts = CountLineFeedsAndNonBlank(first); },
                  [&] { secondCounts = CountLineFeedsAndNonBlank(second); });
    // Sized once: growing it step by step costs more than finding the starts.
    GrowableArray<std::size_t> starts(firstCounts.first + secondCounts.first + 1);
    starts[0] = 0;
    RunSideBySide(cut != 0, [&] { WriteLineStarts(first, 0, starts.data() + 1); },
                  [&] { WriteLineStarts(second, cut, starts.data() + 1 + firstCounts.first); });
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    nonBlank_ = firstCounts.second + secondCounts.second;
}

std::size_t PreparedText::LineOf(std::size_t position) const noexcept
{
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
}

std::size_t PreparedText::LineEnd(std::size_t line) const noexcept
{
    return LineEndOf(*this, line, Size(), [this](std::size_t at) { return bytes_[at]; });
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
    return LineEndOf(*this, line, Length(), [this](std::size_t at) { return At(at); });
}

void TextBuffer::SetText(std::string_view text)
{
    Assign(PreparedText(text));
    history_.clear();
    done_ = 0;
    loadInEffect_ = 0;
}

void TextBuffer::ReplaceAll(PreparedText text)
{
    const std::size_t load = ++loads_;
    if (!historyKept_) {
        Reset(std::move(text));
        loadInEffect_ = load;
        return;
    }
    Step step{0, {}, {}, openGroups_ > 0 && groupStarted_, true, std::move(text), loadInEffect_, load};
    SwapWhole(step.wholeText);
    loadInEffect_ = load;
    Record(std::move(step));
    ForgetOldestLoads();
}

// Keeps the texts that loads replaced within the budget together, the
// newest load's always: the history up to an older load goes with it.
void TextBuffer::ForgetOldestLoads()
{
    std::size_t kept = 0;
    for (std::size_t i = done_; i-- > 0;) {
        if (!history_[i].whole)
            continue;
        kept += history_[i].wholeText.Size();
        if (kept > loadHistoryBudget_ && i + 1 != done_) {
            history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(i + 1));
            done_ -= i + 1;
            history_.front().joinsPrevious = false;
            return;
        }
    }
}

// The texts trade places without a copy of either.
void TextBuffer::SwapWhole(PreparedText &other)
{
    if (listener_)
        listener_->TextResetting();
    PreparedText current(bytes_.Take(), lines_.Take(), nonBlankBytes_);
    Assign(std::exchange(other, std::move(current)));
    if (listener_)
        listener_->TextReset();
}

void TextBuffer::Reset(PreparedText text)
{
    if (listener_)
        listener_->TextResetting();
    Assign(std::move(text));
    if (listener_)
        listener_->TextReset();
}

void TextBuffer::Assign(PreparedText text) noexcept
{
    lines_.Assign(std::move(text.starts_));
    nonBlankBytes_ = text.nonBlank_;
    bytes_.Assign(std::move(text.bytes_));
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
    Record(std::move(step));
}

void TextBuffer::Record(Step step)
{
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
        Step &step = history_[--done_];
        if (step.whole) {
            SwapWhole(step.wholeText);
            loadInEffect_ = step.loadBefore;
            caret = 0;
        } else {
            Apply(step.position, step.inserted.size(), step.removed);
            caret = step.position + step.removed.size();
        }
        if (!step.joinsPrevious)
            break;
    }
    return caret;
}

std::size_t TextBuffer::Redo()
{
    std::size_t caret = 0;
    while (done_ != history_.size()) {
        Step &step = history_[done_++];
        if (step.whole) {
            SwapWhole(step.wholeText);
            loadInEffect_ = step.load;
            caret = 0;
        } else {
            Apply(step.position, step.removed.size(), step.inserted);
            caret = step.position + step.inserted.size();
        }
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
    // Counted where the bytes lie, before and after the gap: a large
    // removal is copied once, for the history, not here too.
    std::size_t breaks = 0;
    std::size_t nonBlank = 0;
    for (std::size_t at = position; at < position + count;) {
        const std::string_view run = RunAt(at).substr(0, position + count - at);
        const auto [runBreaks, runNonBlank] = CountLineFeedsAndNonBlank(run);
        breaks += runBreaks;
        nonBlank += runNonBlank;
        at += run.size();
    }
    const std::size_t line = LineOf(position);
    // The lines that start after an LF of the removed bytes go with them.
    for (std::size_t i = 0; i < breaks; ++i)
        lines_.RemoveLine(line + 1);
    lines_.Shift(line, -static_cast<std::ptrdiff_t>(count));
    bytes_.Erase(position, count);
    nonBlankBytes_ -= nonBlank;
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
