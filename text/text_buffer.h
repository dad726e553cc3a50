#pragma once

#include "split_vector.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvil {

// Where the lines of a text start, kept up to date by each edit at the cost
// of the edit: the starts behind an edit move by the edit's length lazily,
// only when they are read, so typing at one place never walks all the lines.
class LineStarts {
public:
    LineStarts();

    std::size_t Count() const noexcept { return starts_.Size(); }
    std::size_t Start(std::size_t line) const noexcept;
    // The line that holds `position`: the last line starting at or before it.
    std::size_t LineOf(std::size_t position) const noexcept;

    // The text from the start of `line` on grew or shrank by `delta` bytes.
    void Shift(std::size_t line, std::ptrdiff_t delta);
    // A line starting at `position` comes in as line `line`.
    void InsertLine(std::size_t line, std::size_t position);
    void RemoveLine(std::size_t line);
    // Sets the starts outright, the first being 0.
    void Assign(GrowableArray<std::size_t> starts);
    // All the starts, settled, without copying them; leaves this empty.
    GrowableArray<std::size_t> Take() noexcept;

private:
    void ApplyShiftThrough(std::size_t line);
    void UndoShiftThrough(std::size_t line);

    // Starts of lines after shiftFrom_ are still to be moved by shift_.
    mutable SplitVector<std::size_t> starts_;
    std::size_t shiftFrom_ = 0;
    std::ptrdiff_t shift_ = 0;
};

// A whole text made ready to become a TextBuffer's text at once: its bytes,
// the starts of its lines and its count of bytes above 32, found in one pass
// when it is made. It can be made on any thread; ReplaceAll then takes it in
// without copying or reading its bytes again.
class PreparedText {
public:
    PreparedText() : PreparedText(GrowableArray<char>()) {}
    explicit PreparedText(GrowableArray<char> bytes);
    explicit PreparedText(std::string_view text) : PreparedText(GrowableArray<char>(text.data(), text.size())) {}

    std::size_t Size() const noexcept { return bytes_.size(); }
    std::string_view View() const noexcept { return {bytes_.data(), bytes_.size()}; }
    std::size_t LineCount() const noexcept { return starts_.size(); }
    std::size_t LineStart(std::size_t line) const noexcept { return starts_[line]; }
    // Where the line's text ends: before its CR LF (or its LF), or at the end.
    std::size_t LineEnd(std::size_t line) const noexcept;
    // The line that holds `position`: the last line starting at or before it.
    std::size_t LineOf(std::size_t position) const noexcept;

private:
    friend class TextBuffer;
    PreparedText(GrowableArray<char> bytes, GrowableArray<std::size_t> starts, std::size_t nonBlank) noexcept
        : bytes_(std::move(bytes)), starts_(std::move(starts)), nonBlank_(nonBlank)
    {
    }

    GrowableArray<char> bytes_;
    GrowableArray<std::size_t> starts_;
    std::size_t nonBlank_ = 0;
};

// The bytes of a pane's text with the starts of its lines (each line starts
// after an LF), its count of bytes above 32, and its undo history. Every edit
// costs about its own size plus the distance from the last edit, never the
// size of the text.
class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::string_view text) { SetText(text); }

    std::size_t Length() const noexcept { return bytes_.Size(); }
    char At(std::size_t position) const noexcept { return bytes_[position]; }
    std::string Text() const { return Text(0, Length()); }
    std::string Text(std::size_t from, std::size_t to) const;
    // The whole text in one piece: the gap moves to the end, at the cost of
    // the distance it moves. Valid until the next edit.
    std::string_view View() const;
    // The bytes from `position` on that lie together in memory, up to the
    // gap or the end; at least one when `position` is inside the text.
    std::string_view RunAt(std::size_t position) const noexcept;

    std::size_t LineCount() const noexcept { return lines_.Count(); }
    std::size_t LineStart(std::size_t line) const noexcept { return lines_.Start(line); }
    // Where the line's text ends: before its CR LF (or its LF), or at the end.
    std::size_t LineEnd(std::size_t line) const noexcept;
    std::size_t LineOf(std::size_t position) const noexcept { return lines_.LineOf(position); }

    bool HasNonBlankByte() const noexcept { return nonBlankBytes_ != 0; }

    // Replaces the whole text; the undo history starts afresh.
    void SetText(std::string_view text);
    // Replaces the whole text as one step to undo, as a load does. The step
    // holds only the text that is not in effect. The texts that loads
    // replaced are kept up to the budget together, the last one however
    // large: a load that would pass it takes the history up to the oldest
    // load that no longer fits with it.
    void ReplaceAll(std::string text) { ReplaceAll(PreparedText(text)); }
    void ReplaceAll(PreparedText text);
    void SetLoadHistoryBudget(std::size_t bytes) noexcept { loadHistoryBudget_ = bytes; }
    // Replaces `count` bytes at `position` with `bytes`, as one step to undo.
    void Replace(std::size_t position, std::size_t count, std::string_view bytes);
    void Insert(std::size_t position, std::string_view bytes) { Replace(position, 0, bytes); }
    void Erase(std::size_t position, std::size_t count) { Replace(position, count, {}); }

    // Steps made while a group is open undo and redo together (a paste over
    // a selection, a word typed letter by letter). A group that joins the
    // previous one makes its steps undo together with the last step done.
    void BeginGroup(bool joinPrevious = false) noexcept
    {
        if (openGroups_++ == 0)
            groupStarted_ = joinPrevious && done_ != 0;
    }
    void EndGroup() noexcept;

    // Without a history, edits are not kept for undo; turning it off drops it.
    void SetHistoryKept(bool kept);

    // Told of every change of the text by an edit, an undo or a redo, before
    // and after it is made; not of SetText. A change of the whole text by
    // ReplaceAll, or by undoing or redoing one, comes as a reset.
    class Listener {
    public:
        virtual void TextReplacing(std::size_t position, std::size_t count, std::string_view bytes) = 0;
        virtual void TextReplaced(std::size_t position, std::size_t count, std::string_view bytes) = 0;
        virtual void TextResetting() = 0;
        virtual void TextReset() = 0;

    protected:
        ~Listener() = default;
    };
    void SetListener(Listener *listener) noexcept { listener_ = listener; }

    // The ReplaceAll that the text stands on, counted from 1 over the
    // buffer's life; 0 when none has been since the last SetText.
    std::size_t LoadInEffect() const noexcept { return loadInEffect_; }

    bool CanUndo() const noexcept { return done_ != 0; }
    bool CanRedo() const noexcept { return done_ != history_.size(); }
    // Take back or make again the last group of steps; each gives the place
    // where its last step's text now ends, for the caret (the start, after a
    // step of the whole text).
    std::size_t Undo();
    std::size_t Redo();

private:
    struct Step {
        std::size_t position;
        std::string removed;
        std::string inserted;
        bool joinsPrevious; // undone together with the step before it
        bool whole = false;
        // For a step of the whole text: the text not in effect, the load it replaced and its own.
        PreparedText wholeText{};
        std::size_t loadBefore = 0;
        std::size_t load = 0;
    };

    void Record(Step step);
    void ForgetOldestLoads();
    void Assign(PreparedText text) noexcept;
    // Assign, told to the listener as a reset.
    void Reset(PreparedText text);
    // Puts `other` in as the whole text, and the text it replaces into `other`.
    void SwapWhole(PreparedText &other);
    void Apply(std::size_t position, std::size_t count, std::string_view bytes);
    void RemoveBytes(std::size_t position, std::size_t count);
    void InsertBytes(std::size_t position, std::string_view bytes);

    // Mutable for View(), which moves the gap but changes no byte.
    mutable SplitVector<char> bytes_;
    LineStarts lines_;
    std::size_t nonBlankBytes_ = 0;

    std::vector<Step> history_;
    std::size_t done_ = 0; // steps of history_ in effect; the rest can be redone
    std::size_t loadHistoryBudget_ = std::size_t{128} << 20; // two texts as large as a pane takes
    std::size_t loads_ = 0;
    std::size_t loadInEffect_ = 0;
    int openGroups_ = 0;
    bool groupStarted_ = false;
    bool historyKept_ = true;
    Listener *listener_ = nullptr;
};

} // namespace tarvil
