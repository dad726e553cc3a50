/*
 * Turns key events and input method events into caret moves and edits. A key arrives first as a
 * shortcut override, which event() accepts if IsPaneKey claims it, and then as a press, which
 * keyPressEvent tries as a move, as an edit command and last as typed text. What none of them
 * takes is ignored and goes on to the parent widget. An input method's committed text goes into
 * the buffer, while its unfinished text waits in preedit_, outside the buffer. inputMethodQuery
 * describes the surroundings of the caret, with offsets counted from the start of a short stretch
 * of its line.
 */
#include "text_pane.h"

#include "pane_text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

// The pane's keys and input methods.

namespace tarvil {

namespace {

// The text an input method sees on each side of the caret.
constexpr std::size_t kSurroundingBytes = 512;

// A row of HandleMoveKey's table. The move is an int because Move is private to TextPane and
// cannot be named here.
struct MoveKey {
    QKeySequence::StandardKey key;
    int move; // TextPane::Move
    bool select;
};

// Ctrl+Y redoes as well, as it does where most of our users come from; Qt's
// own Redo on Linux desktops is Ctrl+Shift+Z alone.
bool IsRedoKey(const QKeyEvent *event)
{
    // The comparison wants Ctrl and no other modifier. HandleEditKey and IsPaneKey both ask here,
    // so the key that redoes is also the key that is claimed.
    return event->matches(QKeySequence::Redo) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

} // namespace

// ---- Keys

bool TextPane::HandleMoveKey(QKeyEvent *event)
{
    // The first row that matches decides. Keys for a line and for a block lead to the same moves,
    // and which keys these are depends on the platform's bindings.
    static constexpr MoveKey kMoves[] = {
        {QKeySequence::MoveToNextChar, static_cast<int>(Move::Right), false},
        {QKeySequence::MoveToPreviousChar, static_cast<int>(Move::Left), false},
        {QKeySequence::SelectNextChar, static_cast<int>(Move::Right), true},
        {QKeySequence::SelectPreviousChar, static_cast<int>(Move::Left), true},
        {QKeySequence::MoveToNextWord, static_cast<int>(Move::WordRight), false},
        {QKeySequence::MoveToPreviousWord, static_cast<int>(Move::WordLeft), false},
        {QKeySequence::SelectNextWord, static_cast<int>(Move::WordRight), true},
        {QKeySequence::SelectPreviousWord, static_cast<int>(Move::WordLeft), true},
        {QKeySequence::MoveToStartOfLine, static_cast<int>(Move::LineStart), false},
        {QKeySequence::MoveToEndOfLine, static_cast<int>(Move::LineEnd), false},
        {QKeySequence::MoveToStartOfBlock, static_cast<int>(Move::LineStart), false},
        {QKeySequence::MoveToEndOfBlock, static_cast<int>(Move::LineEnd), false},
        {QKeySequence::SelectStartOfLine, static_cast<int>(Move::LineStart), true},
        {QKeySequence::SelectEndOfLine, static_cast<int>(Move::LineEnd), true},
        {QKeySequence::SelectStartOfBlock, static_cast<int>(Move::LineStart), true},
        {QKeySequence::SelectEndOfBlock, static_cast<int>(Move::LineEnd), true},
        {QKeySequence::MoveToStartOfDocument, static_cast<int>(Move::TextStart), false},
        {QKeySequence::MoveToEndOfDocument, static_cast<int>(Move::TextEnd), false},
        {QKeySequence::SelectStartOfDocument, static_cast<int>(Move::TextStart), true},
        {QKeySequence::SelectEndOfDocument, static_cast<int>(Move::TextEnd), true},
        {QKeySequence::MoveToNextLine, static_cast<int>(Move::Down), false},
        {QKeySequence::MoveToPreviousLine, static_cast<int>(Move::Up), false},
        {QKeySequence::SelectNextLine, static_cast<int>(Move::Down), true},
        {QKeySequence::SelectPreviousLine, static_cast<int>(Move::Up), true},
        {QKeySequence::MoveToNextPage, static_cast<int>(Move::PageDown), false},
        {QKeySequence::MoveToPreviousPage, static_cast<int>(Move::PageUp), false},
        {QKeySequence::SelectNextPage, static_cast<int>(Move::PageDown), true},
        {QKeySequence::SelectPreviousPage, static_cast<int>(Move::PageUp), true},
    };
    const auto found = std::find_if(std::begin(kMoves), std::end(kMoves),
                                    [event](const MoveKey &move) { return event->matches(move.key); });
    if (found == std::end(kMoves))
        return false;
    const auto move = static_cast<Move>(found->move);
    // With bytes 4 to 9 selected, the caret at 9 and plain letters around it, Left gives 8 here;
    // the selection's edge then replaces it with 4.
    std::size_t target = Moved(caret_, move);
    // An arrow without Shift leaves a selection at its edge, as QTextCursor does.
    if (!found->select && HasSelection() && (move == Move::Left || move == Move::Right))
        target = static_cast<std::size_t>(move == Move::Left ? SelectionStart() : SelectionEnd());
    if (move == Move::PageUp || move == Move::PageDown) {
        // The view is scrolled by a page besides moving the caret, which would otherwise drift
        // towards the edge of the view. The scroll bar keeps its value in range, so near the ends
        // of the text the view moves less.
        const int page = FullyVisibleLines();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (move == Move::PageUp ? -page : page));
    }
    // Moves up and down keep to the x where they started.
    const bool vertical = move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    MoveCaret(target, found->select);
    // Any other move drops the kept x, so the next Up or Down starts from where the caret is then.
    if (!vertical)
        hasDesiredX_ = false;
    // A selection made with keys is offered as the primary selection too; a move without selecting
    // does not touch the offer here.
    if (found->select)
        SetPrimarySelection();
    // Taken even if the caret had nowhere to go, so Left at the start of the text does not pass to
    // the window.
    return true;
}

bool TextPane::HandleEditKey(QKeyEvent *event)
{
    // Copying changes no text, so it comes before the read-only test; the commands after that test
    // all edit.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (readOnly_)
        return false;
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (IsRedoKey(event)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        InsertTyped(u"\n");
        // Set after the insertion, so that what is typed on the new line starts an undo step of
        // its own.
        lastEdit_ = EditKind::Other;
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        // Erasing back ends at the caret and erasing forward starts at it. The kind passed along
        // lets a run of presses in one direction join into one undo step.
        EraseRange(Caret().WordLeft(caret_), caret_, EditKind::ErasingBack);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        EraseRange(caret_, Caret().WordRight(caret_), EditKind::ErasingForward);
    } else if (event->matches(QKeySequence::Delete)) {
        // The end comes from Caret() and not from adding 1, which could leave half of a CR LF
        // behind.
        EraseRange(caret_, Caret().Right(caret_), EditKind::ErasingForward);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // Shift is let through, so Shift+Backspace erases like Backspace. With Ctrl, Alt or Meta
        // held this branch does not apply.
        EraseRange(Caret().Left(caret_), caret_, EditKind::ErasingBack);
    } else {
        return false;
    }
    // The key counts as used even when nothing changed, such as an undo with no history.
    return true;
}

bool TextPane::IsTypedText(const QKeyEvent *event) const
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    // The keypad and group switch bits say where a key is or which layout is on, not that it is a
    // command. Left in, they would spoil the exact comparisons with Ctrl below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // A key with Alt is the window's access key, never text (AltGr comes
    // without Alt on X).
    if (modifiers & Qt::AltModifier)
        return false;
    // Control characters such as Escape or Tab stop here. Surrogates, format and private use
    // characters are not printable to Qt but pass: the soft hyphen is in Windows-1251, and one
    // that is missing there gets refused with a signal instead of vanishing silently.
    const QChar first = text.front();
    return first.isPrint() || first.isSurrogate() || first.category() == QChar::Other_Format ||
           first.category() == QChar::Other_PrivateUse;
}

// The keys the pane acts on, claimed before any shortcut of the window can take them.
bool TextPane::IsPaneKey(QKeyEvent *event) const
{
    // Left unclaimed before the other tests, so the window's shortcut can take it.
    if (event->matches(QKeySequence::SelectAll))
        return false;
    // Claimed only while the text can be edited, as HandleEditKey acts on them only then. A
    // command added there needs a place here too, or a window shortcut on the same key wins.
    static constexpr QKeySequence::StandardKey kEditKeys[] = {
        QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator};
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    // Typed text is claimed as well, so a plain letter that is a shortcut of the window is typed
    // while the pane has the focus.
    if (!readOnly_ && (std::any_of(std::begin(kEditKeys), std::end(kEditKeys), matches) || IsRedoKey(event) ||
                       event->key() == Qt::Key_Backspace || IsTypedText(event)))
        return true;
    // These change no text, so a read-only pane claims them too.
    static constexpr QKeySequence::StandardKey kKeys[] = {
        QKeySequence::Copy, QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord, QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument, QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine, QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine,
        QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage, QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage};
    return std::any_of(std::begin(kKeys), std::end(kKeys), matches);
}

bool TextPane::event(QEvent *event)
{
    // Qt sends this event before it looks for a matching shortcut. Accepting it makes the key
    // arrive as an ordinary press instead of setting off the shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (IsPaneKey(key)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextPane::keyPressEvent(QKeyEvent *event)
{
    // The window selects the whole text by its own rule, which asks what the
    // key types in the active layout.
    if (event->matches(QKeySequence::SelectAll)) {
        event->ignore();
        return;
    }
    // Commands come before typed text, so a key's binding wins over the characters it carries. The
    // second call is made only when the first declines.
    if (HandleMoveKey(event) || HandleEditKey(event)) {
        event->accept();
        return;
    }
    if (!readOnly_ && IsTypedText(event)) {
        InsertTyped(event->text());
        event->accept();
        return;
    }
    event->ignore();
}

// ---- Input methods

void TextPane::inputMethodEvent(QInputMethodEvent *event)
{
    if (readOnly_) {
        event->ignore();
        return;
    }
    // A replacement length with an empty commit string is a plain deletion, so either one is
    // enough to edit.
    if (!event->commitString().isEmpty() || event->replacementLength() != 0) {
        // Without a replacement range the commit takes the place of the selection, or goes in at
        // the caret if there is none.
        std::size_t from = static_cast<std::size_t>(SelectionStart());
        std::size_t to = static_cast<std::size_t>(SelectionEnd());
        if (event->replacementLength() != 0 || event->replacementStart() != 0) {
            // The range counts from the caret and may start before it: caret 10, start -3 and
            // length 3 replace bytes 7 to 10. The sum is done in a signed type because the start
            // can be negative.
            from = Caret().Fit(static_cast<qsizetype>(caret_) + event->replacementStart());
            to = Caret().Fit(static_cast<qsizetype>(from) + event->replacementLength());
        }
        // The length being replaced is passed so that the capacity is judged on the text as it
        // would become. A refusal has already been signalled, and the text stays as it was.
        if (const std::optional<std::string> commit = AcceptedBytes(event->commitString(), to - from, true))
            Replace(from, to, *commit, EditKind::Typing);
    }
    // Handled after the commit, since an event may finish one piece of text and begin the next.
    const QString preedit = RepresentableText(event->preeditString());
    if (preedit != preedit_) {
        // Starting to compose over a selection removes it, as typing would. An empty preedit, sent
        // when composing ends, leaves the selection alone.
        if (!preedit.isEmpty() && HasSelection())
            DeleteSelection();
        preedit_ = preedit;
        viewport()->update();
    }
    event->accept();
}

QVariant TextPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const std::size_t line = text_.LineOf(caret_);
    // The text near the caret only, in its line: never the whole text.
    const std::size_t from = std::max(text_.LineStart(line), caret_ > kSurroundingBytes ? caret_ - kSurroundingBytes : 0);
    const std::size_t to = std::min(text_.LineEnd(line), caret_ + kSurroundingBytes);
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle:
        // The caret's rectangle is in viewport coordinates, while Qt expects those of the widget.
        return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
        const QPointF at = PositionPoint(AnchorPosition());
        return QRectF(at + viewport()->pos(), QSizeF(kCaretWidth, LineHeight()));
    }
    case Qt::ImSurroundingText:
        return TextRange(static_cast<qsizetype>(from), static_cast<qsizetype>(to));
    case Qt::ImCursorPosition:
        // Counted from the start of the surrounding text, not of the whole text: in the example
        // above, 200.
        return static_cast<qsizetype>(caret_ - from);
    case Qt::ImAnchorPosition:
        // The anchor may lie far outside the stretch and is then put at its nearer end: an anchor
        // at 1000 there gives 0.
        return std::clamp<qsizetype>(AnchorPosition() - static_cast<qsizetype>(from), 0, static_cast<qsizetype>(to - from));
    case Qt::ImAbsolutePosition:
        return CursorPosition();
    case Qt::ImTextBeforeCursor:
        // This and the text after the caret share the bounds of the surrounding text, so the two
        // joined are equal to it.
        return TextRange(static_cast<qsizetype>(from), CursorPosition());
    case Qt::ImTextAfterCursor:
        return TextRange(CursorPosition(), static_cast<qsizetype>(to));
    case Qt::ImCurrentSelection:
        // Cut to the same stretch, so a selection of the whole text is not converted for each
        // question. The caret is one end of the selection and lies in the stretch, which keeps the
        // start from passing the end.
        return TextRange(std::max(SelectionStart(), static_cast<qsizetype>(from)),
                         std::min(SelectionEnd(), static_cast<qsizetype>(to)));
    case Qt::ImMaximumTextLength:
        // An invalid value names no limit; the capacity is checked when text is committed.
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace tarvil
