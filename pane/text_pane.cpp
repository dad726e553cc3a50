#include "text_pane.h"

#include "pane_text.h"
#include "text_pane_accessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace tarvil {

namespace {

// QPlainTextEdit's document margin, kept so the text sits where it did.
constexpr int kMargin = 4;
constexpr int kCaretWidth = 1;
constexpr int kHorizontalStep = 20;
constexpr int kAutoScrollMilliseconds = 50;
// Below this size a deletion measures the lines again, so the horizontal
// range shrinks with the widest line; above it the range only grows.
constexpr std::size_t kRemeasureLimit = 256 * 1024;
// The text an input method sees on each side of the caret.
constexpr std::size_t kSurroundingBytes = 512;

std::string BytesToInsert(QStringView text)
{
    return BytesFromPaneText(RepresentableText(text));
}

// Text to drop in: plain text, not a list of files, which QMimeData would
// also give as text.
bool IsDroppableText(const QMimeData *data)
{
    return data->hasFormat(QStringLiteral("text/plain"));
}

std::size_t CountLineFeeds(std::string_view bytes)
{
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

Fixed PixelsToFixed(qreal pixels)
{
    return static_cast<Fixed>(std::llround(pixels * kFixedOne));
}

struct MoveKey {
    QKeySequence::StandardKey key;
    int move; // TextPane::Move
    bool select;
};

} // namespace

// Keeps the line geometry, the horizontal range and assistive technology
// up to date with every change of the text, whether an edit, an undo or a redo.
class TextPane::Edits final : public TextBuffer::Listener {
public:
    explicit Edits(TextPane &pane) : pane_(pane) {}
    Edits(const Edits &) = delete;
    Edits &operator=(const Edits &) = delete;
    virtual ~Edits() = default;

    void TextReplacing(std::size_t position, std::size_t count, std::string_view bytes) override
    {
        pane_.geometry_.TextReplacing(position, count, bytes);
        if (QAccessible::isActive() && count != 0)
            removed_ = pane_.TextRange(static_cast<qsizetype>(position), static_cast<qsizetype>(position + count));
    }

    void TextReplaced(std::size_t position, std::size_t count, std::string_view bytes) override
    {
        pane_.geometry_.TextReplaced(position, count, bytes);
        TextBuffer &text = pane_.text_;
        if (count != 0 && text.Length() <= kRemeasureLimit) {
            pane_.widest_ = pane_.geometry_.MeasureAll();
        } else {
            const std::size_t firstLine = text.LineOf(position);
            const std::size_t lastLine = firstLine + CountLineFeeds(bytes);
            for (std::size_t line = firstLine; line <= lastLine; ++line)
                pane_.NoteWidth(pane_.geometry_.Width(line));
        }
        if (!QAccessible::isActive())
            return;
        const auto at = static_cast<int>(position);
        if (count != 0) {
            QAccessibleTextRemoveEvent removal(&pane_, at, removed_);
            QAccessible::updateAccessibility(&removal);
            removed_.clear();
        }
        if (!bytes.empty()) {
            QAccessibleTextInsertEvent insertion(&pane_, at, TextFromWindows1251(bytes));
            QAccessible::updateAccessibility(&insertion);
        }
    }

private:
    TextPane &pane_;
    QString removed_;
};

TextPane::TextPane(QWidget *parent)
    : QAbstractScrollArea(parent)
    , glyphs_(std::make_unique<ByteGlyphs>(font()))
    , geometry_(text_, *glyphs_)
    , edits_(std::make_unique<Edits>(*this))
{
    text_.SetListener(edits_.get());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QAccessible::installFactory(TextPaneAccessible::Create);
    UpdateScrollBars();
}

TextPane::~TextPane()
{
    text_.SetListener(nullptr);
}

void TextPane::SetBytes(std::string bytes)
{
    text_.SetText(bytes);
    std::string().swap(bytes);
    widest_ = geometry_.MeasureAll();
    caret_ = anchor_ = 0;
    hasDesiredX_ = false;
    typingMerges_ = false;
    preedit_.clear();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        // Assistive technology asks for what it wants to read; sending the
        // whole text with the event could cost as much as the load.
        QAccessibleTextUpdateEvent update(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&update);
    }
    emit textChanged();
    emit cursorPositionChanged();
}

void TextPane::setReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.readOnly = true;
        changed.editable = true;
        QAccessibleStateChangeEvent change(this, changed);
        QAccessible::updateAccessibility(&change);
    }
}

// ---- Places

std::size_t TextPane::FitPosition(qsizetype position) const
{
    const auto at = static_cast<std::size_t>(std::clamp<qsizetype>(position, 0, ByteLength()));
    // Never between the CR and the LF of a line break.
    const std::size_t line = text_.LineOf(at);
    return std::min(at, text_.LineEnd(line));
}

void TextPane::SetSelection(qsizetype anchor, qsizetype caret)
{
    SetCaret(FitPosition(anchor), FitPosition(caret));
    EnsureCaretVisible();
}

std::size_t TextPane::Left(std::size_t position) const
{
    if (position == 0)
        return 0;
    const std::size_t line = text_.LineOf(position);
    if (position == text_.LineStart(line))
        return text_.LineEnd(line - 1);
    return position - 1;
}

std::size_t TextPane::Right(std::size_t position) const
{
    const std::size_t line = text_.LineOf(position);
    if (position >= text_.LineEnd(line))
        return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : position;
    return position + 1;
}

ByteGlyphs::CharacterKind TextPane::KindAt(std::size_t position) const
{
    return glyphs_->KindOf(static_cast<unsigned char>(text_.At(position)));
}

// To the start of the next word, as QTextCursor::NextWord: past the rest of
// this word and the blanks after it, or to the next line from a line's end.
std::size_t TextPane::WordRight(std::size_t position) const
{
    const std::size_t end = text_.LineEnd(text_.LineOf(position));
    if (position >= end)
        return Right(position);
    using Kind = ByteGlyphs::CharacterKind;
    const Kind kind = KindAt(position);
    if (kind != Kind::Blank) {
        while (position < end && KindAt(position) == kind)
            ++position;
    }
    while (position < end && KindAt(position) == Kind::Blank)
        ++position;
    return position;
}

std::size_t TextPane::WordLeft(std::size_t position) const
{
    const std::size_t start = text_.LineStart(text_.LineOf(position));
    if (position <= start)
        return Left(position);
    using Kind = ByteGlyphs::CharacterKind;
    while (position > start && KindAt(position - 1) == Kind::Blank)
        --position;
    if (position > start) {
        const Kind kind = KindAt(position - 1);
        while (position > start && KindAt(position - 1) == kind)
            --position;
    }
    return position;
}

std::size_t TextPane::VerticallyMoved(std::size_t position, std::ptrdiff_t lines)
{
    const std::size_t line = text_.LineOf(position);
    if (!hasDesiredX_) {
        desiredX_ = geometry_.XOf(line, position);
        hasDesiredX_ = true;
    }
    const auto last = static_cast<std::ptrdiff_t>(text_.LineCount()) - 1;
    const std::ptrdiff_t target = static_cast<std::ptrdiff_t>(line) + lines;
    if (target < 0)
        return 0;
    if (target > last)
        return text_.Length();
    return geometry_.PositionAt(static_cast<std::size_t>(target), desiredX_);
}

std::size_t TextPane::Moved(std::size_t position, Move move)
{
    switch (move) {
    case Move::Left: return Left(position);
    case Move::Right: return Right(position);
    case Move::WordLeft: return WordLeft(position);
    case Move::WordRight: return WordRight(position);
    case Move::LineStart: return text_.LineStart(text_.LineOf(position));
    case Move::LineEnd: return text_.LineEnd(text_.LineOf(position));
    case Move::TextStart: return 0;
    case Move::TextEnd: return text_.Length();
    case Move::Up: return VerticallyMoved(position, -1);
    case Move::Down: return VerticallyMoved(position, 1);
    case Move::PageUp: return VerticallyMoved(position, -FullyVisibleLines());
    case Move::PageDown: return VerticallyMoved(position, FullyVisibleLines());
    }
    return position;
}

void TextPane::SelectWordAt(std::size_t position)
{
    const std::size_t line = text_.LineOf(position);
    const std::size_t start = text_.LineStart(line);
    const std::size_t end = text_.LineEnd(line);
    if (start == end)
        return SetCaret(position, position);
    const std::size_t inside = position < end ? position : position - 1;
    const ByteGlyphs::CharacterKind kind = KindAt(inside);
    std::size_t from = inside;
    std::size_t to = inside + 1;
    while (from > start && KindAt(from - 1) == kind)
        --from;
    while (to < end && KindAt(to) == kind)
        ++to;
    SetCaret(from, to);
}

void TextPane::MoveCaret(std::size_t position, bool select)
{
    SetCaret(select ? anchor_ : position, position, true);
    EnsureCaretVisible();
}

void TextPane::SetCaret(std::size_t anchor, std::size_t caret, bool keepDesiredX)
{
    if (!keepDesiredX)
        hasDesiredX_ = false;
    typingMerges_ = false;
    // An empty selection is no selection, wherever the caret is.
    const bool hadSelection = anchor_ != caret_;
    const bool hasSelection = anchor != caret;
    const bool selectionChange =
        hadSelection != hasSelection || (hasSelection && (anchor != anchor_ || caret != caret_));
    const bool caretChange = caret != caret_;
    if (HasSelection() || anchor != caret)
        viewport()->update();
    else
        UpdateCaret();
    anchor_ = anchor;
    caret_ = caret;
    RestartBlinking();
    if (caretChange) {
        NotifyAccessibleCaret();
        emit cursorPositionChanged();
    }
    if (selectionChange) {
        NotifyAccessibleSelection();
        emit selectionChanged();
    }
}

// ---- Edits

void TextPane::Replace(std::size_t from, std::size_t to, std::string_view bytes, EditKind kind)
{
    if (readOnly_ || (from == to && bytes.empty()))
        return;
    const bool merge = kind == EditKind::Typing && typingMerges_ && from == to && from == caret_;
    text_.BeginGroup(merge);
    text_.Replace(from, to - from, bytes);
    text_.EndGroup();
    const std::size_t caret = from + bytes.size();
    FinishEdit(caret, caret);
    typingMerges_ = kind == EditKind::Typing;
}

// After the text changed: the caret and selection, the view, and one signal.
void TextPane::FinishEdit(std::size_t anchor, std::size_t caret)
{
    viewport()->update();
    SetCaret(anchor, caret);
    UpdateScrollBars();
    EnsureCaretVisible();
    emit textChanged();
}

void TextPane::ReplaceText(qsizetype from, qsizetype to, QStringView text)
{
    const std::size_t start = FitPosition(std::min(from, to));
    const std::size_t end = FitPosition(std::max(from, to));
    Replace(start, end, BytesToInsert(text));
}

void TextPane::InsertTyped(QStringView text)
{
    Replace(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd()), BytesToInsert(text),
            EditKind::Typing);
}

void TextPane::InsertFromMimeData(const QMimeData *source)
{
    if (readOnly_ || source == nullptr || !source->hasText())
        return;
    Replace(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd()),
            BytesToInsert(source->text()));
}

void TextPane::DeleteSelection()
{
    Replace(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd()), {});
}

void TextPane::EraseRange(std::size_t from, std::size_t to)
{
    if (HasSelection())
        DeleteSelection();
    else
        Replace(std::min(from, to), std::max(from, to), {});
}

void TextPane::clear()
{
    SetBytes({});
}

void TextPane::selectAll()
{
    SetCaret(0, text_.Length());
    SetPrimarySelection();
}

void TextPane::undo()
{
    if (readOnly_ || !text_.CanUndo())
        return;
    AfterUndoOrRedo(text_.Undo());
}

void TextPane::redo()
{
    if (readOnly_ || !text_.CanRedo())
        return;
    AfterUndoOrRedo(text_.Redo());
}

void TextPane::AfterUndoOrRedo(std::size_t caret)
{
    FinishEdit(caret, caret);
}

// ---- Clipboard

QString TextPane::SelectedText() const
{
    return PaneTextFromBytes(text_.Text(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd())));
}

QString TextPane::TextRange(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, ByteLength());
    to = std::clamp<qsizetype>(to, from, ByteLength());
    return TextFromWindows1251(text_.Text(static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
}

QMimeData *TextPane::SelectionMimeData() const
{
    auto *mime = new QMimeData;
    mime->setText(SelectedText());
    return mime;
}

void TextPane::copy()
{
    if (HasSelection())
        QGuiApplication::clipboard()->setMimeData(SelectionMimeData());
}

void TextPane::cut()
{
    if (readOnly_ || !HasSelection())
        return;
    copy();
    DeleteSelection();
}

void TextPane::paste()
{
    InsertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void TextPane::SetPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(SelectionMimeData(), QClipboard::Selection);
}

// ---- Keys

bool TextPane::HandleMoveKey(QKeyEvent *event)
{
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
    std::size_t target = Moved(caret_, move);
    // An arrow without Shift leaves a selection at its edge, as QTextCursor does.
    if (!found->select && HasSelection() && (move == Move::Left || move == Move::Right))
        target = static_cast<std::size_t>(move == Move::Left ? SelectionStart() : SelectionEnd());
    if (move == Move::PageUp || move == Move::PageDown) {
        const int page = FullyVisibleLines();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (move == Move::PageUp ? -page : page));
    }
    // Moves up and down keep to the x where they started.
    const bool vertical = move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    MoveCaret(target, found->select);
    if (!vertical)
        hasDesiredX_ = false;
    if (found->select)
        SetPrimarySelection();
    return true;
}

bool TextPane::HandleEditKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (readOnly_)
        return false;
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        InsertTyped(u"\n");
        typingMerges_ = false;
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        EraseRange(WordLeft(caret_), caret_);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        EraseRange(caret_, WordRight(caret_));
    } else if (event->matches(QKeySequence::Delete)) {
        EraseRange(caret_, Right(caret_));
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        EraseRange(Left(caret_), caret_);
    } else {
        return false;
    }
    return true;
}

bool TextPane::IsTypedText(const QKeyEvent *event) const
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const QChar first = text.front();
    return first.isPrint() || first.isSurrogate() || first.category() == QChar::Other_Format ||
           first.category() == QChar::Other_PrivateUse;
}

// The keys the pane acts on, claimed before any shortcut of the window can take them.
bool TextPane::IsPaneKey(QKeyEvent *event) const
{
    if (event->matches(QKeySequence::SelectAll))
        return false;
    static constexpr QKeySequence::StandardKey kEditKeys[] = {
        QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator};
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    if (!readOnly_ && (std::any_of(std::begin(kEditKeys), std::end(kEditKeys), matches) ||
                       event->key() == Qt::Key_Backspace || IsTypedText(event)))
        return true;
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
    const std::string commit = BytesToInsert(event->commitString());
    if (!commit.empty() || event->replacementLength() != 0) {
        std::size_t from = static_cast<std::size_t>(SelectionStart());
        std::size_t to = static_cast<std::size_t>(SelectionEnd());
        if (event->replacementLength() != 0 || event->replacementStart() != 0) {
            from = FitPosition(static_cast<qsizetype>(caret_) + event->replacementStart());
            to = FitPosition(static_cast<qsizetype>(from) + event->replacementLength());
        }
        Replace(from, to, commit, EditKind::Typing);
    }
    const QString preedit = RepresentableText(event->preeditString());
    if (preedit != preedit_) {
        if (!preedit.isEmpty() && HasSelection())
            DeleteSelection();
        preedit_ = preedit;
        viewport()->update();
    }
    event->accept();
}

QVariant TextPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<TextPane *>(this);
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
        return QRectF(self->cursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
        const QPointF at = self->PositionPoint(AnchorPosition());
        return QRectF(at + viewport()->pos(), QSizeF(kCaretWidth, LineHeight()));
    }
    case Qt::ImSurroundingText:
        return TextRange(static_cast<qsizetype>(from), static_cast<qsizetype>(to));
    case Qt::ImCursorPosition:
        return static_cast<qsizetype>(caret_ - from);
    case Qt::ImAnchorPosition:
        return std::clamp<qsizetype>(AnchorPosition() - static_cast<qsizetype>(from), 0, static_cast<qsizetype>(to - from));
    case Qt::ImAbsolutePosition:
        return CursorPosition();
    case Qt::ImTextBeforeCursor:
        return TextRange(static_cast<qsizetype>(from), CursorPosition());
    case Qt::ImTextAfterCursor:
        return TextRange(CursorPosition(), static_cast<qsizetype>(to));
    case Qt::ImCurrentSelection:
        return TextRange(std::max(SelectionStart(), static_cast<qsizetype>(from)),
                         std::min(SelectionEnd(), static_cast<qsizetype>(to)));
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse

QPointF TextPane::PositionPoint(qsizetype position)
{
    const std::size_t at = FitPosition(position);
    const std::size_t line = text_.LineOf(at);
    const qreal x = static_cast<qreal>(ContentLeft() + geometry_.XOf(line, at)) / kFixedOne;
    return {x, static_cast<qreal>(LineTop(line))};
}

qsizetype TextPane::PositionAt(QPointF point)
{
    const qsizetype row = static_cast<qsizetype>(std::floor((point.y() - kMargin) / LineHeight()));
    const qsizetype line = std::clamp<qsizetype>(FirstVisibleLine() + row, 0, static_cast<qsizetype>(text_.LineCount()) - 1);
    const Fixed x = PixelsToFixed(point.x()) - ContentLeft();
    return static_cast<qsizetype>(geometry_.PositionAt(static_cast<std::size_t>(line), x));
}

QRect TextPane::cursorRect()
{
    const QPointF at = PositionPoint(CursorPosition());
    const int preeditWidth = preedit_.isEmpty() ? 0 : QFontMetrics(glyphs_->Font()).horizontalAdvance(preedit_);
    return {static_cast<int>(std::floor(at.x())) + preeditWidth, static_cast<int>(at.y()), kCaretWidth, LineHeight()};
}

void TextPane::mousePressEvent(QMouseEvent *event)
{
    const auto at = static_cast<std::size_t>(PositionAt(event->position()));
    if (event->button() == Qt::LeftButton) {
        lastMousePoint_ = event->position().toPoint();
        const bool inSelection = HasSelection() && at >= static_cast<std::size_t>(SelectionStart()) &&
                                 at < static_cast<std::size_t>(SelectionEnd());
        if (event->modifiers() & Qt::ShiftModifier) {
            SetCaret(anchor_, at);
            mouseSelecting_ = true;
        } else if (inSelection) {
            dragPending_ = true;
            pressPoint_ = event->position().toPoint();
        } else {
            SetCaret(at, at);
            mouseSelecting_ = true;
        }
        EnsureCaretVisible();
        event->accept();
    } else if (event->button() == Qt::MiddleButton && !readOnly_ && QGuiApplication::clipboard()->supportsSelection()) {
        SetCaret(at, at);
        InsertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
        event->accept();
    } else {
        event->ignore();
    }
}

void TextPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (dragPending_) {
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragPending_ = false;
            StartDrag();
        }
        return;
    }
    if (!mouseSelecting_)
        return;
    lastMousePoint_ = point;
    if (viewport()->rect().contains(point))
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start(kAutoScrollMilliseconds, this);
    SetCaret(anchor_, static_cast<std::size_t>(PositionAt(event->position())));
    EnsureCaretVisible();
}

void TextPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    autoScrollTimer_.stop();
    if (dragPending_) {
        dragPending_ = false;
        const auto at = static_cast<std::size_t>(PositionAt(event->position()));
        SetCaret(at, at);
    }
    if (mouseSelecting_)
        SetPrimarySelection();
    mouseSelecting_ = false;
}

void TextPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    SelectWordAt(static_cast<std::size_t>(PositionAt(event->position())));
    mouseSelecting_ = false;
    SetPrimarySelection();
}

// Selecting by dragging past the viewport's edge scrolls toward the mouse.
void TextPane::AutoScroll()
{
    const QRect area = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    if (lastMousePoint_.y() < area.top())
        vertical->setValue(vertical->value() - 1);
    else if (lastMousePoint_.y() > area.bottom())
        vertical->setValue(vertical->value() + 1);
    if (lastMousePoint_.x() < area.left())
        horizontal->setValue(horizontal->value() - kHorizontalStep);
    else if (lastMousePoint_.x() > area.right())
        horizontal->setValue(horizontal->value() + kHorizontalStep);
    const QPoint inside(std::clamp(lastMousePoint_.x(), area.left(), area.right()),
                        std::clamp(lastMousePoint_.y(), area.top(), area.bottom()));
    SetCaret(anchor_, static_cast<std::size_t>(PositionAt(inside)));
}

void TextPane::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu *TextPane::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [this, menu](const char *name, const char *caption, QKeySequence::StandardKey key, bool enabled,
                                  void (TextPane::*slot)()) {
        QString text = QCoreApplication::translate("QWidgetTextControl", caption);
        const QKeySequence shortcut(key);
        if (!shortcut.isEmpty())
            text += u'\t' + shortcut.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool editable = !readOnly_;
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    add("edit-undo", "&Undo", QKeySequence::Undo, editable && text_.CanUndo(), &TextPane::undo);
    add("edit-redo", "&Redo", QKeySequence::Redo, editable && text_.CanRedo(), &TextPane::redo);
    menu->addSeparator();
    add("edit-cut", "Cu&t", QKeySequence::Cut, editable && HasSelection(), &TextPane::cut);
    add("edit-copy", "&Copy", QKeySequence::Copy, HasSelection(), &TextPane::copy);
    add("edit-paste", "&Paste", QKeySequence::Paste, editable && clipboard && clipboard->hasText(), &TextPane::paste);
    add("edit-delete", "Delete", QKeySequence::UnknownKey, editable && HasSelection(), &TextPane::DeleteSelection);
    menu->addSeparator();
    add("select-all", "Select All", QKeySequence::SelectAll, text_.Length() != 0, &TextPane::selectAll);
    return menu;
}

// ---- Drag and drop

void TextPane::StartDrag()
{
    auto *drag = new QDrag(this);
    drag->setMimeData(SelectionMimeData());
    const Qt::DropActions actions = readOnly_ ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    const Qt::DropAction action = drag->exec(actions, Qt::MoveAction);
    // A move within the pane was made by the drop itself.
    if (action == Qt::MoveAction && drag->target() != viewport())
        DeleteSelection();
}

void TextPane::dragEnterEvent(QDragEnterEvent *event)
{
    if (readOnly_ || !IsDroppableText(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TextPane::dragMoveEvent(QDragMoveEvent *event)
{
    if (readOnly_ || !IsDroppableText(event->mimeData())) {
        event->ignore();
        return;
    }
    dropCaret_ = PositionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TextPane::dragLeaveEvent(QDragLeaveEvent *)
{
    dropCaret_ = -1;
    viewport()->update();
}

void TextPane::dropEvent(QDropEvent *event)
{
    dropCaret_ = -1;
    viewport()->update();
    if (readOnly_ || !IsDroppableText(event->mimeData())) {
        event->ignore();
        return;
    }
    auto at = static_cast<std::size_t>(PositionAt(event->position()));
    const bool fromHere = event->source() == this;
    if (fromHere && at >= static_cast<std::size_t>(SelectionStart()) && at <= static_cast<std::size_t>(SelectionEnd())) {
        event->ignore();
        return;
    }
    const std::string bytes = BytesToInsert(event->mimeData()->text());
    // A move within the pane is one step to undo and one change.
    text_.BeginGroup();
    if (fromHere && event->dropAction() == Qt::MoveAction) {
        const auto start = static_cast<std::size_t>(SelectionStart());
        const auto end = static_cast<std::size_t>(SelectionEnd());
        if (at > end)
            at -= end - start;
        text_.Erase(start, end - start);
    }
    text_.Insert(at, bytes);
    text_.EndGroup();
    FinishEdit(at, at + bytes.size());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

// ---- View

int TextPane::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TextPane::FullyVisibleLines() const
{
    return std::max(1, (viewport()->height() - kMargin) / LineHeight());
}

int TextPane::LineTop(std::size_t line) const
{
    return kMargin + (static_cast<int>(line) - FirstVisibleLine()) * LineHeight();
}

// Where x = 0 of every line sits in the viewport, in 64ths of a pixel.
Fixed TextPane::ContentLeft() const
{
    return static_cast<Fixed>(kMargin - horizontalScrollBar()->value()) * kFixedOne;
}

void TextPane::NoteWidth(Fixed width)
{
    widest_ = std::max(widest_, width);
}

void TextPane::UpdateScrollBars()
{
    const int lines = static_cast<int>(std::min<std::size_t>(text_.LineCount(), INT_MAX));
    const int page = FullyVisibleLines();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, lines - page));
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    const Fixed contentWidth = widest_ + (2 * kMargin + kCaretWidth) * kFixedOne;
    const auto width = static_cast<int>(std::min<Fixed>((contentWidth + kFixedOne - 1) / kFixedOne, INT_MAX));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(kHorizontalStep);
}

void TextPane::EnsureCaretVisible()
{
    const auto line = static_cast<int>(text_.LineOf(caret_));
    QScrollBar *vertical = verticalScrollBar();
    const int page = FullyVisibleLines();
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + page)
        vertical->setValue(line - page + 1);
    const QRect caret = cursorRect();
    const int width = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    if (caret.left() < 0)
        horizontal->setValue(horizontal->value() + caret.left() - width / 4);
    else if (caret.right() >= width)
        horizontal->setValue(horizontal->value() + caret.right() - width + width / 4);
}

void TextPane::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TextPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TextPane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        glyphs_ = std::make_unique<ByteGlyphs>(font());
        geometry_.SetGlyphs(*glyphs_);
        widest_ = geometry_.MeasureAll();
        UpdateScrollBars();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

void TextPane::RestartBlinking()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blinkTimer_.start(flash / 2, this);
    else
        blinkTimer_.stop();
}

void TextPane::UpdateCaret()
{
    viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
}

void TextPane::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    RestartBlinking();
    UpdateCaret();
}

void TextPane::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    UpdateCaret();
}

void TextPane::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        UpdateCaret();
    } else if (event->timerId() == autoScrollTimer_.timerId()) {
        AutoScroll();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// ---- Painting

void TextPane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    const int height = viewport()->height();
    const int right = viewport()->width();
    for (auto line = static_cast<std::size_t>(FirstVisibleLine()); line < text_.LineCount(); ++line) {
        const int top = LineTop(line);
        if (top >= height || top > event->rect().bottom())
            break;
        if (top + LineHeight() > event->rect().top())
            DrawLine(painter, line, top, right);
    }
    if (!preedit_.isEmpty())
        DrawPreedit(painter);
    if (hasFocus() && caretShown_)
        painter.fillRect(cursorRect(), palette().brush(QPalette::Text));
    if (dropCaret_ >= 0) {
        const QPointF at = PositionPoint(dropCaret_);
        painter.fillRect(QRectF(at, QSizeF(kCaretWidth, LineHeight())), palette().brush(QPalette::Text));
    }
}

// Draws the part of a line that is in view: glyph runs placed by the same
// advances that place the caret and answer clicks.
void TextPane::DrawLine(QPainter &painter, std::size_t line, int top, int right)
{
    const ByteGlyphs &glyphs = *glyphs_;
    const Fixed origin = ContentLeft();
    const std::size_t end = text_.LineEnd(line);
    auto [position, x] = geometry_.Locate(line, std::max<Fixed>(0, -origin));
    const Fixed rightX = static_cast<Fixed>(right) * kFixedOne - origin;
    const auto selectionStart = static_cast<std::size_t>(SelectionStart());
    const auto selectionEnd = static_cast<std::size_t>(SelectionEnd());
    const qreal baseline = top + glyphs.Ascent();

    struct Run {
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    const std::size_t fontCount = glyphs.RawFonts().size();
    std::vector<Run> runs(2 * fontCount); // plain, then selected, for each font
    Fixed selectedFrom = -1;
    Fixed selectedTo = -1;
    while (position < end && x <= rightX) {
        const std::string_view piece = text_.RunAt(position);
        const std::size_t count = std::min(piece.size(), end - position);
        std::size_t i = 0;
        for (; i < count && x <= rightX; ++i) {
            const auto byte = static_cast<unsigned char>(piece[i]);
            const Fixed next = glyphs.After(x, byte);
            const bool selected = position + i >= selectionStart && position + i < selectionEnd;
            if (selected) {
                if (selectedFrom < 0)
                    selectedFrom = x;
                selectedTo = next;
            }
            const int font = glyphs.FontOf(byte);
            if (font != ByteGlyphs::kNoFont) {
                Run &run = runs[static_cast<std::size_t>(font) + (selected ? fontCount : 0)];
                run.indexes.append(glyphs.GlyphOf(byte));
                run.positions.append(QPointF(static_cast<qreal>(origin + x) / kFixedOne, baseline));
            }
            x = next;
        }
        position += i;
        if (i < count)
            break;
    }
    // A selected line break shows as a space's width after the line.
    if (position == end && selectionStart <= end && selectionEnd > end && line + 1 < text_.LineCount()) {
        if (selectedFrom < 0)
            selectedFrom = x;
        selectedTo = x + glyphs.Advance(' ');
    }
    if (selectedFrom >= 0) {
        const qreal left = static_cast<qreal>(origin + selectedFrom) / kFixedOne;
        const qreal width = static_cast<qreal>(selectedTo - selectedFrom) / kFixedOne;
        painter.fillRect(QRectF(left, top, width, LineHeight()), palette().brush(QPalette::Highlight));
    }
    for (std::size_t index = 0; index < runs.size(); ++index) {
        Run &run = runs[index];
        if (run.indexes.isEmpty())
            continue;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(glyphs.RawFonts()[index % fontCount]);
        glyphRun.setGlyphIndexes(run.indexes);
        glyphRun.setPositions(run.positions);
        painter.setPen(palette().color(index < fontCount ? QPalette::Text : QPalette::HighlightedText));
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
}

void TextPane::DrawPreedit(QPainter &painter)
{
    const QPointF at = PositionPoint(CursorPosition());
    QFont font = glyphs_->Font();
    font.setUnderline(true);
    const QFontMetricsF metrics(font);
    const QRectF box(at, QSizeF(metrics.horizontalAdvance(preedit_), LineHeight()));
    painter.fillRect(box, palette().brush(QPalette::Base));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(at.x(), at.y() + glyphs_->Ascent()), preedit_);
}

// ---- Accessibility

void TextPane::NotifyAccessibleCaret()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(this, static_cast<int>(caret_));
    QAccessible::updateAccessibility(&event);
}

void TextPane::NotifyAccessibleSelection()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextSelectionEvent event(this, static_cast<int>(SelectionStart()), static_cast<int>(SelectionEnd()));
    event.setCursorPosition(static_cast<int>(caret_));
    QAccessible::updateAccessibility(&event);
}

} // namespace tarvil
