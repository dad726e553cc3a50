/*
 * Answers assistive technology from the pane's own state and passes its commands on, keeping no
 * text, caret or selection itself. Offsets travel both ways unchanged apart from a cast between
 * int and the pane's wider types. Questions about words and lines meet in PieceAt, and the
 * questions for the text at, before and after an offset build on its result. Edits go through the
 * pane's ReplaceText, so a read-only pane and the refusals of a paste apply to them too.
 */
#include "text_pane_accessible.h"

#include "text_buffer.h"
#include "text_pane.h"

#include <algorithm>

namespace tarvil {

namespace {

// The cast matters where char is signed: Cyrillic letters from 0xC0 up would be negative and count
// as blanks. 0xA0 is the no-break space. Punctuation counts as part of a word, so "a,b" is one
// word.
bool IsWordByte(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value > ' ' && value != 0xA0;
}

} // namespace

TextPaneAccessible::TextPaneAccessible(TextPane *pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
}

QAccessibleInterface *TextPaneAccessible::Create(const QString &, QObject *object)
{
    // Null for another kind of object lets QAccessible go on to its other factories.
    if (auto *pane = qobject_cast<TextPane *>(object))
        return new TextPaneAccessible(pane);
    return nullptr;
}

TextPane *TextPaneAccessible::Pane() const
{
    // The cast holds because the constructor takes nothing but a TextPane.
    return static_cast<TextPane *>(widget());
}

void *TextPaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each text interface is a base of its own at its own address. The result travels as void *,
    // so the cast has to pick the right base before the type is lost.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextPaneAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    // Asked afresh each time, so a change through setReadOnly shows in the next answer.
    state.readOnly = Pane()->isReadOnly();
    state.editable = !Pane()->isReadOnly();
    return state;
}

QString TextPaneAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return Pane()->accessibleName();
    if (kind == QAccessible::Description)
        return Pane()->accessibleDescription();
    // The value would be the whole text; readers ask for pieces instead.
    return QAccessibleWidget::text(kind);
}

void TextPaneAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // An index other than 0, or a bare caret, leaves the range 0 to 0 set above. Otherwise start
    // comes before end whichever way the selection was made: anchor 9 and caret 4 give 4 and 9.
    if (selectionIndex != 0 || !Pane()->HasSelection())
        return;
    *startOffset = static_cast<int>(Pane()->SelectionStart());
    *endOffset = static_cast<int>(Pane()->SelectionEnd());
}

int TextPaneAccessible::selectionCount() const
{
    return Pane()->HasSelection() ? 1 : 0;
}

void TextPaneAccessible::addSelection(int startOffset, int endOffset)
{
    // The pane holds one selection, so adding one replaces the one there.
    setSelection(0, startOffset, endOffset);
}

void TextPaneAccessible::removeSelection(int selectionIndex)
{
    // Brings the anchor to the caret, which stays where it is.
    if (selectionIndex == 0)
        Pane()->SetCursorPosition(Pane()->CursorPosition());
}

void TextPaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The start becomes the anchor and the end the caret, so a start past the end selects
    // backwards.
    if (selectionIndex == 0)
        Pane()->SetSelection(startOffset, endOffset);
}

int TextPaneAccessible::cursorPosition() const
{
    return static_cast<int>(Pane()->CursorPosition());
}

void TextPaneAccessible::setCursorPosition(int position)
{
    Pane()->SetCursorPosition(position);
}

QString TextPaneAccessible::text(int startOffset, int endOffset) const
{
    return Pane()->TextRange(startOffset, endOffset);
}

int TextPaneAccessible::characterCount() const
{
    return static_cast<int>(Pane()->ByteLength());
}

std::pair<int, int> TextPaneAccessible::PieceAt(int offset, QAccessible::TextBoundaryType boundaryType) const
{
    // Read in place: the whole text in one piece would cost a move of the
    // gap on every question after an edit.
    const TextBuffer &bytes = Pane()->Buffer();
    const auto length = static_cast<int>(bytes.Length());
    // The length itself is kept as an offset, being the caret's place after the last byte.
    offset = std::clamp(offset, 0, length);
    const auto at = [&bytes](int i) { return bytes.At(static_cast<std::size_t>(i)); };
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        // At the end of the text the piece is empty.
        return {offset, std::min(offset + 1, length)};
    case QAccessible::WordBoundary: {
        // A word with the blanks after it, as Qt's own text widgets answer.
        int start = offset;
        int end = offset;
        if (offset < length && IsWordByte(at(offset))) {
            while (start > 0 && IsWordByte(at(start - 1)))
                --start;
        } else {
            // From a blank or the end of the text, go back over the blanks and then over the word
            // before them, to which they belong. The end restarts from there, so the scans below
            // run over word and blanks: in "ab  cd", offset 3 moves start to 0 and end to 4.
            while (start > 0 && !IsWordByte(at(start - 1)))
                --start;
            while (start > 0 && IsWordByte(at(start - 1)))
                --start;
            end = start;
        }
        while (end < length && IsWordByte(at(end)))
            ++end;
        // Blanks are taken up to the LF, a CR among them, and then that one LF, so blanks opening
        // the next line stay out: in "ab\r\ncd", offset 0 gives 0 to 4.
        while (end < length && !IsWordByte(at(end)) && at(end) != '\n')
            ++end;
        if (end < length && at(end) == '\n')
            ++end;
        return {start, end};
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary: {
        const std::size_t line = bytes.LineOf(static_cast<std::size_t>(offset));
        // A line runs to the start of the next, so its break belongs to it; the last line ends
        // with the text. Sentences and paragraphs are answered as lines.
        const std::size_t end = line + 1 < bytes.LineCount() ? bytes.LineStart(line + 1) : bytes.Length();
        return {static_cast<int>(bytes.LineStart(line)), static_cast<int>(end)};
    }
    case QAccessible::NoBoundary:
        return {0, length};
    }
    return {offset, offset};
}

QString TextPaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    const auto [start, end] = PieceAt(offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

QString TextPaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                             int *endOffset) const
{
    // The byte before this piece lies in the piece wanted: in "ab cd", offset 3 starts its piece
    // at 3, so the question goes to offset 2 and yields 0 to 3. With nothing before, both offsets
    // are -1.
    const int start = PieceAt(offset, boundaryType).first;
    if (start == 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString TextPaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                            int *endOffset) const
{
    // The end is exclusive, so it is already an offset in the next piece, unless the text ends
    // there.
    const int end = PieceAt(offset, boundaryType).second;
    if (end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QRect TextPaneAccessible::characterRect(int offset) const
{
    TextPane *pane = Pane();
    const QPointF left = pane->PositionPoint(offset);
    const QPointF right = offset < pane->ByteLength() ? pane->PositionPoint(offset + 1) : left;
    // The width is the distance to the next place. When that is on another line, as after a line
    // break, or there is none, one pixel stands in so that the rectangle is not empty.
    const qreal width = right.y() == left.y() ? std::max<qreal>(1, right.x() - left.x()) : 1;
    const QRect local = QRectF(left, QSizeF(width, pane->LineHeight())).toAlignedRect();
    // Screen readers work in screen coordinates, the pane in those of its viewport.
    return QRect(pane->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int TextPaneAccessible::offsetAtPoint(const QPoint &point) const
{
    TextPane *pane = Pane();
    const QPoint local = pane->viewport()->mapFromGlobal(point);
    // PositionAt gives the nearest place even for a point outside, so such points are turned away
    // first.
    if (!pane->viewport()->rect().contains(local))
        return -1;
    return static_cast<int>(pane->PositionAt(local));
}

void TextPaneAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Works through the selection: the caret goes to endIndex and the former selection is
    // replaced.
    Pane()->SetSelection(startIndex, endIndex);
}

QString TextPaneAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    // Plain text has no formatting to report, hence the empty range at the offset.
    return {};
}

void TextPaneAccessible::deleteText(int startOffset, int endOffset)
{
    // Deleting replaces a range with nothing, and inserting below replaces an empty range.
    Pane()->ReplaceText(startOffset, endOffset, {});
}

void TextPaneAccessible::insertText(int offset, const QString &text)
{
    Pane()->ReplaceText(offset, offset, text);
}

void TextPaneAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    Pane()->ReplaceText(startOffset, endOffset, text);
}

} // namespace tarvil
