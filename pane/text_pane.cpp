/*
 * Shows and edits byte text in a scrolling widget, with the caret, selection, scroll ranges and
 * assistive technology kept in step with a text buffer. Places are byte offsets into the buffer;
 * places across a line are fixed-point x values in 64ths of a pixel, and painting takes them from
 * the same geometry as the caret. An edit is turned into bytes and checked for room, goes through
 * Replace into the buffer, and ends in FinishEdit, which moves the caret, the ranges and the view
 * before it signals. Around a change the Edits listener first saves what the change would destroy,
 * then brings the line geometry and the widest width up to date, so the scroll bars must be
 * updated only after it has run.
 */
#include "text_pane.h"

#include "lazy_selection.h"
#include "line_breaks.h"
#include "pane_text.h"
#include "text_pane_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QMimeData>
#include <QScopeGuard>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tarvil {

namespace {

// Pixels that an arrow of the horizontal scroll bar moves, as in QPlainTextEdit.
constexpr int kHorizontalStep = 20;
// The largest horizontal scroll value in use, kept well inside an int.
constexpr Fixed kMaxScrollValue = 1 << 30;
// Below this size a deletion measures the lines again, so the horizontal
// range shrinks with the widest line; above it the range only grows.
constexpr std::size_t kRemeasureLimit = 256 * 1024;

} // namespace

// Keeps the line geometry, the horizontal range and assistive technology
// up to date with every change of the text, whether an edit, an undo or a redo.
class TextPane::Edits final : public TextBuffer::Listener {
public:
    explicit Edits(TextPane &pane) : pane_(pane) {}
    Edits(const Edits &) = delete;
    Edits &operator=(const Edits &) = delete;
    virtual ~Edits() = default;

    // The half before the change, while the old bytes can still be read: the primary selection
    // takes what it refers to, and the removed text is copied for the event that TextReplaced
    // sends. That copy is made only when assistive technology listens, since a large deletion
    // would make it costly.
    void TextReplacing(std::size_t position, std::size_t count, std::string_view bytes) override
    {
        pane_.KeepPrimarySelection();
        pane_.geometry_.TextReplacing(position, count, bytes);
        if (QAccessible::isActive() && count != 0)
            removed_ = pane_.TextRange(static_cast<qsizetype>(position), static_cast<qsizetype>(position + count));
    }

    // The half after the change. The geometry has to learn of it first, because the widths asked
    // for next come from its marks.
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

    void TextResetting() override { pane_.KeepPrimarySelection(); }

    void TextReset() override
    {
        // The exchange leaves measured_ empty, so a measurement serves one reset and cannot be
        // adopted for a later text. Without one, every line is measured here.
        pane_.widest_ = pane_.measured_ ? pane_.geometry_.Adopt(*std::exchange(pane_.measured_, std::nullopt))
                                        : pane_.geometry_.MeasureAll();
        if (QAccessible::isActive()) {
            // Assistive technology asks for what it wants to read; sending the
            // whole text with the event could cost as much as the load.
            QAccessibleTextUpdateEvent update(&pane_, 0, QString(), QString());
            QAccessible::updateAccessibility(&update);
        }
    }

private:
    TextPane &pane_;
    // The text taken out by the change under way, held from TextReplacing to TextReplaced.
    QString removed_;
};

// The geometry refers to the buffer and the glyphs, and the listener refers to the pane, so all of
// them have to stay in place as long as the pane does.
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
    // Promises Qt that every exposed pixel gets painted, so Qt does not clear the viewport first;
    // paintEvent keeps the promise by filling the exposed rectangle before anything else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QAccessible::installFactory(TextPaneAccessible::Create);
    UpdateScrollBars();
}

// The clipboard may hold the primary selection longer than the pane lives, so it takes its text
// while the buffer still exists. The listener is then detached, so that the buffer cannot call
// into it while the members are destroyed.
TextPane::~TextPane()
{
    KeepPrimarySelection();
    text_.SetListener(nullptr);
}

// Calls the listener's two halves by hand around SetText, which leaves room between them to free
// the argument before the measuring begins.
void TextPane::SetBytes(std::string bytes)
{
    edits_->TextResetting();
    text_.SetText(bytes);
    // The buffer holds its own copy: this one's memory goes back now, before
    // the lines are measured, not when the function returns.
    std::string().swap(bytes);
    edits_->TextReset();
    ShowFromTheStart();
}

void TextPane::LoadBytes(std::string bytes)
{
    text_.ReplaceAll(std::move(bytes));
    ShowFromTheStart();
}

void TextPane::LoadPrepared(PreparedPaneText prepared)
{
    // Widths hold only for the advances they were measured with. If the pane's font has changed
    // since the preparation, the measurement is left out and the reset measures the text again.
    if (prepared.advances == glyphs_->Advances())
        measured_ = std::move(prepared.measurement);
    // Drops a measurement that was not taken up, also when ReplaceAll throws, so that it cannot be
    // matched with some other text.
    const auto forget = qScopeGuard([this] { measured_.reset(); });
    text_.ReplaceAll(std::move(prepared.text));
    ShowFromTheStart();
}

PreparedPaneText TextPane::Prepare(PreparedText text, const ByteAdvances &advances)
{
    // Has to come before the return, which moves the text away.
    LineGeometry::Measurement measurement = LineGeometry::Measure(text, advances);
    return {std::move(text), std::move(measurement), advances};
}

// Puts the state that belonged to the former text back to its start. The caret is set directly
// rather than through SetCaret, and both signals go out even if the caret was at 0 already. The
// ranges are brought up to date before the scroll values are set.
void TextPane::ShowFromTheStart()
{
    caret_ = anchor_ = 0;
    hasDesiredX_ = false;
    lastEdit_ = EditKind::Other;
    preedit_.clear();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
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
        // The flags here tell which states changed, not their new values, so both are set
        // whichever way the switch went.
        QAccessible::State changed;
        changed.readOnly = true;
        changed.editable = true;
        QAccessibleStateChangeEvent change(this, changed);
        QAccessible::updateAccessibility(&change);
    }
}

// ---- Places

void TextPane::SetSelection(qsizetype anchor, qsizetype caret)
{
    SetCaret(Caret().Fit(anchor), Caret().Fit(caret));
    EnsureCaretVisible();
}

// Moves by whole lines towards a remembered x. The first vertical move stores the x and later ones
// reuse it, so a caret at x 300 that passes through a short line comes back to 300 on the next
// long one. A target above the first line gives the text's start, one below the last line its end.
// The caller must keep hasDesiredX_ set, as MoveCaret does, or the column is lost at each step.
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
    case Move::Left: return Caret().Left(position);
    case Move::Right: return Caret().Right(position);
    case Move::WordLeft: return Caret().WordLeft(position);
    case Move::WordRight: return Caret().WordRight(position);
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

// With `select` the anchor stays and the selection stretches to the new position; without it both
// ends meet there. The desired x is kept, which lets a run of vertical moves hold its column.
void TextPane::MoveCaret(std::size_t position, bool select)
{
    SetCaret(select ? anchor_ : position, position, true);
    EnsureCaretVisible();
}

// The way the caret and selection change outside a whole new text. It ends a run of typing or
// erasing by setting lastEdit_ to Other, so Replace must store its own kind afterwards. The
// members hold their new values before any signal goes out, so a slot that asks the pane sees the
// new state.
void TextPane::SetCaret(std::size_t anchor, std::size_t caret, bool keepDesiredX)
{
    if (!keepDesiredX)
        hasDesiredX_ = false;
    lastEdit_ = EditKind::Other;
    // An empty selection is no selection, wherever the caret is.
    const bool hadSelection = anchor_ != caret_;
    const bool hasSelection = anchor != caret;
    // Going from 5..5 to 9..9 moves the caret but changes no selection; going from 2..5 to 5..5
    // changes the selection although the caret stays.
    const bool selectionChange =
        hadSelection != hasSelection || (hasSelection && (anchor != anchor_ || caret != caret_));
    const bool caretChange = caret != caret_;
    // Read before the members change, so it covers both a selection that goes away and one that
    // appears. With neither, repainting the caret's old place and then its new one is enough.
    const bool repaintAll = HasSelection() || anchor != caret;
    if (!repaintAll)
        UpdateCaret();
    anchor_ = anchor;
    caret_ = caret;
    if (repaintAll)
        viewport()->update();
    else
        UpdateCaret();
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

std::optional<std::string> TextPane::AcceptedBytes(QStringView text, std::size_t replaced, bool typed)
{
    if (const std::optional<MissingCharacter> missing = FindMissingCharacter(text)) {
        emit CharacterRefused(*missing, typed);
        return std::nullopt;
    }
    std::string bytes = BytesFromPaneText(RepresentableText(text));
    // Only the growth counts. With a capacity of 100, a length of 98 and 3 bytes replaced, 5 new
    // bytes fit (growth 2) and 6 do not (growth 3). The first test keeps the unsigned difference
    // from wrapping and lets any edit pass that adds nothing; the min does the same for a text
    // already longer than the capacity.
    if (bytes.size() > replaced && bytes.size() - replaced > capacity_ - std::min(capacity_, text_.Length())) {
        emit CapacityExceeded(typed);
        return std::nullopt;
    }
    return bytes;
}

// Replaces from..to, with from at most to, as one undo step or as part of the one before, and
// leaves the caret after the new bytes. A read-only pane and an edit that changes nothing stop
// here, so callers may pass an empty range.
void TextPane::Replace(std::size_t from, std::size_t to, std::string_view bytes, EditKind kind)
{
    if (readOnly_ || (from == to && bytes.empty()))
        return;
    // The merge, the line and whether the edit stays within it are worked out before the buffer
    // changes, since they depend on the old caret and the old line breaks.
    const bool merge = JoinsLastEdit(from, to, kind);
    const std::size_t line = text_.LineOf(from);
    const bool withinLine = line == text_.LineOf(to) && bytes.find('\n') == std::string_view::npos;
    text_.BeginGroup(merge);
    text_.Replace(from, to - from, bytes);
    text_.EndGroup();
    const std::size_t caret = from + bytes.size();
    FinishEdit(caret, caret, withinLine ? std::optional(line) : std::nullopt);
    // Stored last, because SetCaret inside FinishEdit has just set it to Other; otherwise no edit
    // could join the one before.
    lastEdit_ = kind;
}

// An edit joins the last undo step if it is of the same kind, nothing is selected and it carries
// on at the caret. Erasing back over 4..5 leaves the caret at 4, so 3..4 joins next; erasing
// forward leaves the caret in place, so the next range must start there.
bool TextPane::JoinsLastEdit(std::size_t from, std::size_t to, EditKind kind) const
{
    if (kind != lastEdit_ || HasSelection())
        return false;
    switch (kind) {
    case EditKind::Typing: return from == to && from == caret_;
    case EditKind::ErasingBack: return to == caret_;
    case EditKind::ErasingForward: return from == caret_;
    case EditKind::Other: return false;
    }
    return false;
}

// After the text changed: the caret and selection, the view, and one signal.
// An edit within one line that scrolls nothing repaints that line only.
void TextPane::FinishEdit(std::size_t anchor, std::size_t caret, std::optional<std::size_t> changedLine)
{
    // The scroll values from before the edit tell afterwards whether the view moved. The order
    // below matters: EnsureCaretVisible needs the new caret, and it can only scroll as far as the
    // updated ranges allow.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    SetCaret(anchor, caret);
    UpdateScrollBars();
    EnsureCaretVisible();
    if (changedLine && vertical == verticalScrollBar()->value() && horizontal == horizontalScrollBar()->value())
        viewport()->update(0, LineTop(*changedLine), viewport()->width(), LineHeight());
    else
        viewport()->update();
    emit textChanged();
}

// Takes the two ends in either order. The edit is not of the typing kind, so it gets its own undo
// step.
void TextPane::ReplaceText(qsizetype from, qsizetype to, QStringView text)
{
    if (readOnly_)
        return;
    const std::size_t start = Caret().Fit(std::min(from, to));
    const std::size_t end = Caret().Fit(std::max(from, to));
    if (const std::optional<std::string> bytes = AcceptedBytes(text, end - start, false))
        Replace(start, end, *bytes);
}

// The selected bytes count as replaced, so typing over a selection can succeed in a full text.
// Such an edit starts a new undo step, as JoinsLastEdit turns down a selection; the characters
// typed after it can join it.
void TextPane::InsertTyped(QStringView text)
{
    const auto start = static_cast<std::size_t>(SelectionStart());
    const auto end = static_cast<std::size_t>(SelectionEnd());
    if (const std::optional<std::string> bytes = AcceptedBytes(text, end - start, true))
        Replace(start, end, *bytes, EditKind::Typing);
}

void TextPane::InsertFromMimeData(const QMimeData *source)
{
    if (readOnly_ || source == nullptr || !source->hasText())
        return;
    const auto start = static_cast<std::size_t>(SelectionStart());
    const auto end = static_cast<std::size_t>(SelectionEnd());
    if (const std::optional<std::string> bytes = AcceptedBytes(source->text(), end - start, false))
        Replace(start, end, *bytes);
}

void TextPane::DeleteSelection()
{
    Replace(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd()), {});
}

// A selection takes precedence: it is deleted and the given range is ignored. Otherwise the range,
// its ends in either order, goes as an edit of the given kind, so that repeated erasing can merge.
void TextPane::EraseRange(std::size_t from, std::size_t to, EditKind kind)
{
    if (HasSelection())
        DeleteSelection();
    else
        Replace(std::min(from, to), std::max(from, to), {}, kind);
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

// The changed lines are not known here, so FinishEdit gets none and repaints the whole viewport.
void TextPane::AfterUndoOrRedo(std::size_t caret)
{
    FinishEdit(caret, caret);
}

// ---- Clipboard

QString TextPane::SelectedText() const
{
    return PaneTextFromBytes(text_.Text(static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd())));
}

// Both ends are clamped to the text, and `to` also to no less than `from`: a range of 5 to 3
// becomes 5 to 5 and gives empty text.
QString TextPane::TextRange(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, ByteLength());
    to = std::clamp<qsizetype>(to, from, ByteLength());
    return TextFromWindows1251(text_.Text(static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
}

// The caller owns the result; in `copy` it passes to the clipboard.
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
    // The copy comes first, since deleting ends the selection it reads.
    copy();
    DeleteSelection();
}

void TextPane::paste()
{
    InsertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

// Offers the selection where the platform has a primary one; an empty selection leaves the
// clipboard as it is. The clipboard takes ownership of the object. It is built from the buffer and
// two positions, which is why KeepPrimarySelection must run before the text changes.
void TextPane::SetPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!HasSelection() || !clipboard->supportsSelection())
        return;
    primary_ = new LazySelection(text_, static_cast<std::size_t>(SelectionStart()), static_cast<std::size_t>(SelectionEnd()));
    clipboard->setMimeData(primary_, QClipboard::Selection);
}

// The primary selection stays what was selected, whatever becomes of the text.
void TextPane::KeepPrimarySelection()
{
    if (primary_)
        primary_->Keep();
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
    // The scroll value counts steps of horizontalUnit_ pixels. With a margin of 4, a value of 10
    // and a unit of 3, the line starts at 4 - 30 = -26 pixels, or -1664 in 64ths.
    return (kMargin - static_cast<Fixed>(horizontalScrollBar()->value()) * horizontalUnit_) * kFixedOne;
}

void TextPane::NoteWidth(Fixed width)
{
    widest_ = std::max(widest_, width);
}

// Fits both ranges to the line count, the widest width and the viewport. It has to run after any
// of these changes, and it keeps the horizontal place in pixels even when the unit changes.
void TextPane::UpdateScrollBars()
{
    const int lines = static_cast<int>(std::min<std::size_t>(text_.LineCount(), INT_MAX));
    const int page = FullyVisibleLines();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, lines - page));
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    const Fixed contentWidth = widest_ + (2 * kMargin + kCaretWidth) * kFixedOne;
    const Fixed width = (contentWidth + kFixedOne - 1) / kFixedOne;
    const int viewportWidth = viewport()->width();
    // A line wider than a scroll bar can count in pixels scrolls by a few
    // pixels a step, so that its end can still be reached.
    QScrollBar *horizontal = horizontalScrollBar();
    // Taken in pixels before the unit and the range change, since setRange may clamp the value. If
    // the unit goes from 1 to 2, a value of 1000 comes back as 500.
    const Fixed offset = static_cast<Fixed>(horizontal->value()) * horizontalUnit_;
    // The width divided by the largest scroll value, rounded up: 1 up to 2^30 pixels, 2 just above
    // that. The steps set below are kept at 1 or more, as a large unit would round them to 0.
    horizontalUnit_ = std::max<Fixed>(1, (width + kMaxScrollValue - 1) / kMaxScrollValue);
    horizontal->setRange(0, static_cast<int>(std::max<Fixed>(0, width - viewportWidth) / horizontalUnit_));
    horizontal->setPageStep(static_cast<int>(std::max<Fixed>(1, viewportWidth / horizontalUnit_)));
    horizontal->setSingleStep(static_cast<int>(std::max<Fixed>(1, kHorizontalStep / horizontalUnit_)));
    horizontal->setValue(static_cast<int>(std::min<Fixed>(offset / horizontalUnit_, horizontal->maximum())));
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
    // In pixels from the viewport's left, which may lie far outside an int;
    // rounded down, as the caret is drawn.
    const Fixed left = ContentLeft() + geometry_.XOf(text_.LineOf(caret_), caret_);
    // Division rounds towards zero, so negative values are lowered first: -1 becomes -64 and gives
    // pixel -1, where plain division would give 0 and a caret just off the left edge would count
    // as visible.
    const Fixed caret = (left >= 0 ? left : left - (kFixedOne - 1)) / kFixedOne + PreeditWidth();
    const Fixed width = viewport()->width();
    // In a viewport 400 wide, a caret at -10 gives a shift of -110 and ends up at 100, a quarter
    // in from the left.
    Fixed shift = 0;
    if (caret < 0)
        shift = caret - width / 4;
    else if (caret + kCaretWidth > width)
        shift = caret + kCaretWidth - width + width / 4;
    if (shift != 0) {
        QScrollBar *horizontal = horizontalScrollBar();
        // Added and clamped as Fixed, and narrowed to int only once it is within the bar's range.
        const Fixed value = static_cast<Fixed>(horizontal->value()) + shift / horizontalUnit_;
        horizontal->setValue(static_cast<int>(std::clamp<Fixed>(value, 0, horizontal->maximum())));
    }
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
        // The assignment destroys the glyphs that the geometry still points at, so SetGlyphs must
        // follow before anything asks for an x or a width. It also forgets the old marks, hence
        // the new measuring of all lines.
        glyphs_ = std::make_unique<ByteGlyphs>(font());
        geometry_.SetGlyphs(*glyphs_);
        widest_ = geometry_.MeasureAll();
        UpdateScrollBars();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

// Shows the caret at once and starts a full phase, so it stays visible while it moves. The flash
// time covers one phase shown and one hidden, hence the half. Below 2 the half would be 0, so the
// timer stops and the caret stays on.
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
    } else if (event->timerId() == tripleClickTimer_.timerId()) {
        // A basic timer repeats until it is stopped; this one is to fire once, at the end of the
        // time allowed for a third click.
        tripleClickTimer_.stop();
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
// What a line shows within the view: its glyphs by font, plain and
// selected, placed for drawing, and the span of its selection.
struct TextPane::LineGlyphs {
    // The two lists run in parallel: each glyph index has its position at the same place.
    struct Run {
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    // Two for each font, plain and selected, as many as the fonts the
    // line's bytes were found in so far.
    std::vector<Run> runs;
    // Negative while nothing is selected.
    Fixed selectedFrom = -1;
    Fixed selectedTo = -1;

    // Must be called from left to right: the first call fixes the left end, and each later one
    // only moves the right end.
    void Select(Fixed from, Fixed to)
    {
        if (selectedFrom < 0)
            selectedFrom = from;
        selectedTo = to;
    }
};

// Walks the bytes from the first in view to the viewport's right edge, so a very long line costs
// about what is shown of it. Glyphs get viewport positions, while the selection's span stays in
// the line's own x.
TextPane::LineGlyphs TextPane::CollectGlyphs(std::size_t line, int top, int right) const
{
    const ByteGlyphs &glyphs = *glyphs_;
    const Fixed origin = ContentLeft();
    const std::size_t end = text_.LineEnd(line);
    // The text after the caret makes way for an input method's unfinished text.
    const Fixed preeditShift =
        !preedit_.isEmpty() && line == text_.LineOf(caret_) ? static_cast<Fixed>(PreeditWidth()) * kFixedOne : 0;
    // -origin is the x at the viewport's left edge. Bytes after the caret are drawn further right
    // by the unfinished text's width, so the walk starts that much earlier: with the edge at 1000
    // pixels and 50 of such text, it starts at 950.
    auto [position, x] = geometry_.Locate(line, std::max<Fixed>(0, -origin - preeditShift));
    const Fixed rightX = static_cast<Fixed>(right) * kFixedOne - origin;
    const auto selectionStart = static_cast<std::size_t>(SelectionStart());
    const auto selectionEnd = static_cast<std::size_t>(SelectionEnd());
    const qreal baseline = top + glyphs.Ascent();

    LineGlyphs shown;
    while (position < end && x <= rightX) {
        // The buffer hands out its bytes in contiguous pieces, and one may reach past this line,
        // so the count is cut at the line's end.
        const std::string_view piece = text_.RunAt(position);
        const std::size_t count = std::min(piece.size(), end - position);
        std::size_t i = 0;
        for (; i < count && x <= rightX; ++i) {
            const auto byte = static_cast<unsigned char>(piece[i]);
            const Fixed next = glyphs.After(x, byte);
            const bool selected = position + i >= selectionStart && position + i < selectionEnd;
            if (selected)
                shown.Select(x, next);
            // A byte without a font draws nothing but still takes its advance and can be selected.
            const int font = glyphs.FontOf(byte);
            if (font != ByteGlyphs::kNoFont) {
                // Even slots are plain and odd ones selected: font 1 selected lands in slot 3.
                // DrawLine reverses this with slot / 2 and slot % 2.
                const std::size_t slot = 2 * static_cast<std::size_t>(font) + (selected ? 1 : 0);
                if (slot >= shown.runs.size())
                    shown.runs.resize(slot + 1);
                LineGlyphs::Run &run = shown.runs[slot];
                run.indexes.append(glyphs.GlyphOf(byte));
                const Fixed shift = position + i >= caret_ ? preeditShift : 0;
                run.positions.append(QPointF(static_cast<qreal>(origin + x + shift) / kFixedOne, baseline));
            }
            x = next;
        }
        position += i;
        // Stopping within a piece means the right edge was reached, so the rest of the line is out
        // of view.
        if (i < count)
            break;
    }
    // A selected line break shows as a space's width after the line.
    if (position == end && selectionStart <= end && selectionEnd > end && line + 1 < text_.LineCount())
        shown.Select(x, x + glyphs.Advance(' '));
    return shown;
}

// The highlight goes down before the glyphs, which are drawn over it. The runs already hold
// viewport positions, so they are drawn at the origin (0, 0).
void TextPane::DrawLine(QPainter &painter, std::size_t line, int top, int right)
{
    const LineGlyphs shown = CollectGlyphs(line, top, right);
    if (shown.selectedFrom >= 0) {
        const Fixed origin = ContentLeft();
        const qreal left = static_cast<qreal>(origin + shown.selectedFrom) / kFixedOne;
        const qreal width = static_cast<qreal>(shown.selectedTo - shown.selectedFrom) / kFixedOne;
        painter.fillRect(QRectF(left, top, width, LineHeight()), palette().brush(QPalette::Highlight));
    }
    for (std::size_t slot = 0; slot < shown.runs.size(); ++slot) {
        const LineGlyphs::Run &run = shown.runs[slot];
        if (run.indexes.isEmpty())
            continue;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(glyphs_->RawFonts()[slot / 2]);
        glyphRun.setGlyphIndexes(run.indexes);
        glyphRun.setPositions(run.positions);
        painter.setPen(palette().color(slot % 2 == 0 ? QPalette::Text : QPalette::HighlightedText));
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
}

// Draws over the gap that CollectGlyphs leaves after the caret, so it has to run after the lines.
// The text is not in the buffer yet, and the underline marks it as unfinished.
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
    // Start and end come in ascending order, which hides the end the caret is at, so its position
    // is given separately.
    event.setCursorPosition(static_cast<int>(caret_));
    QAccessible::updateAccessibility(&event);
}

} // namespace tarvil
