#pragma once

#include "byte_glyphs.h"
#include "encodings.h"
#include "line_geometry.h"
#include "text_buffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QMenu;
class QMimeData;

namespace tarvil {

class LazySelection;

// A text made ready on any thread to load into a pane: the buffer's part,
// and its lines measured with the advances of the pane's font.
struct PreparedPaneText {
    PreparedText text;
    LineGeometry::Measurement measurement;
    ByteAdvances advances;
};

// A plain-text editor whose text is Windows-1251 bytes with CR LF line
// breaks, held as they are: what comes in through SetBytes comes back from
// Bytes() byte for byte. What is typed, pasted or dropped is refused whole
// when it holds a character that Windows-1251 lacks or would make the text
// longer than the pane's capacity. Only the lines in view are drawn, and an
// edit costs about its own size, so texts of tens of megabytes, or a line of
// tens of megabytes, stay quick to load, scroll and type into.
//
// Tab and Shift+Tab move the focus on; the key sequence for selecting all
// is left to the window.
class TextPane : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextPane(QWidget *parent = nullptr);
    ~TextPane() override;

    // The whole text; valid until the next change of the text.
    std::string_view Bytes() const { return text_.View(); }
    // Replaces the text; the undo history is cleared, the caret goes to the
    // start and the view to the top.
    void SetBytes(std::string bytes);
    // Replaces the text as one step to undo, as a load does: undo brings
    // back the text before it. The caret goes to the start, the view to the top.
    void LoadBytes(std::string bytes);
    // The same for a text prepared elsewhere: only its measurement is done
    // again, should the font have changed since.
    void LoadPrepared(PreparedPaneText prepared);
    // Prepares a text for LoadPrepared, on any thread, with the advances
    // that Advances() gave on the pane's thread.
    static PreparedPaneText Prepare(PreparedText text, const ByteAdvances &advances);
    ByteAdvances Advances() const { return glyphs_->Advances(); }
    qsizetype ByteLength() const noexcept { return static_cast<qsizetype>(text_.Length()); }
    bool HasNonBlankByte() const noexcept { return text_.HasNonBlankByte(); }

    // The most bytes the text may hold: an edit that would make it longer is
    // refused. SetBytes and LoadBytes take any text; no limit unless one is set.
    void SetCapacity(std::size_t bytes) noexcept { capacity_ = bytes; }
    std::size_t Capacity() const noexcept { return capacity_; }

    bool isReadOnly() const noexcept { return readOnly_; }
    void setReadOnly(bool readOnly);
    void setUndoRedoEnabled(bool enabled) { text_.SetHistoryKept(enabled); }

    // The caret and the selection, as byte offsets; the selection runs
    // between the anchor and the caret.
    qsizetype CursorPosition() const noexcept { return static_cast<qsizetype>(caret_); }
    qsizetype AnchorPosition() const noexcept { return static_cast<qsizetype>(anchor_); }
    qsizetype SelectionStart() const noexcept { return static_cast<qsizetype>(std::min(caret_, anchor_)); }
    qsizetype SelectionEnd() const noexcept { return static_cast<qsizetype>(std::max(caret_, anchor_)); }
    bool HasSelection() const noexcept { return caret_ != anchor_; }
    // Places are kept out of a CR LF and within the text.
    void SetSelection(qsizetype anchor, qsizetype caret);
    void SetCursorPosition(qsizetype position) { SetSelection(position, position); }
    // The selected bytes as Unicode, each line break a '\n', as copied.
    QString SelectedText() const;
    // Bytes of the text as Unicode one to one, CR and LF as themselves.
    QString TextRange(qsizetype from, qsizetype to) const;
    // Replaces bytes as the user's edit would, with line breaks as CR LF and
    // refused as a paste is; not in a read-only pane.
    void ReplaceText(qsizetype from, qsizetype to, QStringView text);

    // Where a place of the text is drawn: the top left of the caret there,
    // in the viewport's coordinates; and the place nearest a viewport point.
    QPointF PositionPoint(qsizetype position) const;
    qsizetype PositionAt(QPointF point) const;
    QRect cursorRect() const;
    int LineHeight() const noexcept { return glyphs_->LineHeight(); }
    // The text as it is held, for reading a byte or a line without moving it.
    const TextBuffer &Buffer() const noexcept { return text_; }

    // Answers about the text near the caret only, however long the text.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The menu the pane shows on a right click; the caller owns it.
    QMenu *createStandardContextMenu();

public slots:
    void clear();
    void selectAll();
    void cut();
    void copy();
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();
    void selectionChanged();
    void cursorPositionChanged();
    // Text to type, paste or drop was refused whole and the text kept, as it
    // held a character that Windows-1251 lacks (`missing` says where in that
    // text) or would have passed the capacity; `typed` for a key or an input
    // method's text, false for a paste, a drop or assistive technology.
    void CharacterRefused(const tarvil::MissingCharacter &missing, bool typed);
    void CapacityExceeded(bool typed);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Edits;
    friend class Edits;

    // QPlainTextEdit's document margin, kept so the text sits where it did.
    static constexpr int kMargin = 4;
    static constexpr int kCaretWidth = 1;

    enum class Move { Left, Right, WordLeft, WordRight, LineStart, LineEnd, TextStart, TextEnd, Up, Down, PageUp, PageDown };
    // Typing, and erasing with Backspace or Delete press after press, each
    // undo as one step while the caret stays where the last edit left it.
    enum class EditKind { Typing, ErasingBack, ErasingForward, Other };

    // Keys
    bool HandleMoveKey(QKeyEvent *event);
    bool HandleEditKey(QKeyEvent *event);
    bool IsPaneKey(QKeyEvent *event) const;
    bool IsTypedText(const QKeyEvent *event) const;

    // Places
    std::size_t Moved(std::size_t position, Move move);
    CaretMoves Caret() const noexcept { return {text_, glyphs_->Kinds()}; }
    std::size_t VerticallyMoved(std::size_t position, std::ptrdiff_t lines);
    void MoveCaret(std::size_t position, bool select);
    void SetCaret(std::size_t anchor, std::size_t caret, bool keepDesiredX = false);

    // Edits
    // The bytes of text to put in place of `replaced` bytes, or nothing once
    // the refusal is signalled.
    std::optional<std::string> AcceptedBytes(QStringView text, std::size_t replaced, bool typed);
    void Replace(std::size_t from, std::size_t to, std::string_view bytes, EditKind kind = EditKind::Other);
    bool JoinsLastEdit(std::size_t from, std::size_t to, EditKind kind) const;
    void InsertTyped(QStringView text);
    void InsertFromMimeData(const QMimeData *source);
    void DeleteSelection();
    void EraseRange(std::size_t from, std::size_t to, EditKind kind);
    // `changedLine`: the one line an edit changed, if it changed no more.
    void FinishEdit(std::size_t anchor, std::size_t caret, std::optional<std::size_t> changedLine = std::nullopt);
    void AfterUndoOrRedo(std::size_t caret);
    // After a new text: the caret at the start, the view at the top.
    void ShowFromTheStart();

    // View
    int FirstVisibleLine() const;
    int FullyVisibleLines() const;
    int LineTop(std::size_t line) const;
    Fixed ContentLeft() const;
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void NoteWidth(Fixed width);
    void RestartBlinking();
    void UpdateCaret();
    struct LineGlyphs;
    LineGlyphs CollectGlyphs(std::size_t line, int top, int right) const;
    void DrawLine(QPainter &painter, std::size_t line, int top, int right);
    void DrawPreedit(QPainter &painter);
    int PreeditWidth() const;
    void AutoScroll();
    void SelectUnitAt(std::size_t position);
    void ExtendMouseSelection(std::size_t position);

    // Clipboard, drag and drop
    QMimeData *SelectionMimeData() const;
    void SetPrimarySelection();
    void KeepPrimarySelection();
    void StartDrag();

    void NotifyAccessibleCaret();
    void NotifyAccessibleSelection();

    mutable TextBuffer text_;
    std::unique_ptr<ByteGlyphs> glyphs_;
    // Measures lines as they are asked for and keeps what it measured, also
    // for questions that change nothing (where is the caret drawn?).
    mutable LineGeometry geometry_;
    std::unique_ptr<Edits> edits_;

    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    Fixed desiredX_ = 0; // the x that moves up and down keep to
    bool hasDesiredX_ = false;
    Fixed widest_ = 0;
    // The lines of a text being loaded, already measured.
    std::optional<LineGeometry::Measurement> measured_;
    Fixed horizontalUnit_ = 1; // pixels a step of the horizontal scroll bar
    bool readOnly_ = false;
    std::size_t capacity_ = std::numeric_limits<std::size_t>::max();
    EditKind lastEdit_ = EditKind::Other; // a next edit of its kind at the caret joins its undo step
    bool caretShown_ = true;
    QString preedit_;

    QBasicTimer blinkTimer_;
    QBasicTimer autoScrollTimer_;
    QPointer<LazySelection> primary_; // what this pane offers as the primary selection
    QPoint lastMousePoint_;
    bool mouseSelecting_ = false;
    // A double click selects words, a triple click lines, and dragging on
    // extends by them from the first one selected.
    enum class Unit { Character, Word, Line };
    Unit selectionUnit_ = Unit::Character;
    std::pair<std::size_t, std::size_t> firstUnit_;
    QBasicTimer tripleClickTimer_;
    QPoint doubleClickPoint_;
    bool dragPending_ = false; // a press in the selection that may become a drag
    QPoint pressPoint_;
    qsizetype dropCaret_ = -1; // where a drop would go, drawn as a caret
};

} // namespace tarvil
