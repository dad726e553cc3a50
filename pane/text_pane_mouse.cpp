/*
 * Turns mouse and drag events into caret moves, selections and edits. PositionAt maps a point to a
 * byte position in the text, and the press then picks the gesture: select by character or line, or
 * wait to see whether the selected text is being dragged. Move, release and auto-scroll read that
 * choice from shared members such as mouseSelecting_, dragPending_, selectionUnit_ and firstUnit_,
 * so a change to one handler must keep the others in step. A drop is checked in full before the
 * text is touched, then made as one undo group.
 */
#include "text_pane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// The pane's mouse: selecting, the context menu, and drag and drop.

namespace tarvil {

namespace {

constexpr int kAutoScrollMilliseconds = 50;

// Rounds to the nearest fixed-point unit; a plain cast would cut toward zero and shift points left
// and right of the origin differently.
Fixed PixelsToFixed(qreal pixels)
{
    return static_cast<Fixed>(std::llround(pixels * kFixedOne));
}

// Text to drop in: plain text, not a list of files, which QMimeData would
// also give as text.
bool IsDroppableText(const QMimeData *data)
{
    return data->hasFormat(QStringLiteral("text/plain"));
}

} // namespace

// ---- Mouse

QPointF TextPane::PositionPoint(qsizetype position) const
{
    const std::size_t at = Caret().Fit(position);
    const std::size_t line = text_.LineOf(at);
    const qreal x = static_cast<qreal>(ContentLeft() + geometry_.XOf(line, at)) / kFixedOne;
    return {x, static_cast<qreal>(LineTop(line))};
}

// Points outside the viewport are valid too: the row may be negative or past the view, and the
// clamp picks the nearest line of the text.
qsizetype TextPane::PositionAt(QPointF point) const
{
    // Floor, not a cast: with 16-pixel lines, a point 8 pixels above the first row gives -0.5 and
    // so row -1, the line before, where a cast would give row 0.
    const qsizetype row = static_cast<qsizetype>(std::floor((point.y() - kMargin) / LineHeight()));
    // The clamp needs a line count of at least 1, or its upper bound would fall below its lower
    // one.
    const qsizetype line = std::clamp<qsizetype>(FirstVisibleLine() + row, 0, static_cast<qsizetype>(text_.LineCount()) - 1);
    const Fixed x = PixelsToFixed(point.x()) - ContentLeft();
    return static_cast<qsizetype>(geometry_.PositionAt(static_cast<std::size_t>(line), x));
}

QRect TextPane::cursorRect() const
{
    const QPointF at = PositionPoint(CursorPosition());
    // Far outside the view on a very long line, it stays within an int.
    constexpr qreal kFar = 1 << 30;
    // The limit of 2^30, about half an int's range, leaves room to add the width of the text being
    // composed, which the caret stands after.
    const auto x = static_cast<int>(std::floor(std::clamp(at.x(), -kFar, kFar))) + PreeditWidth();
    return {x, static_cast<int>(at.y()), kCaretWidth, LineHeight()};
}

int TextPane::PreeditWidth() const
{
    return preedit_.isEmpty() ? 0 : QFontMetrics(glyphs_->Font()).horizontalAdvance(preedit_);
}

// The order of the cases matters: a triple click wins over Shift, and Shift over a press inside
// the selection, which must not clear it yet.
void TextPane::mousePressEvent(QMouseEvent *event)
{
    const auto at = static_cast<std::size_t>(PositionAt(event->position()));
    if (event->button() == Qt::LeftButton) {
        lastMousePoint_ = event->position().toPoint();
        // The end is exclusive: with 3 to 7 selected, a press at 6 may start a drag, while one at
        // 7 places the caret.
        const bool inSelection = HasSelection() && at >= static_cast<std::size_t>(SelectionStart()) &&
                                 at < static_cast<std::size_t>(SelectionEnd());
        // Qt delivers the third click as an ordinary press, so the timer and the distance from the
        // double click tell it apart.
        const bool tripleClick = tripleClickTimer_.isActive() &&
                                 (lastMousePoint_ - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
        tripleClickTimer_.stop();
        // Without this reset, a drag after an earlier double click would still select by whole
        // words.
        selectionUnit_ = Unit::Character;
        if (tripleClick) {
            selectionUnit_ = Unit::Line;
            SelectUnitAt(at);
        } else if (event->modifiers() & Qt::ShiftModifier) {
            SetCaret(anchor_, at);
            mouseSelecting_ = true;
        } else if (inSelection) {
            // The selection stays until the mouse decides: moving far enough starts a drag, and
            // releasing sooner places the caret in mouseReleaseEvent.
            dragPending_ = true;
            pressPoint_ = event->position().toPoint();
        } else {
            SetCaret(at, at);
            mouseSelecting_ = true;
        }
        EnsureCaretVisible();
        event->accept();
    } else if (event->button() == Qt::MiddleButton && !readOnly_ && QGuiApplication::clipboard()->supportsSelection()) {
        // Collapses the selection at the click first, so the insertion finds the clicked position
        // and not the old selection.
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
            // Cleared before StartDrag, which does not return until the drag is over; a later move
            // must not start a second one.
            dragPending_ = false;
            StartDrag();
        }
        return;
    }
    if (!mouseSelecting_)
        return;
    // Kept for AutoScroll, which has no mouse event to ask.
    lastMousePoint_ = point;
    // A running timer is left alone, as restarting it on each move would put off the next scroll
    // step while the mouse keeps moving.
    if (viewport()->rect().contains(point))
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start(kAutoScrollMilliseconds, this);
    ExtendMouseSelection(static_cast<std::size_t>(PositionAt(event->position())));
    EnsureCaretVisible();
}

void TextPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    autoScrollTimer_.stop();
    // The press on the selection never became a drag, so it counts as a plain click and drops the
    // selection.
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
    dragPending_ = false;
    // Set before SelectUnitAt, which reads it to choose between word and line.
    selectionUnit_ = Unit::Word;
    SelectUnitAt(static_cast<std::size_t>(PositionAt(event->position())));
    doubleClickPoint_ = event->position().toPoint();
    tripleClickTimer_.start(QApplication::doubleClickInterval(), this);
}

void TextPane::SelectUnitAt(std::size_t position)
{
    // Remembered so that ExtendMouseSelection can keep this first word or line selected whichever
    // way the mouse goes.
    firstUnit_ = selectionUnit_ == Unit::Line ? Caret().LineAround(position) : Caret().WordAround(position);
    SetCaret(firstUnit_.first, firstUnit_.second);
    mouseSelecting_ = true;
}

// Dragging selects from where the press was to the mouse, by whole words
// or lines after a double or triple click.
void TextPane::ExtendMouseSelection(std::size_t position)
{
    if (selectionUnit_ == Unit::Character)
        return SetCaret(anchor_, position);
    const auto [from, to] = selectionUnit_ == Unit::Line ? Caret().LineAround(position) : Caret().WordAround(position);
    // With the first word at 10 to 15, reaching a word at 4 to 7 selects from 15 back to 4, and
    // one at 20 to 26 selects from 10 to 26. The anchor changes ends so the first word stays
    // covered.
    if (from < firstUnit_.first)
        SetCaret(firstUnit_.second, from);
    else
        SetCaret(firstUnit_.first, std::max(to, firstUnit_.second));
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
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
    else if (lastMousePoint_.x() > area.right())
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
    // The point is pulled back to the viewport's edge, so the selection grows with the lines
    // scrolled in and does not jump to text still out of view.
    const QPoint inside(std::clamp(lastMousePoint_.x(), area.left(), area.right()),
                        std::clamp(lastMousePoint_.y(), area.top(), area.bottom()));
    ExtendMouseSelection(static_cast<std::size_t>(PositionAt(inside)));
}

void TextPane::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to outlive this call and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The menu is a child of the pane, and its enabled states are those of this moment; build a new
// one for each showing.
QMenu *TextPane::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [this, menu](const char *name, const char *caption, QKeySequence::StandardKey key, bool enabled,
                                  void (TextPane::*slot)()) {
        // The captions are looked up in the context of Qt's own text control, so Qt's translations
        // apply to them.
        QString text = QCoreApplication::translate("QWidgetTextControl", caption);
        const QKeySequence shortcut(key);
        // Text after a tab is shown in the shortcut column; the action itself gets no shortcut.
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
    // A read-only pane offers copying alone, so no target can ask for the text to be removed.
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
    // A value of -1 means no drop caret; dragLeaveEvent and dropEvent set it back.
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
    // Cleared before the checks, since a drop is not followed by a leave event and a refused one
    // must remove the caret too.
    dropCaret_ = -1;
    viewport()->update();
    if (readOnly_ || !IsDroppableText(event->mimeData())) {
        event->ignore();
        return;
    }
    auto at = static_cast<std::size_t>(PositionAt(event->position()));
    const bool fromHere = event->source() == this;
    // Dropping the selection onto itself, both ends included, changes nothing. It also leaves just
    // two cases below: before the selection or after it.
    if (fromHere && at >= static_cast<std::size_t>(SelectionStart()) && at <= static_cast<std::size_t>(SelectionEnd())) {
        event->ignore();
        return;
    }
    const bool moveHere = fromHere && event->dropAction() == Qt::MoveAction;
    const auto start = static_cast<std::size_t>(SelectionStart());
    const auto end = static_cast<std::size_t>(SelectionEnd());
    // Asked before the undo group opens, so a refusal leaves the text untouched and no group open.
    // For a move, the bytes about to be erased are passed along.
    const std::optional<std::string> accepted =
        AcceptedBytes(event->mimeData()->text(), moveHere ? end - start : 0, false);
    if (!accepted) {
        event->ignore();
        return;
    }
    const std::string &bytes = *accepted;
    // A move within the pane is one step to undo and one change.
    text_.BeginGroup();
    if (moveHere) {
        // Erasing first shifts what follows: with 4 to 9 selected, a drop at 12 becomes 7, while
        // one at 2 stays.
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

} // namespace tarvil
