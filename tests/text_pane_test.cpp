// The text pane through its events on the offscreen platform: where it puts
// characters against Qt's own text layout, what keys, the mouse, the
// clipboard and input methods do to its bytes, and what assistive
// technology reads and writes.

#include "cp1251.h"
#include "lazy_selection.h"
#include "line_geometry.h"
#include "text_buffer.h"
#include "text_pane.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

using tarvil::TextPane;

namespace {

// Positions agree with Qt's layout to its own unit, a 64th of a pixel.
constexpr qreal kFixedUnit = 1.0 / 64;

// Builds the 255 values in rising order, so byte b sits at index b - 1. Among them are a tab, a
// lone LF at index 9 and a lone CR at index 12, which is why callers that count lines or copy text
// have to reckon with breaks in the middle.
std::string AllNonZeroBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char cannot reach 256: it would wrap to 0 and the
    // loop would not end.
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// A pane of a usual size, shown, holding `bytes`.
std::unique_ptr<TextPane> ShownPane(const std::string &bytes = {})
{
    auto pane = std::make_unique<TextPane>();
    pane->resize(400, 300);
    // The text goes in before the pane is first shown. Tests that depend on real paint events wait
    // for the window to be exposed themselves; the others read geometry or grab the viewport
    // straight away.
    pane->SetBytes(bytes);
    pane->show();
    return pane;
}

// Gives a point halfway between two text positions, half a line below the top, in viewport
// coordinates. Both positions must be on one line, since the height comes from the first alone.
// With x of 20 and 28 and a line height of 16 the point is 24 across and 8 down. With from equal
// to to it is the boundary itself, which tests use to aim at a caret place rather than at a
// character.
QPointF MiddleOf(TextPane &pane, qsizetype from, qsizetype to)
{
    const QPointF left = pane.PositionPoint(from);
    const QPointF right = pane.PositionPoint(to);
    return {(left.x() + right.x()) / 2, left.y() + pane.LineHeight() / 2.0};
}

// Delivers the event straight to the viewport, whose coordinates PositionPoint and MiddleOf use.
// sendEvent returns only after the handlers have run, so a test can check the pane on the next
// line. By Qt's convention button is the one that caused the event and buttons are those held
// after it: a press includes its own button, a release leaves it out, and a move has no button but
// lists the held one.
void SendMouse(TextPane &pane, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *viewport = pane.viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// Press and release fall on the same point, so nothing is dragged between them.
void Click(TextPane &pane, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(pane, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(pane, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A key as a keyboard sends it: QTest's own key clicks take ASCII only.
struct Key {
    // A key that carries only text keeps this unknown code, so the pane has nothing but the text
    // to act on.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
};
using Keys = QList<Key>;

// Makes a list of one key with no text, so the pane must act on the key code. Returning a list
// lets tests join presses with + and +=.
Keys Pressed(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {Key{key, modifiers, {}}};
}

// One key a character, a surrogate pair making one.
Keys Typed(const QString &text)
{
    Keys keys;
    // Steps by UTF-16 units but emits whole characters. For "a" followed by an emoji the size is
    // 3: index 0 gives "a", index 1 is a high surrogate and takes 2 units, then i moves past the
    // low half. Sending the halves as separate keys would hand the pane broken characters.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        keys += Key{Qt::Key_unknown, Qt::NoModifier, text.mid(i, length)};
        i += length - 1;
    }
    return keys;
}

// Each entry is sent as a press and a release. An empty list sends nothing, which the rows that
// only click rely on.
void Press(QWidget *widget, const Keys &keys)
{
    for (const Key &key : keys)
        QTest::sendKeyEvent(QTest::Click, widget, key.key, key.text, key.modifiers);
}

// Looks an action up by object name, not by its visible text, so translation or a shortcut shown
// in the label does not matter. The result is null if no action has that name, so callers must
// pass names the pane's menu really sets.
QAction *MenuAction(QMenu &menu, const char *name)
{
    return menu.findChild<QAction *>(QLatin1String(name));
}

// Collects what a widget is asked to repaint.
class PaintedRegion : public QObject {
public:
    // The watched widget becomes the parent and so owns the object: a test may create one with new
    // and leave it. A test that holds one in a unique_ptr must let go of it before the widget is
    // destroyed.
    explicit PaintedRegion(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    // The union of the paint regions seen since the filter was installed, in the watched widget's
    // coordinates.
    QRegion region;

protected:
    // Returning false passes the event on, so the widget still paints as usual. The cast is sound
    // because the type has been checked first.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

// Lets Keys be a column of test data, since addColumn and QFETCH carry values through Qt's
// metatype system. The macro specialises a Qt template and has to stand at global scope, outside
// the unnamed namespace. The same holds for the other declarations of this kind further down.
Q_DECLARE_METATYPE(Keys)

class TextPaneTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data is not a test: it fills the
    // table of rows for the slot of the same name without the ending, which then runs once for
    // each row.
    void bytesComeBackExactly_data();
    void bytesComeBackExactly();
    void positionsAgreeWithTextLayout_data();
    void positionsAgreeWithTextLayout();
    void glyphsSitWhereTheCaretPlacesThem_data();
    void glyphsSitWhereTheCaretPlacesThem();
    void longLinePositionsSurviveEdits();
    void longLinesEditedOnceAgreeWithAFreshLoad_data();
    void longLinesEditedOnceAgreeWithAFreshLoad();
    void lineWiderThanIntPixelsScrollsToItsEnd();
    void largeTextMeasuredInHalves_data();
    void largeTextMeasuredInHalves();
    void keyboardEditing_data();
    void keyboardEditing();
    void caretIsRepaintedWhereItMoves_data();
    void caretIsRepaintedWhereItMoves();
    void whatChangesIsRepainted_data();
    void whatChangesIsRepainted();
    void caretStaysInViewAsItMoves_data();
    void caretStaysInViewAsItMoves();
    void caretJustLeftOfTheViewIsScrolledIntoView_data();
    void caretJustLeftOfTheViewIsScrolledIntoView();
    void tabMovesFocusOn();
    void selectAllKeyIsLeftToTheWindow();
    void altKeysAreLeftToTheWindow_data();
    void altKeysAreLeftToTheWindow();
    void mouseSelection_data();
    void mouseSelection();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void multipleClicksSelectByWordsAndLines_data();
    void multipleClicksSelectByWordsAndLines();
    void drops_data();
    void drops();
    void selectionMovedByDraggingUndoesInOneStep_data();
    void selectionMovedByDraggingUndoesInOneStep();
    void copyGivesEveryByte();
    void offeredSelectionStaysWhatWasSelected();
    void paste_data();
    void paste();
    void refusedWhole_data();
    void refusedWhole();
    void undoRedo_data();
    void undoRedo();
    void readOnlyPaneCopiesButRefusesEdits();
    void contextMenu();
    void inputMethod();
    void inputMethodEdits_data();
    void inputMethodEdits();
    void preeditPushesTheTextAfterTheCaret();
    void accessibility();
    void accessibleLines_data();
    void accessibleLines();
    void textChangedOncePerChange();
};

// The line counts are one more than the number of LF bytes. A CR on its own starts no line: in
// "a\rb\nc\r\r\nd\n\r" there are three LFs and so four lines, whatever the CRs around them. The
// non-blank flag is false for text made only of spaces, tabs and breaks.
void TextPaneTest::bytesComeBackExactly_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<bool>("nonBlank");

    QTest::newRow("empty") << std::string() << qsizetype{1} << false;
    QTest::newRow("blanks and breaks") << std::string(" \t\r\n\n") << qsizetype{3} << false;
    QTest::newRow("every non-zero byte") << AllNonZeroBytes() << qsizetype{2} << true;
    QTest::newRow("odd breaks") << std::string("a\rb\nc\r\r\nd\n\r") << qsizetype{4} << true;
}

void TextPaneTest::bytesComeBackExactly()
{
    QFETCH(std::string, bytes);
    QFETCH(qsizetype, lines);
    QFETCH(bool, nonBlank);

    // This pane is not shown: the bytes, the scroll range and the caret must be right without a
    // window.
    TextPane pane;
    // Some text is loaded first so that the second load has to replace it completely and put the
    // caret at 0, not just fill an empty pane.
    pane.SetBytes(Cp1251("before"));
    pane.SetBytes(bytes);
    QCOMPARE(AsBytes(pane.Bytes()), AsBytes(bytes));
    QCOMPARE(pane.ByteLength(), static_cast<qsizetype>(bytes.size()));
    QCOMPARE(pane.HasNonBlankByte(), nonBlank);
    QCOMPARE(pane.verticalScrollBar()->maximum() + pane.verticalScrollBar()->pageStep() >= lines, true);
    QCOMPARE(pane.CursorPosition(), qsizetype{0});
}

// Each row is one line without breaks, as the reference is a single QTextLine. The characters all
// exist in Windows-1251, where each takes one byte, so an index into the QString is also a byte
// position in the pane.
void TextPaneTest::positionsAgreeWithTextLayout_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin") << QStringLiteral("Quick brown fox, jumps WAVY");
    QTest::newRow("Cyrillic") << QStringLiteral("Съешь же ещё этих мягких булок");
    QTest::newRow("digits") << QStringLiteral("0123456789 1.5e10");
    QTest::newRow("punctuation") << QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~«»—…");
    QTest::newRow("tabs") << QStringLiteral("a\tbc\t\tЖ\tend");
}

void TextPaneTest::positionsAgreeWithTextLayout()
{
    QFETCH(QString, text);

    const auto pane = ShownPane(Cp1251(text));
    // The reference takes the pane's own font with kerning turned off, so the pane is held to
    // placing each character by its plain advance. Pairs such as "AV" in the Latin row would
    // differ if either side kerned.
    QFont font = pane->font();
    font.setKerning(false);
    QTextLayout layout(text, font);
    QTextOption option;
    // Tab stops 80 pixels apart are part of what the pane must match. With another distance here
    // only the tabs row would break.
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();

    // Positions are compared relative to the start of the line, which takes the pane's margin out
    // of the comparison.
    const QPointF origin = pane->PositionPoint(0);
    // Runs one past the last character, because the caret can also stand at the end of the text.
    for (int i = 0; i <= text.size(); ++i) {
        const qreal x = pane->PositionPoint(i).x() - origin.x();
        if (qAbs(x - line.cursorToX(i)) > kFixedUnit)
            QFAIL(qPrintable(QStringLiteral("x of %1: %2, layout %3").arg(i).arg(x).arg(line.cursorToX(i))));
    }
    // A click left of a character's middle lands before it, right of it after.
    for (int i = 0; i < text.size(); ++i) {
        const qreal left = line.cursorToX(i);
        const qreal right = line.cursorToX(i + 1);
        // Tries a quarter and three quarters of the way through the character. For one spanning 10
        // to 18 the clicks fall at 12 and 16 and should give the positions before and after it.
        // The middle itself is avoided, as rounding could send it either way.
        for (const qreal x : {left + (right - left) / 4, left + (right - left) * 3 / 4}) {
            // The extra pixel downwards puts the point inside the first line rather than on its
            // upper edge.
            const qsizetype hit = pane->PositionAt(origin + QPointF(x, 1));
            QCOMPARE(hit, static_cast<qsizetype>(line.xToCursor(x)));
        }
    }
}

// Wide and narrow letters are set apart by blanks, so a glyph drawn out of place leaves its ink
// inside a blank's span or leaves its own span empty.
void TextPaneTest::glyphsSitWhereTheCaretPlacesThem_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin") << QStringLiteral("M W i M");
    QTest::newRow("Cyrillic") << QStringLiteral("Ж Ш щ Ю");
    QTest::newRow("tabs") << QStringLiteral("M\tW\t\tЖ");
}

// Each character is drawn inside the span that the caret and clicks give
// it: there is ink in a letter's span and none well inside a blank's.
void TextPaneTest::glyphsSitWhereTheCaretPlacesThem()
{
    QFETCH(QString, text);

    const auto pane = ShownPane(Cp1251(text));
    // Black on white makes the grey threshold below mean ink whatever the platform's theme.
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    pane->setPalette(palette);
    // The grab renders the viewport into an image whose pixels are read with the same coordinates
    // that PositionPoint gives.
    const QImage image = pane->viewport()->grab().toImage();
    const int top = static_cast<int>(pane->PositionPoint(0).y());
    // Looks only at pixel columns lying wholly inside the span: 10.3 to 18.6 gives columns 11 to
    // 17. A pixel counts as ink when its grey is below 128, so faint smoothing at a letter's edge
    // does not count.
    const auto inkBetween = [&](qreal left, qreal right) {
        for (int x = qCeil(left); x < qFloor(right); ++x)
            for (int y = top; y < top + pane->LineHeight(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    // A blank's span is narrowed by a pixel on each side, since a neighbour's smoothed edge may
    // spill over: a blank from 10 to 14 is searched at 11 and 12 only. A letter is searched over
    // its whole span.
    for (int i = 0; i < text.size(); ++i) {
        const qreal left = pane->PositionPoint(i).x();
        const qreal right = pane->PositionPoint(i + 1).x();
        if (text.at(i).isSpace())
            QVERIFY2(!inkBetween(left + 1, right - 1), qPrintable(QString::number(i)));
        else
            QVERIFY2(inkBetween(left, right), qPrintable(QString::number(i)));
    }
}

// A line many chunks long keeps marks of its x every chunk or so, which
// edits within it move along; after edits of every kind it must agree
// everywhere with the same text loaded afresh.
void TextPaneTest::longLinePositionsSurviveEdits()
{
    // The same phrase of 17 characters is repeated, mixing Cyrillic, Latin and blanks so that
    // advances vary along the line.
    std::string line;
    // Past the size below which a deletion measures every line afresh.
    while (line.size() < 300'000)
        line += Cp1251("Тарвиль abc WIDE ");
    // Tabs a few chunks apart: an edit's change of x passes unchanged
    // through the chunks before the next tab, which rounds it to tab stops.
    for (std::size_t at = 5'000; at < line.size(); at += 10'007)
        line[at] = '\t';
    const auto edited = ShownPane(line + "\r\nshort");
    // Each edit works on the text the earlier ones left, so these offsets are not places in the
    // original line. Together they replace a few bytes by tabs, insert far more than is removed,
    // delete a long stretch, and split the line in two.
    edited->ReplaceText(10'000, 10'003, u"\t\tMM");
    edited->ReplaceText(20'000, 20'000, QString(9'000, u'Ш'));
    edited->ReplaceText(40'000, 52'000, u"");
    edited->ReplaceText(30'000, 30'000, u"Щ\nЩ");
    // Typing near the very start shifts all that follows on the first line, so what was kept about
    // its x has to move with it.
    edited->SetCursorPosition(3);
    Press(edited.get(), Typed(QStringLiteral("ЁжW ")));
    // The end of the text is in the short last line, so this typing happens away from the long
    // one.
    edited->SetCursorPosition(edited->ByteLength());
    Press(edited.get(), Typed(QStringLiteral("Ёж")));
    // Then many small edits here and there in the long line.
    QRandomGenerator random(5);
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("\t"), QStringLiteral("Жм "), QStringLiteral("x\ty")};
    for (int edit = 0; edit < 60; ++edit) {
        const qsizetype at = random.bounded(250'000);
        // About one edit in three first removes up to 8,999 bytes; the rest only insert. The
        // removal has a random length, so its ends fall anywhere within a chunk.
        const qsizetype removed = random.bounded(3) == 0 ? random.bounded(9'000) : 0;
        edited->ReplaceText(at, at + removed, pieces[random.bounded(4)]);
    }

    // The fresh pane loads the edited pane's final bytes, so both hold the same text and differ
    // only in how they came to measure it.
    const auto fresh = ShownPane(std::string(edited->Bytes()));
    const std::string_view bytes = fresh->Bytes();
    // Line starts are found from LF bytes in the loaded text, not asked of the pane, so a mistake
    // of the pane about its lines cannot hide itself.
    const auto secondLine = static_cast<qsizetype>(bytes.find('\n')) + 1;
    const auto thirdLine = static_cast<qsizetype>(bytes.find('\n', static_cast<std::size_t>(secondLine))) + 1;
    // A step of 997 leaves 11 over the 17-character phrase, so successive samples fall on
    // different letters of it. Checking each of several hundred thousand positions is not needed.
    for (qsizetype at = 0; at < fresh->ByteLength(); at += 997) {
        const qsizetype lineStart = at < secondLine ? 0 : at < thirdLine ? secondLine : thirdLine;
        // The start of the line is subtracted on both sides because the two panes are scrolled
        // differently: the edited one has followed its caret while the fresh one stays at the left
        // edge.
        const qreal x = edited->PositionPoint(at).x() - edited->PositionPoint(lineStart).x();
        const qreal freshX = fresh->PositionPoint(at).x() - fresh->PositionPoint(lineStart).x();
        // The comparison is exact, with no tolerance, so that even a small drift gathered over
        // many edits fails.
        if (x != freshX)
            QFAIL(qPrintable(QStringLiteral("x of %1: %2, afresh %3").arg(at).arg(x).arg(freshX)));
    }
    // The caret at the end of the long line is in view, and the range reaches it.
    QVERIFY(edited->viewport()->rect().contains(edited->cursorRect()));
    // After edits the range may be wider than a fresh load's but not narrower, as a narrower one
    // would leave the end of the line out of reach.
    QVERIFY(edited->horizontalScrollBar()->maximum() >= fresh->horizontalScrollBar()->maximum());
}

// Equal from and to mean an insertion, an empty replacement a deletion. Offset 10 lies near the
// start of the first line, ahead of its tabs, so the tabs have to absorb the shift; the last row
// breaks the line at 50,000, still ahead of the tabs that begin at 70,000.
void TextPaneTest::longLinesEditedOnceAgreeWithAFreshLoad_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("replacement");

    QTest::newRow("a letter typed") << 10 << 10 << QStringLiteral("Ж");
    QTest::newRow("a tab typed") << 10 << 10 << QStringLiteral("\t");
    QTest::newRow("a letter erased") << 10 << 11 << QString();
    QTest::newRow("a word replaced by a wider one") << 10 << 17 << QStringLiteral("ЖЖЖЖЖЖЖЖЖЖ");
    QTest::newRow("more than two chunks erased") << 10 << 9'010 << QString();
    QTest::newRow("a line break typed") << 10 << 10 << QStringLiteral("\n");
    QTest::newRow("a line break typed far into the line") << 50'000 << 50'000 << QStringLiteral("\n");
}

// Two loaded lines of many chunks, with tabs in their second halves only: an
// edit near the start of the first shifts what follows by less than a tab
// stop up to the first tab, and by whole tab stops after it. Every place must
// then be where a fresh load of the same text puts it, asked before anything
// else measures the lines again.
void TextPaneTest::longLinesEditedOnceAgreeWithAFreshLoad()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, replacement);

    constexpr std::size_t kLineLength = 140'000; // two make more than a deletion measures afresh
    std::string line;
    while (line.size() < kLineLength)
        line += Cp1251("Тарвиль abc WIDE ");
    // The phrase does not divide the length evenly: 8,236 repeats make 140,012 bytes, and the last
    // 12 are cut off so that both lines have exactly the chosen size.
    line.resize(kLineLength);
    // Tabs overwrite bytes at 70,000, 75,003 and so on up to 135,039, 14 in all, and the length
    // stays as it was.
    for (std::size_t at = kLineLength / 2; at < kLineLength; at += 5'003)
        line[at] = '\t';
    const auto edited = ShownPane();
    // The text comes in by LoadBytes after the pane is shown, then gets a single edit, so what is
    // checked is the first edit after a load.
    edited->LoadBytes(line + "\r\n" + line);
    edited->ReplaceText(from, to, replacement);
    // With the caret at the start the pane is scrolled back to where a fresh one begins, so the
    // points below can be compared as they are, without subtracting a line start.
    edited->SetCursorPosition(0);
    const auto fresh = ShownPane(std::string(edited->Bytes()));

    for (qsizetype at = 0; at <= fresh->ByteLength(); at += 997) {
        const QPointF place = fresh->PositionPoint(at);
        if (edited->PositionPoint(at) != place)
            QFAIL(qPrintable(
                QStringLiteral("%1 is at %2, afresh at %3").arg(at).arg(edited->PositionPoint(at).x()).arg(place.x())));
        // Aims 0.3 of a pixel right of the place and halfway down the line, so PositionAt is tried
        // at the same points as PositionPoint. The two panes are compared with each other there,
        // not with the sampled offset.
        const QPointF justRight = place + QPointF(0.3, fresh->LineHeight() / 2.0);
        QCOMPARE(edited->PositionAt(justRight), fresh->PositionAt(justRight));
    }
}

void TextPaneTest::largeTextMeasuredInHalves_data()
{
    QTest::addColumn<std::string>("text");

    // A text of 1 MiB or more is measured in two halves side by side, cut at
    // the start of the line that holds its middle byte: the widest line and
    // the lines of many chunks, which keep marks, on either side of the cut
    // and across it.
    constexpr std::size_t kSize = std::size_t{1} << 20;
    // Each short line is 13 bytes with its break, far narrower than the long line inserted among
    // them.
    std::string shortLines;
    while (shortLines.size() < kSize)
        shortLines += Cp1251("Тарвиль abc\r\n");
    // Longer than three chunks, so the line keeps several marks, and with tabs in it, so that
    // measuring has to round to tab stops within the line as well.
    std::string longLine;
    while (longLine.size() < 3 * tarvil::LineGeometry::kChunk + 100)
        longLine += Cp1251("Ж\tWIDE ");
    // Inserts the line at the start of the first short line that begins after the given offset, so
    // no short line is split. Given 0, the first LF is at index 12 and the insertion goes to index
    // 13, making the long line the second one.
    const auto with = [&](std::size_t at, const std::string &line) {
        std::string text = shortLines;
        const std::size_t lineStart = text.find('\n', at) + 1;
        return text.insert(lineStart, line + "\r\n");
    };
    // Inserting L bytes moves the middle byte from M to about M + L/2, so the offsets allow for
    // the shift. A line put in at about M - L/4 ends near M + 3L/4 and holds the new middle; one
    // put in at about M - L - 40 ends before it.
    const std::size_t middle = shortLines.size() / 2;
    QTest::newRow("widest line first") << with(0, longLine);
    QTest::newRow("widest line just before the cut") << with(middle - longLine.size() - 40, longLine);
    QTest::newRow("widest line holding the middle byte") << with(middle - longLine.size() / 4, longLine);
    // Ten bytes before the end lies within the last short line, so the search finds the final LF
    // and the long line is appended after it.
    QTest::newRow("widest line last") << with(shortLines.size() - 10, longLine);
    // With no break at all the line that holds the middle byte starts at 0, so the cut falls at
    // the very start and one of the halves is empty.
    QTest::newRow("one long line") << std::string(kSize, 'W');
}

// Measured by the loading thread's Prepare and afresh by the pane itself,
// every place is the same.
void TextPaneTest::largeTextMeasuredInHalves()
{
    QFETCH(std::string, text);

    const auto prepared = ShownPane();
    // The advances are taken from the pane that will receive the result, because the measured
    // widths are only right for the font they were taken with.
    prepared->LoadPrepared(TextPane::Prepare(tarvil::PreparedText(text), prepared->Advances()));
    const auto measured = ShownPane();
    measured->LoadBytes(text);
    QCOMPARE(prepared->horizontalScrollBar()->maximum(), measured->horizontalScrollBar()->maximum());
    // Sampling by 499 leaves 5 over a short line's 13 bytes, so the samples move through the
    // columns instead of hitting the same one on each line.
    for (qsizetype at = 0; at <= measured->ByteLength(); at += 499) {
        if (prepared->PositionPoint(at) != measured->PositionPoint(at))
            QFAIL(qPrintable(QStringLiteral("%1 is at %2, measured afresh at %3")
                                 .arg(at)
                                 .arg(prepared->PositionPoint(at).x())
                                 .arg(measured->PositionPoint(at).x())));
    }
}

// A line of more pixels than an int counts, as a long line in a large font
// makes: its end can be scrolled to, and the caret there is in view.
void TextPaneTest::lineWiderThanIntPixelsScrollsToItsEnd()
{
    const auto pane = ShownPane();
    QFont font = pane->font();
    font.setPixelSize(4000);
    pane->setFont(font);
    pane->SetBytes(std::string(1 << 20, 'W'));
    QVERIFY(QFontMetricsF(font).horizontalAdvance(u'W') * (1 << 20) > INT_MAX);

    // The first half reaches the end through the caret, with the pane scrolling to follow it.
    QTest::keyClick(pane.get(), Qt::Key_End, Qt::ControlModifier);
    const QRect caret = pane->cursorRect();
    QVERIFY2(caret.left() >= 0 && caret.right() < pane->viewport()->width(), "the caret at the end of the line is out of view");

    // The second half reaches the end through the scroll bar alone. It is first set to 0 so that
    // the maximum has to bring the view back.
    QScrollBar *bar = pane->horizontalScrollBar();
    bar->setValue(0);
    bar->setValue(bar->maximum());
    // At the far end of the range the viewport's last pixel column must already hit the end of the
    // text; a range that stopped short would give an earlier position.
    const QPointF rightEdge(pane->viewport()->width() - 1, pane->LineHeight() / 2.0);
    QCOMPARE(pane->PositionAt(rightEdge), pane->ByteLength());
}

// Carets and anchors are byte offsets, so a CR LF counts as two. The anchor comes before the caret
// in the expected values: where they differ, a selection is left, and its direction matters.
void TextPaneTest::keyboardEditing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedCaret");

    Keys typing;
    typing += Typed(QStringLiteral("Щит!"));
    QTest::newRow("typing Cyrillic") << QString() << 0 << typing << QStringLiteral("Щит!") << 4 << 4;

    Keys enter;
    // Three ways to press Enter each put in a CR LF, so the caret goes from 1 to 1 + 3 * 2 = 7.
    enter += Pressed(Qt::Key_Return);
    enter += Pressed(Qt::Key_Enter, Qt::KeypadModifier);
    enter += Pressed(Qt::Key_Return, Qt::ShiftModifier);
    QTest::newRow("Enter, keypad Enter, Shift+Enter") << QStringLiteral("ab") << 1 << enter
                                                      << QStringLiteral("a\r\n\r\n\r\nb") << 7 << 7;

    Keys backspace;
    // Caret 3 is just after the CR LF. Both bytes go in one press and the caret ends at 1;
    // removing only the LF would leave a stray CR.
    backspace += Pressed(Qt::Key_Backspace);
    QTest::newRow("Backspace takes a CR LF") << QStringLiteral("a\r\nb") << 3 << backspace << QStringLiteral("ab") << 1 << 1;

    Keys del;
    del += Pressed(Qt::Key_Delete);
    QTest::newRow("Delete takes a CR LF") << QStringLiteral("a\r\nb") << 1 << del << QStringLiteral("ab") << 1 << 1;

    Keys right;
    // One press goes from 1 to 3, over both bytes of the break. The x typed next shows the place
    // and moves the caret to 4.
    right += Pressed(Qt::Key_Right);
    right += Typed(QStringLiteral("x"));
    QTest::newRow("Right steps over a CR LF") << QStringLiteral("a\r\nb") << 1 << right << QStringLiteral("a\r\nxb") << 4 << 4;

    Keys left;
    left += Pressed(Qt::Key_Left);
    QTest::newRow("Left steps over a lone LF") << QStringLiteral("a\nb") << 2 << left << QStringLiteral("a\nb") << 1 << 1;

    Keys shiftHome;
    // The second line starts at 4, so Home goes there and not to the start of the text, while the
    // anchor stays at 6.
    shiftHome += Pressed(Qt::Key_Home, Qt::ShiftModifier);
    QTest::newRow("Shift+Home") << QStringLiteral("ab\r\ncd") << 6 << shiftHome << QStringLiteral("ab\r\ncd") << 6 << 4;

    Keys endKey;
    endKey += Pressed(Qt::Key_End);
    QTest::newRow("End stops before CR LF") << QStringLiteral("ab\r\ncd") << 0 << endKey << QStringLiteral("ab\r\ncd") << 2 << 2;

    Keys words;
    // The first press stops at 4, before the comma; the second, with Shift, passes the comma and
    // the blank to 6, the start of the next word. The anchor is where the first press ended.
    words += Pressed(Qt::Key_Right, Qt::ControlModifier);
    words += Pressed(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Right stops at punctuation, with Shift") << QStringLiteral("один, два три") << 0 << words
                                                                  << QStringLiteral("один, два три") << 4 << 6;

    Keys wordLeft;
    // From 12 the presses stop at 9 and then at 5, the starts of the words.
    wordLeft += Pressed(Qt::Key_Left, Qt::ControlModifier);
    wordLeft += Pressed(Qt::Key_Left, Qt::ControlModifier);
    QTest::newRow("Ctrl+Left twice") << QStringLiteral("один два три") << 12 << wordLeft
                                     << QStringLiteral("один два три") << 5 << 5;

    Keys toEnd;
    // The selection runs from 1 to the end over the line break, and the typed letter replaces all
    // of it.
    toEnd += Pressed(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    toEnd += Typed(QStringLiteral("z"));
    QTest::newRow("Shift+Ctrl+End, typed over") << QStringLiteral("ab\r\ncd") << 1 << toEnd << QStringLiteral("az") << 2 << 2;

    Keys downs;
    // The lines start at 0, 5 and 8. The caret leaves column 2, has to stop at 6 on the one-letter
    // line, and comes back to column 2 at 10, so the wanted place is remembered apart from the
    // caret itself.
    downs += Pressed(Qt::Key_Down);
    downs += Pressed(Qt::Key_Down);
    QTest::newRow("Down keeps its column past a short line") << QStringLiteral("abc\r\nd\r\nefg") << 2 << downs
                                                             << QStringLiteral("abc\r\nd\r\nefg") << 10 << 10;

    Keys downLeftDown;
    // The lines start at 0, 6 and 12. Down goes from 3 to 9, Left to 8, Down to 14: a sideways
    // move replaces the remembered column, where keeping the old one would give 15.
    downLeftDown += Pressed(Qt::Key_Down);
    downLeftDown += Pressed(Qt::Key_Left);
    downLeftDown += Pressed(Qt::Key_Down);
    QTest::newRow("Down keeps to the column that Left chose") << QStringLiteral("abcd\r\nabcd\r\nabcd") << 3 << downLeftDown
                                                              << QStringLiteral("abcd\r\nabcd\r\nabcd") << 14 << 14;

    Keys collapse;
    // Two presses select from 3 back to 1. Right then only drops the selection, at its right end
    // 3, rather than stepping from the caret to 2.
    collapse += Pressed(Qt::Key_Left, Qt::ShiftModifier);
    collapse += Pressed(Qt::Key_Left, Qt::ShiftModifier);
    collapse += Pressed(Qt::Key_Right);
    QTest::newRow("Right leaves a selection at its end") << QStringLiteral("abcd") << 3 << collapse
                                                         << QStringLiteral("abcd") << 3 << 3;

    Keys pageDown;
    // Three lines are less than a page, so the caret goes to the end of the text at 7 and
    // Backspace erases everything from 1 on.
    pageDown += Pressed(Qt::Key_PageDown, Qt::ShiftModifier);
    pageDown += Pressed(Qt::Key_Backspace);
    QTest::newRow("Shift+PageDown past the end, erased") << QStringLiteral("a\r\nb\r\nc") << 1 << pageDown
                                                         << QStringLiteral("a") << 1 << 1;
}

void TextPaneTest::keyboardEditing()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(Keys, keys);
    QFETCH(QString, expected);
    QFETCH(int, expectedAnchor);
    QFETCH(int, expectedCaret);

    const auto pane = ShownPane(Cp1251(text));
    pane->SetCursorPosition(caret);
    // The bytes, the anchor and the caret are checked only after the last key, so a row describes
    // the result of the whole sequence.
    Press(pane.get(), keys);
    QCOMPARE(FromCp1251(pane->Bytes()), expected);
    QCOMPARE(pane->AnchorPosition(), expectedAnchor);
    QCOMPARE(pane->CursorPosition(), expectedCaret);
}

// The last row first makes a selection from 3 to 2 and then drops it by Home, so the pane has a
// selection to clear as well as a caret to move.
void TextPaneTest::caretIsRepaintedWhereItMoves_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Keys>("keys");

    QTest::newRow("Right") << 1 << Pressed(Qt::Key_Right);
    QTest::newRow("End") << 0 << Pressed(Qt::Key_End);
    QTest::newRow("Down") << 0 << Pressed(Qt::Key_Down);
    QTest::newRow("a selection collapsed") << 3 << (Pressed(Qt::Key_Left, Qt::ShiftModifier) + Pressed(Qt::Key_Home));
}

void TextPaneTest::caretIsRepaintedWhereItMoves()
{
    QFETCH(int, from);
    QFETCH(Keys, keys);

    const auto pane = ShownPane(Cp1251("abcdef\r\nghijkl"));
    // Paint events reach the viewport only once its window is exposed; before that there would be
    // nothing to collect.
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->SetCursorPosition(from);
    // Handles the repaints that the first caret move asked for, so that the filter installed next
    // collects only what the keys cause.
    QCoreApplication::processEvents();
    // The viewport owns the object, so it goes away together with the pane.
    auto *painted = new PaintedRegion(pane->viewport());
    Press(pane.get(), keys);
    // Where the caret was and where it is now are repainted together.
    QTRY_VERIFY(!painted->region.isEmpty());
    const QRect caret = pane->cursorRect();
    // The part of the painted region that lies under the new caret must be the whole caret.
    // Painting more than that is allowed.
    QCOMPARE(painted->region & caret, QRegion(caret));
}

// The lines start at 0, 8, 16 and 24. The rows cover selections that vanish, by a key and by
// clicks on either side, and edits that move the lines below up or down, where much more than the
// caret's own line changes.
void TextPaneTest::whatChangesIsRepainted_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("clickAt"); // -1: no click

    // "abcdef\r\nghijkl\r\nmnopqr\r\nstuvwx"
    QTest::newRow("a selection across lines, Home") << 2 << 19 << Pressed(Qt::Key_Home) << -1;
    QTest::newRow("a selection within a line, Home") << 11 << 13 << Pressed(Qt::Key_Home) << -1;
    QTest::newRow("a selection across lines, a click after it") << 2 << 12 << Keys() << 20;
    QTest::newRow("a selection across lines, a click before it") << 12 << 19 << Keys() << 1;
    QTest::newRow("Backspace joining two lines") << 8 << 8 << Pressed(Qt::Key_Backspace) << -1;
    QTest::newRow("Delete joining two lines") << 6 << 6 << Pressed(Qt::Key_Delete) << -1;
    QTest::newRow("a letter typed") << 9 << 9 << Typed(QStringLiteral("Ж")) << -1;
    QTest::newRow("Enter") << 9 << 9 << Pressed(Qt::Key_Return) << -1;
}

// Every pixel that an edit or a move changes is repainted: a freshly drawn
// view differs from the one before only where the pane asked to repaint.
void TextPaneTest::whatChangesIsRepainted()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(Keys, keys);
    QFETCH(int, clickAt);

    const auto pane = ShownPane(Cp1251("abcdef\r\nghijkl\r\nmnopqr\r\nstuvwx"));
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->SetSelection(anchor, caret);
    QCoreApplication::processEvents();
    // The picture before is grabbed ahead of installing the filter: grabbing paints the viewport
    // too and would count as a repaint of all of it.
    const QImage before = pane->viewport()->grab().toImage();
    auto painted = std::make_unique<PaintedRegion>(pane->viewport());
    Press(pane.get(), keys);
    // A click row has no keys and a key row has no click, so only one of the two acts.
    if (clickAt >= 0)
        Click(*pane, MiddleOf(*pane, clickAt, clickAt));
    QTRY_VERIFY(!painted->region.isEmpty());
    // The region is copied out and the filter removed before the second grab, again because the
    // grab itself paints.
    const QRegion region = painted->region;
    painted.reset();
    const QImage after = pane->viewport()->grab().toImage();

    QCOMPARE(after.size(), before.size());
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            // Works one way only: a changed pixel must lie in the repainted region, while
            // repainting pixels that stayed the same is no failure.
            if (after.pixel(x, y) != before.pixel(x, y) && !region.contains(QPoint(x, y)))
                QFAIL(qPrintable(QStringLiteral("%1,%2 changed but was not repainted").arg(x).arg(y)));
        }
    }
}

void TextPaneTest::caretStaysInViewAsItMoves_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("caret"); // -1: the end
    QTest::addColumn<Keys>("keys");

    // A hundred numbered lines and a last one without a break make 101, far more than fit in the
    // view.
    std::string manyLines;
    for (int line = 0; line < 100; ++line)
        manyLines += "line " + std::to_string(line) + "\r\n";
    manyLines += "end";
    // Wide lines between narrow ones: moves up and down scroll across as well.
    std::string wideAndNarrow;
    for (int line = 0; line < 30; ++line)
        wideAndNarrow += (line % 3 == 0 ? std::string(300, 'W') + " end" : std::string("ab")) + "\r\n";
    wideAndNarrow += std::string(300, 'M');

    // Repeats a whole sequence, not just one key, so that End, Down, Home, Down can be run through
    // as a group.
    const auto times = [](int count, const Keys &keys) {
        Keys repeated;
        for (int i = 0; i < count; ++i)
            repeated += keys;
        return repeated;
    };
    // It takes 100 presses to reach the last line, so the 101st also tries a move that has nowhere
    // to go.
    QTest::newRow("Down, line after line") << manyLines << 0 << times(101, Pressed(Qt::Key_Down));
    QTest::newRow("Up, line after line") << manyLines << -1 << times(101, Pressed(Qt::Key_Up));
    QTest::newRow("Shift+Down") << manyLines << 0 << times(101, Pressed(Qt::Key_Down, Qt::ShiftModifier));
    QTest::newRow("PageDown") << manyLines << 0 << times(10, Pressed(Qt::Key_PageDown));
    QTest::newRow("PageUp") << manyLines << -1 << times(10, Pressed(Qt::Key_PageUp));
    QTest::newRow("Ctrl+End, Ctrl+Home") << manyLines << 0
                                         << Pressed(Qt::Key_End, Qt::ControlModifier) + Pressed(Qt::Key_Home, Qt::ControlModifier);
    QTest::newRow("End, Down, Home, Down") << wideAndNarrow << 0
                                           << times(15, Pressed(Qt::Key_End) + Pressed(Qt::Key_Down) + Pressed(Qt::Key_Home) +
                                                            Pressed(Qt::Key_Down));
    // Offset 304 is the end of the first wide line, before its break.
    QTest::newRow("Down from the end of a wide line") << wideAndNarrow << 304 << times(30, Pressed(Qt::Key_Down));
    QTest::newRow("Up from the end of a wide line") << wideAndNarrow << -1 << times(30, Pressed(Qt::Key_Up));
    QTest::newRow("Ctrl+End, Ctrl+Home across wide lines")
        << wideAndNarrow << 0 << Pressed(Qt::Key_End, Qt::ControlModifier) + Pressed(Qt::Key_Home, Qt::ControlModifier);
    QTest::newRow("Left along a wide line") << wideAndNarrow << -1 << times(300, Pressed(Qt::Key_Left));
    // The first 304 presses walk along the wide line, and the rest cross its break, the narrow
    // line after it and the start of the line after that.
    QTest::newRow("Right along a wide line") << wideAndNarrow << 0 << times(310, Pressed(Qt::Key_Right));
}

// After every press the whole caret is in view.
void TextPaneTest::caretStaysInViewAsItMoves()
{
    QFETCH(std::string, text);
    QFETCH(int, caret);
    QFETCH(Keys, keys);

    const auto pane = ShownPane(text);
    pane->SetCursorPosition(caret < 0 ? pane->ByteLength() : caret);
    const QRect view = pane->viewport()->rect();
    // Placing the caret by SetCursorPosition must scroll too, so the view is checked before any
    // key is pressed.
    QVERIFY(view.contains(pane->cursorRect()));
    for (qsizetype press = 0; press < keys.size(); ++press) {
        // Keys go one at a time, because a caret out of view after one press could be back in view
        // by the end of the sequence. The report counts presses from 1.
        Press(pane.get(), {keys[press]});
        const QRect rect = pane->cursorRect();
        if (!view.contains(rect))
            QFAIL(qPrintable(QStringLiteral("after press %1 the caret at %2 is drawn at %3,%4, out of %5x%6")
                                 .arg(press + 1)
                                 .arg(pane->CursorPosition())
                                 .arg(rect.x())
                                 .arg(rect.y())
                                 .arg(view.width())
                                 .arg(view.height())));
    }
}

void TextPaneTest::caretJustLeftOfTheViewIsScrolledIntoView_data()
{
    QTest::addColumn<bool>("click"); // or Left

    QTest::newRow("a click on the character the edge cuts") << true;
    QTest::newRow("Left onto it") << false;
}

// A caret less than a pixel left of the view is drawn on the pixel left of
// it, out of view: it is scrolled in like any other.
void TextPaneTest::caretJustLeftOfTheViewIsScrolledIntoView()
{
    QFETCH(bool, click);

    const auto pane = ShownPane(std::string(300, 'W'));
    // Looks for a character whose left edge is not on a whole pixel, as only such an edge can end
    // up less than a pixel outside the view. A font whose W is a whole number of pixels wide
    // offers none, and the test is skipped.
    qsizetype at = 100;
    while (at < 200 && pane->PositionPoint(at).x() == qFloor(pane->PositionPoint(at).x()))
        ++at;
    if (at == 200)
        QSKIP("the font's W is a whole number of pixels wide");
    // Scrolls one pixel past the whole part of the edge. An edge at 812.25 with the bar at 813
    // lies at -0.75, which is between -1 and 0 as the check below requires.
    pane->horizontalScrollBar()->setValue(qFloor(pane->PositionPoint(at).x()) + 1);
    QVERIFY(pane->PositionPoint(at).x() > -1 && pane->PositionPoint(at).x() < 0);

    if (click) {
        // One pixel from the left edge is still in the left half of the cut character, so the
        // click lands before it, on the position just outside the view.
        Click(*pane, QPointF(1, pane->LineHeight() / 2.0));
    } else {
        // The other way there starts one position to the right, from which Left makes the same
        // step out of view.
        pane->SetCursorPosition(at + 1);
        QTest::keyClick(pane.get(), Qt::Key_Left);
    }
    QCOMPARE(pane->CursorPosition(), at);
    QVERIFY2(pane->viewport()->rect().contains(pane->cursorRect()), qPrintable(QString::number(pane->cursorRect().x())));
}

void TextPaneTest::tabMovesFocusOn()
{
    // The window is on the stack and parents its children, so they are destroyed with it.
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *pane = new TextPane(&window);
    auto *after = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(pane);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    // Focus is only given to widgets of the active window, so the test has to wait for activation
    // before it asks for focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());

    QTest::keyClick(pane, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    pane->setFocus();
    // Keyboards send Shift+Tab as a Backtab with Shift held, so that is what the pane gets here.
    QTest::keyClick(pane, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(before->hasFocus());
    // The pane stayed empty: Tab moved the focus and typed nothing.
    QCOMPARE(pane->ByteLength(), qsizetype{0});
}

void TextPaneTest::selectAllKeyIsLeftToTheWindow()
{
    const auto pane = ShownPane(Cp1251("abc"));
    // Ctrl+A arrives with a control character as its text. The pane must neither type it nor
    // select, and must leave the event unaccepted so that the window can act on it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(pane.get(), &press);
    QVERIFY(!press.isAccepted());
    QKeyEvent overriding(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    // A new event starts out accepted. Ignoring it first means that an accepted event afterwards
    // is the pane's own doing.
    overriding.ignore();
    QApplication::sendEvent(pane.get(), &overriding);
    QVERIFY(!overriding.isAccepted());
    QVERIFY(!pane->HasSelection());

    // The keys the pane acts on are claimed before the window's shortcuts.
    QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    copy.ignore();
    QApplication::sendEvent(pane.get(), &copy);
    QVERIFY(copy.isAccepted());
}

// The modifiers travel as an int column and are turned back into flags in the test. The second
// column says whether the key should type and also whether the pane should claim it ahead of
// shortcuts; the two go together.
void TextPaneTest::altKeysAreLeftToTheWindow_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("types");

    QTest::newRow("Alt") << int(Qt::AltModifier) << false;
    QTest::newRow("Alt+Shift") << int(Qt::AltModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Alt") << int(Qt::ControlModifier | Qt::AltModifier) << false;
    QTest::newRow("AltGr, a group switch") << int(Qt::GroupSwitchModifier) << true;
    QTest::newRow("no modifier") << int(Qt::NoModifier) << true;
}

// A key with Alt opens the window's menus, whatever text the layout gives it.
void TextPaneTest::altKeysAreLeftToTheWindow()
{
    QFETCH(int, modifiers);
    QFETCH(bool, types);

    const auto pane = ShownPane(Cp1251("abc"));
    const auto held = Qt::KeyboardModifiers(modifiers);
    QKeyEvent overriding(QEvent::ShortcutOverride, 0x41A, held, QStringLiteral("к")); // К of the Russian layout
    overriding.ignore();
    // Asks first whether the pane claims the key, then sends the key itself. Both must agree, or a
    // key would be claimed and lost, or would type and also trigger a menu.
    QApplication::sendEvent(pane.get(), &overriding);
    QCOMPARE(overriding.isAccepted(), types);
    QTest::sendKeyEvent(QTest::Click, pane.get(), Qt::Key(0x41A), QStringLiteral("к"), held);
    // The caret is at 0 after loading, so a letter that is typed appears before "abc".
    QCOMPARE(FromCp1251(pane->Bytes()), types ? QStringLiteral("кabc") : QStringLiteral("abc"));
}

// The second line starts at 8, so 9 and 10 lie after its first and second letters. A drag to the
// left leaves the caret before the anchor.
void TextPaneTest::mouseSelection_data()
{
    QTest::addColumn<int>("pressAt");
    QTest::addColumn<int>("releaseAt");
    QTest::addColumn<bool>("shiftClick"); // then Shift+click at releaseAt instead of dragging
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedCaret");

    QTest::newRow("click") << 3 << 3 << false << 3 << 3;
    QTest::newRow("drag right across lines") << 2 << 9 << false << 2 << 9;
    QTest::newRow("drag left") << 9 << 1 << false << 9 << 1;
    QTest::newRow("Shift+click") << 1 << 10 << true << 1 << 10;
}

void TextPaneTest::mouseSelection()
{
    QFETCH(int, pressAt);
    QFETCH(int, releaseAt);
    QFETCH(bool, shiftClick);
    QFETCH(int, expectedAnchor);
    QFETCH(int, expectedCaret);

    const auto pane = ShownPane(Cp1251("abcdef\r\nghijkl"));
    // The points are on caret boundaries, not inside characters, so the offsets in the rows are
    // exactly where the caret should land.
    const QPointF press = MiddleOf(*pane, pressAt, pressAt);
    const QPointF release = MiddleOf(*pane, releaseAt, releaseAt);
    if (shiftClick) {
        Click(*pane, press);
        Click(*pane, release, Qt::ShiftModifier);
    } else {
        SendMouse(*pane, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own but lists the left one as held, which is what makes it a
        // drag.
        SendMouse(*pane, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
        SendMouse(*pane, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
    }
    QCOMPARE(pane->AnchorPosition(), expectedAnchor);
    QCOMPARE(pane->CursorPosition(), expectedCaret);
}

// The text breaks at 4, 5, 6, 13, 16 and 20. An underscore and digits belong to a word, and a run
// of blanks or of punctuation is selected as a whole.
void TextPaneTest::doubleClickSelectsWord_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");

    // "Ёжик, hello_1   ...!"
    QTest::newRow("Cyrillic word") << 2 << 0 << 4;
    QTest::newRow("Latin word with digit and underscore") << 8 << 6 << 13;
    QTest::newRow("blanks") << 14 << 13 << 16;
    QTest::newRow("punctuation run") << 17 << 16 << 20;
}

void TextPaneTest::doubleClickSelectsWord()
{
    QFETCH(int, at);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);

    const auto pane = ShownPane(Cp1251("Ёжик, hello_1   ...!\r\nnext"));
    const QPointF point = MiddleOf(*pane, at, at + 1);
    Click(*pane, point);
    // Qt sends the second press of a double click as its own event type, after a complete first
    // click, so the sequence is press, release, double click, release.
    SendMouse(*pane, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    SendMouse(*pane, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(pane->SelectionStart(), expectedStart);
    QCOMPARE(pane->SelectionEnd(), expectedEnd);
}

// The words lie at 0 to 4, 5 to 8 and 9 to 12, then at 14 to 20 and 21 to 25 on the second line.
// Dragging back from a word puts the anchor at its far end: a double click at 10 and a drag to 1
// give anchor 12 and caret 0, so the word first clicked stays selected. The last line has no break
// to take, so its selection ends at 25.
void TextPaneTest::multipleClicksSelectByWordsAndLines_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("dragTo"); // -1: no drag
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedCaret");

    // "один два три\r\nчетыре пять"
    QTest::newRow("double click, drag right by words") << 2 << 6 << 10 << 5 << 12;
    QTest::newRow("double click, drag left by words") << 2 << 10 << 1 << 12 << 0;
    QTest::newRow("double click, drag onto the next line") << 2 << 6 << 16 << 5 << 20;
    QTest::newRow("triple click takes the line and its break") << 3 << 6 << -1 << 0 << 14;
    QTest::newRow("triple click on the last line") << 3 << 16 << -1 << 14 << 25;
    QTest::newRow("triple click, drag down by lines") << 3 << 2 << 16 << 0 << 25;
    QTest::newRow("triple click, drag up by lines") << 3 << 16 << 2 << 25 << 0;
}

void TextPaneTest::multipleClicksSelectByWordsAndLines()
{
    QFETCH(int, clicks);
    QFETCH(int, at);
    QFETCH(int, dragTo);
    QFETCH(int, expectedAnchor);
    QFETCH(int, expectedCaret);

    const auto pane = ShownPane(Cp1251("один два три\r\nчетыре пять"));
    const QPointF point = MiddleOf(*pane, at, at + 1);
    Click(*pane, point);
    SendMouse(*pane, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    // Qt has no event for a triple click: the third press comes as an ordinary one soon after the
    // double click, and the pane has to recognise it itself.
    if (clicks == 3) {
        SendMouse(*pane, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
        SendMouse(*pane, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    }
    // Without a drag the button is let go where it was pressed.
    QPointF release = point;
    if (dragTo >= 0) {
        release = MiddleOf(*pane, dragTo, dragTo + 1);
        SendMouse(*pane, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
    }
    SendMouse(*pane, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(pane->AnchorPosition(), expectedAnchor);
    QCOMPARE(pane->CursorPosition(), expectedCaret);
}

void TextPaneTest::drops_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected");

    // Dropped text gets the same treatment as pasted text: its LF becomes a CR LF, so "ж\nё" grows
    // to four bytes.
    QTest::newRow("text") << QStringLiteral("ж\nё") << false << true << QStringLiteral("abж\r\nёcd");
    // A file's drop is left to whoever watches the viewport; the pane takes no path as text.
    QTest::newRow("a file alone") << QString() << true << false << QStringLiteral("abcd");
}

// The drag's entry and the drop are sent in the order Qt sends them, and both must be accepted or
// refused alike.
void TextPaneTest::drops()
{
    QFETCH(QString, text);
    QFETCH(bool, withFile);
    QFETCH(bool, accepted);
    QFETCH(QString, expected);

    const auto pane = ShownPane(Cp1251("abcd"));
    QMimeData data;
    if (!text.isEmpty())
        data.setText(text);
    // QMimeData hands out its URLs as text when no text was set, so asking it for text alone would
    // not tell a file from dropped words.
    if (withFile)
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
    const QPointF at = MiddleOf(*pane, 2, 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->viewport(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->viewport(), &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    QCOMPARE(FromCp1251(pane->Bytes()), expected);
}

// The words lie at 0 to 4, 5 to 8 and 10 to 13, with the CR LF at 8. The drop place is an offset
// in the text before the move: taking away 0 to 5 and dropping at 8 means inserting at 3. Dropping
// before the selection needs no such shift.
void TextPaneTest::selectionMovedByDraggingUndoesInOneStep_data()
{
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<int>("dropAt");
    QTest::addColumn<QString>("moved");

    // "один два\r\nтри"
    QTest::newRow("forward") << 0 << 5 << 8 << QStringLiteral("дваодин \r\nтри");
    QTest::newRow("back") << 5 << 8 << 1 << QStringLiteral("одвадин \r\nтри");
    QTest::newRow("onto the next line") << 0 << 5 << 13 << QStringLiteral("два\r\nтриодин ");
    QTest::newRow("with its line break") << 3 << 10 << 13 << QStringLiteral("одитрин два\r\n");
}

// The offscreen platform ends a drag at once with nothing dropped; the
// minimal platform runs Qt's own drag loop, so from offscreen the row runs
// again in a run of this test there.
void TextPaneTest::selectionMovedByDraggingUndoesInOneStep()
{
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(int, dropAt);
    QFETCH(QString, moved);

    // The second run reports the minimal platform, so it skips this branch and does the real test
    // instead of starting a third.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fonts have to be enabled there because the mouse points come from measured text.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal:enable_fonts"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // Qt Test takes a single row as the function's name, a colon and the row's tag, so only
        // the current row is run again.
        const QString row = QString::fromLatin1(QTest::currentTestFunction()) + u':' + QString::fromUtf8(QTest::currentDataTag());
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent"), row});
        // Waits without a limit. The run's combined output becomes the failure message, and a
        // crash fails the row just as a non-zero exit code does.
        QVERIFY(run.waitForFinished(-1));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        return;
    }

    const auto pane = ShownPane(Cp1251("один два\r\nтри"));
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->SetSelection(selectionStart, selectionEnd);
    // The press falls inside the selection, so it picks the selected text up instead of starting a
    // new selection.
    const QPointF press = MiddleOf(*pane, selectionStart, selectionStart + 1);
    const QPointF drop = MiddleOf(*pane, dropAt, dropAt);
    SendMouse(*pane, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // The drag runs an event loop of its own until the button is let go:
    // the mouse moves to the drop and is let go there from within it.
    QMetaObject::invokeMethod(
        pane.get(),
        [&] {
            SendMouse(*pane, QEvent::MouseMove, drop, Qt::NoButton, Qt::LeftButton);
            SendMouse(*pane, QEvent::MouseButtonRelease, drop, Qt::LeftButton, Qt::NoButton);
        },
        Qt::QueuedConnection);
    // This move is far enough to start the drag, and the call does not return until the drag is
    // over. That is why the lambda had to be queued before it, and why the points it captures by
    // reference are still alive when it runs.
    SendMouse(*pane, QEvent::MouseMove, press + QPointF(QApplication::startDragDistance(), 0), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(FromCp1251(pane->Bytes()), moved);

    // A move is a removal and an insertion, but one undo has to bring back both; a second step
    // would leave the text half moved.
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FromCp1251(pane->Bytes()), QStringLiteral("один два\r\nтри"));
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FromCp1251(pane->Bytes()), moved);
}

void TextPaneTest::copyGivesEveryByte()
{
    std::string bytes = AllNonZeroBytes();
    // The lone CR and LF are taken out, as pasting would turn each into a CR LF and the bytes
    // could not come back equal. Of the 255 bytes 253 remain, and the pair put in at 100 makes 255
    // again. Byte 0x98, which Windows-1251 leaves unassigned, is still among them.
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; }), bytes.end());
    bytes.insert(100, "\r\n");
    const auto source = ShownPane(bytes);
    source->SetSelection(0, source->ByteLength());
    source->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    // On the clipboard the CR LF is a single LF, so 255 bytes give 254 characters and the LF
    // stands at index 100.
    QCOMPARE(copied.size(), static_cast<qsizetype>(bytes.size() - 1));
    QCOMPARE(copied.at(100), QChar(u'\n'));

    const auto target = ShownPane();
    target->paste();
    // Pasting turns the LF back into a CR LF, so the round trip through Unicode must restore the
    // same bytes.
    QCOMPARE(AsBytes(target->Bytes()), AsBytes(bytes));
}

// The selection offered to other programs converts its bytes only when
// asked, and keeps them before the text changes.
void TextPaneTest::offeredSelectionStaysWhatWasSelected()
{
    tarvil::TextBuffer text(Cp1251("до один\r\nдва после"));
    // Positions 3 to 12 hold the two words around the line break; 7 and 8 are its CR and LF, which
    // come out as one LF.
    tarvil::LazySelection selection(text, 3, 12);
    QVERIFY(selection.hasText());
    QCOMPARE(selection.text(), QStringLiteral("один\nдва"));

    // Keep has to come before the change: it is what lets the selection still give the old words
    // once the buffer holds other text.
    selection.Keep();
    text.Replace(0, text.Length(), Cp1251("другой текст"));
    QCOMPARE(selection.text(), QStringLiteral("один\nдва"));
    // Only plain text is offered, so a program that prefers HTML finds none.
    QVERIFY(!selection.hasHtml());
}

void TextPaneTest::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    QTest::newRow("every line break becomes CR LF")
        << QStringLiteral("a\rb\nc\r\nd\u2029e\u2028f") << QStringLiteral("<a\r\nb\r\nc\r\nd\r\ne\r\nf>");
    // The length is given explicitly because a plain literal would end at the zero character.
    QTest::newRow("zero characters dropped") << QStringView(u"x\0y", 3).toString() << QStringLiteral("<xy>");

    // Each form of line break is one CR LF, however many follow one another.
    const std::pair<const char *, QString> lineBreaks[] = {
        {"CR LF", QStringLiteral("\r\n")}, {"CR", QStringLiteral("\r")}, {"LF", QStringLiteral("\n")},
        {"U+2028", QStringLiteral("\u2028")}, {"U+2029", QStringLiteral("\u2029")}};
    for (const auto &[name, lineBreak] : lineBreaks) {
        QTest::addRow("%s between letters", name) << u'x' + lineBreak + u'y' << QStringLiteral("<x\r\ny>");
        QTest::addRow("%s twice", name) << u'x' + lineBreak + lineBreak + u'y' << QStringLiteral("<x\r\n\r\ny>");
        QTest::addRow("%s three times", name) << lineBreak + lineBreak + lineBreak << QStringLiteral("<\r\n\r\n\r\n>");
        QTest::addRow("%s alone", name) << lineBreak << QStringLiteral("<\r\n>");
    }
    QTest::newRow("LF then CR") << QStringLiteral("x\n\ry") << QStringLiteral("<x\r\n\r\ny>");
    // The first CR stands alone and the second belongs to the LF, so three characters make two
    // breaks.
    QTest::newRow("CR then CR LF") << QStringLiteral("x\r\r\ny") << QStringLiteral("<x\r\n\r\ny>");
    QTest::newRow("CR LF then LF") << QStringLiteral("x\r\n\ny") << QStringLiteral("<x\r\n\r\ny>");
    QTest::newRow("CR LF CR at the ends") << QStringLiteral("\r\nx\r") << QStringLiteral("<\r\nx\r\n>");
}

void TextPaneTest::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    const auto pane = ShownPane(Cp1251("<selected>"));
    // Selects the eight letters between the brackets, which then show exactly where the pasted
    // text begins and ends.
    pane->SetSelection(1, 9);
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(pane.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(FromCp1251(pane->Bytes()), expected);
}

namespace {

// The ways text comes into a pane.
enum class Way { Key, InputMethod, InputMethodOverTheLastCharacter, Paste, Drop, AssistiveTechnology };

// Puts text in at the selection, as the way does; false for a drop not taken.
bool Insert(TextPane &pane, Way way, const QString &text)
{
    // The ways other than a drop return true even if the pane refuses the text; a refusal shows in
    // the pane's signals and bytes instead.
    switch (way) {
    case Way::Key:
        Press(&pane, Typed(text));
        break;
    case Way::InputMethod:
    case Way::InputMethodOverTheLastCharacter: {
        // The commit goes in at the caret, or over the selection if there is one. The other way
        // asks to replace one character starting one before the caret.
        QInputMethodEvent commit;
        if (way == Way::InputMethod)
            commit.setCommitString(text);
        else
            commit.setCommitString(text, -1, 1);
        QApplication::sendEvent(&pane, &commit);
        break;
    }
    case Way::Paste:
        QGuiApplication::clipboard()->setText(text);
        pane.paste();
        break;
    case Way::Drop: {
        QMimeData data;
        data.setText(text);
        // Drops at the caret's own place, so the result can be compared with that of the other
        // ways.
        const QPointF at = MiddleOf(pane, pane.CursorPosition(), pane.CursorPosition());
        // Qt hands a drop to the widget that took the drag's entry.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.viewport(), &drop);
        return drop.isAccepted();
    }
    case Way::AssistiveTechnology:
        // ReplaceText takes its range from the caller, so the selection is passed in explicitly.
        pane.ReplaceText(pane.SelectionStart(), pane.SelectionEnd(), text);
        break;
    }
    return true;
}

// What a pane said of refused text.
struct Refusal {
    // The character details are filled in only for a refused character and keep their defaults for
    // a refusal by capacity.
    QString kind; // "character" or "capacity"
    bool typed = false;
    tarvil::MissingCharacter missing{};
};

} // namespace

Q_DECLARE_METATYPE(Way)

// Text with a character that Windows-1251 lacks, or text that would pass the
// capacity, is refused whole whichever way it comes, and the pane says why.
void TextPaneTest::refusedWhole_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll"); // or the caret after "a" of "ab"
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qulonglong>("capacity");
    QTest::addColumn<QString>("refused"); // "", "character" or "capacity"
    QTest::addColumn<QString>("character"); // where: "U+… line column"
    QTest::addColumn<QString>("expected");

    // The largest value of the type, used where the capacity should play no part.
    constexpr qulonglong kAny = ~qulonglong{0};
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("paste of é and an emoji")
        << Way::Paste << QStringLiteral("café ") + emoji << false << false << kAny << "character" << "U+00E9 1 4" << "ab";
    QTest::newRow("typed é") << Way::Key << QStringLiteral("é") << false << false << kAny << "character"
                             << "U+00E9 1 1" << "ab";
    QTest::newRow("input method's emoji") << Way::InputMethod << QStringLiteral("ж") + emoji << false << false << kAny
                                          << "character" << "U+1F600 1 2" << "ab";
    QTest::newRow("drop, on its second line") << Way::Drop << QStringLiteral("ж\nщ中") << false << false << kAny
                                              << "character" << "U+4E2D 2 2" << "ab";
    QTest::newRow("assistive technology") << Way::AssistiveTechnology << QStringLiteral("é") << true << false << kAny
                                          << "character" << "U+00E9 1 1" << "ab";
    // The text would be refused for its character as well, but a read-only pane takes no text in
    // the first place, so no signal is expected.
    QTest::newRow("read-only pane says nothing") << Way::Paste << QStringLiteral("é") << false << true << 2ull << ""
                                                 << "" << "ab";

    QTest::newRow("paste that just fits") << Way::Paste << QStringLiteral("cd") << false << false << 4ull << "" << ""
                                          << "acdb";
    QTest::newRow("paste a byte over") << Way::Paste << QStringLiteral("cde") << false << false << 4ull << "capacity"
                                       << "" << "ab";
    // The limit is measured after the break becomes a CR LF: "c\n" is two characters but three
    // bytes, and 2 + 3 is over 4.
    QTest::newRow("paste whose line break is CR LF") << Way::Paste << QStringLiteral("c\n") << false << false << 4ull
                                                     << "capacity" << "" << "ab";
    // What is replaced is taken off first: 2 - 2 + 2 still fits in 2. Adding up before subtracting
    // would refuse it wrongly.
    QTest::newRow("paste over the selection, as long") << Way::Paste << QStringLiteral("xy") << true << false << 2ull
                                                       << "" << "" << "xy";
    QTest::newRow("typed key over") << Way::Key << QStringLiteral("c") << false << false << 2ull << "capacity" << ""
                                    << "ab";
    QTest::newRow("input method over") << Way::InputMethod << QStringLiteral("cde") << false << false << 4ull
                                       << "capacity" << "" << "ab";
    // The same reckoning for an input method that replaces the character before the caret: 2 - 1 +
    // 1 fits in 2.
    QTest::newRow("input method's text over the character before, as long")
        << Way::InputMethodOverTheLastCharacter << QStringLiteral("x") << false << false << 2ull << "" << "" << "xb";
    QTest::newRow("drop over") << Way::Drop << QStringLiteral("cde") << false << false << 4ull << "capacity" << ""
                               << "ab";
}

void TextPaneTest::refusedWhole()
{
    QFETCH(Way, way);
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(bool, readOnly);
    QFETCH(qulonglong, capacity);
    QFETCH(QString, refused);
    QFETCH(QString, character);
    QFETCH(QString, expected);

    const auto pane = ShownPane("ab");
    // The capacity equals the text's present length in some rows, so the pane is full from the
    // start.
    pane->SetCapacity(capacity);
    pane->setReadOnly(readOnly);
    pane->setFocus();
    pane->SetSelection(selectAll ? 0 : 1, selectAll ? 2 : 1);
    // The handlers gather into one list whichever signal fires, so a second signal of either kind
    // shows up as a wrong count.
    QList<Refusal> refusals;
    connect(pane.get(), &TextPane::CharacterRefused, this, [&](const tarvil::MissingCharacter &missing, bool typed) {
        refusals.append({QStringLiteral("character"), typed, missing});
    });
    connect(pane.get(), &TextPane::CapacityExceeded, this,
            [&](bool typed) { refusals.append({QStringLiteral("capacity"), typed, {}}); });
    // The spy is set up after the text is loaded, so it counts only what the insertion causes.
    QSignalSpy changes(pane.get(), &TextPane::textChanged);

    const bool taken = Insert(*pane, way, text);

    QCOMPARE(FromCp1251(pane->Bytes()), expected);
    if (way == Way::Drop)
        QCOMPARE(taken, refused.isEmpty());
    if (refused.isEmpty()) {
        QVERIFY(refusals.isEmpty());
        return;
    }
    // A refusal must leave no trace: no change signal, and only one report.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals[0].kind, refused);
    // Only text from keys and input methods is reported as typed, which lets a listener treat it
    // differently from text that was pasted, dropped or set by assistive technology.
    QCOMPARE(refusals[0].typed, way == Way::Key || way == Way::InputMethod);
    if (refused == QLatin1String("character")) {
        const tarvil::MissingCharacter &missing = refusals[0].missing;
        // The code is padded to at least four hexadecimal digits, so é, 0xE9, reads "U+00E9" while
        // the emoji keeps its five.
        QCOMPARE(QStringLiteral("U+%1 %2 %3")
                     .arg(static_cast<uint>(missing.character), 4, 16, QLatin1Char('0'))
                     .toUpper()
                     .arg(missing.line)
                     .arg(missing.column),
                 character);
    }
}

// The expected text is what one undo leaves, so each row shows where the last step begins. Edits
// of one kind that follow each other directly form one step; a caret move or another kind of edit
// starts a new one.
void TextPaneTest::undoRedo_data()
{
    QTest::addColumn<Keys>("edits");
    QTest::addColumn<QString>("afterUndo");

    Keys typed;
    typed += Typed(QStringLiteral("два слова"));
    QTest::newRow("typing undoes at once") << typed << QStringLiteral("start");

    // The text becomes "startacb", and one undo takes back only the c typed after the move.
    Keys moved;
    moved += Typed(QStringLiteral("ab"));
    moved += Pressed(Qt::Key_Left);
    moved += Typed(QStringLiteral("c"));
    QTest::newRow("a move ends the typing step") << moved << QStringLiteral("startab");

    Keys erased;
    erased += Pressed(Qt::Key_Backspace);
    erased += Pressed(Qt::Key_Backspace);
    QTest::newRow("Backspaces undo at once") << erased << QStringLiteral("start");

    Keys deleted;
    deleted += Pressed(Qt::Key_Home);
    deleted += Pressed(Qt::Key_Delete);
    deleted += Pressed(Qt::Key_Delete);
    QTest::newRow("Deletes undo at once") << deleted << QStringLiteral("start");

    // Three Backspaces remove both typed letters and the last letter of "start". Undo brings back
    // all three, and not the state before the typing.
    Keys typedThenErased;
    typedThenErased += Typed(QStringLiteral("ab"));
    typedThenErased += Pressed(Qt::Key_Backspace);
    typedThenErased += Pressed(Qt::Key_Backspace);
    typedThenErased += Pressed(Qt::Key_Backspace);
    QTest::newRow("erasing after typing is a step of its own") << typedThenErased << QStringLiteral("startab");

    Keys erasedApart;
    erasedApart += Pressed(Qt::Key_Backspace);
    erasedApart += Pressed(Qt::Key_Left);
    erasedApart += Pressed(Qt::Key_Backspace);
    QTest::newRow("a move ends the erasing step") << erasedApart << QStringLiteral("star");

    // From "start", Backspace takes the r and Delete the t after it, giving "sta". One undo
    // returns only the t.
    Keys bothWays;
    bothWays += Pressed(Qt::Key_Left);
    bothWays += Pressed(Qt::Key_Backspace);
    bothWays += Pressed(Qt::Key_Delete);
    QTest::newRow("Delete after Backspace is a step of its own") << bothWays << QStringLiteral("stat");

    // The line break replaces the selected word. Removal and insertion are one step, so a single
    // undo brings the word back.
    Keys replaced;
    replaced += Pressed(Qt::Key_Home, Qt::ShiftModifier);
    replaced += Pressed(Qt::Key_Return);
    QTest::newRow("a line break over a selection") << replaced << QStringLiteral("start");
}

void TextPaneTest::undoRedo()
{
    QFETCH(Keys, edits);
    QFETCH(QString, afterUndo);

    const auto pane = ShownPane(Cp1251("start"));
    pane->SetCursorPosition(5);
    Press(pane.get(), edits);
    // Keeps a copy of its own, because the undo that follows changes the pane's bytes.
    const std::string edited(pane->Bytes());
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FromCp1251(pane->Bytes()), afterUndo);
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(AsBytes(pane->Bytes()), AsBytes(edited));

    // Without undo the history is not kept at all.
    pane->setUndoRedoEnabled(false);
    // End moves the caret behind the text, so the x is appended and the expected result is easy to
    // state. Undo must then leave it there.
    QTest::keyClick(pane.get(), Qt::Key_End);
    QTest::keyClicks(pane.get(), QStringLiteral("x"));
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(AsBytes(pane->Bytes()), AsBytes(edited + 'x'));
}

void TextPaneTest::readOnlyPaneCopiesButRefusesEdits()
{
    const auto pane = ShownPane(Cp1251("только\r\nчтение"));
    pane->setReadOnly(true);
    pane->SetCursorPosition(0);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Goes through typing, erasing, a line break, pasting, a direct replacement and an input
    // method's commit. The text is compared once at the end, so it covers them all.
    QTest::keyClicks(pane.get(), QStringLiteral("x"));
    QTest::keyClick(pane.get(), Qt::Key_Delete);
    QTest::keyClick(pane.get(), Qt::Key_Return);
    QTest::keyClick(pane.get(), Qt::Key_V, Qt::ControlModifier);
    pane->ReplaceText(0, 2, u"y");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("z"));
    QApplication::sendEvent(pane.get(), &commit);
    QCOMPARE(FromCp1251(pane->Bytes()), QStringLiteral("только\r\nчтение"));

    // Selecting and copying still work, and the selection stops before the line break.
    QTest::keyClick(pane.get(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("только"));
    // With the attribute off, Qt does not offer the widget to input methods in the first place.
    QVERIFY(!pane->testAttribute(Qt::WA_InputMethodEnabled));
}

void TextPaneTest::contextMenu()
{
    const auto pane = ShownPane(Cp1251("one two"));
    pane->SetSelection(0, 3);
    // Leaves one step to undo, none to redo and no selection, which is what the enabled states
    // checked below depend on.
    QTest::keyClick(pane.get(), Qt::Key_Delete);
    QGuiApplication::clipboard()->setText(QStringLiteral("1"));
    // The caller owns the menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(pane->createStandardContextMenu());
    QVERIFY(MenuAction(*menu, "edit-undo")->isEnabled());
    QVERIFY(!MenuAction(*menu, "edit-redo")->isEnabled());
    QVERIFY(!MenuAction(*menu, "edit-copy")->isEnabled());
    QVERIFY(MenuAction(*menu, "edit-paste")->isEnabled());
    QVERIFY(MenuAction(*menu, "edit-undo")->text().endsWith(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));

    // The menu's Select All works, though the key is left to the window.
    MenuAction(*menu, "select-all")->trigger();
    // After the deletion " two" is left, so the whole text is 0 to 4.
    QCOMPARE(pane->SelectionStart(), 0);
    QCOMPARE(pane->SelectionEnd(), 4);

    pane->setReadOnly(true);
    // A new menu is made because the pane has changed since the first was built. The selection
    // made above is still there, so Copy is enabled while the editing actions are not.
    menu.reset(pane->createStandardContextMenu());
    QVERIFY(MenuAction(*menu, "edit-copy")->isEnabled());
    for (const char *name : {"edit-undo", "edit-cut", "edit-paste", "edit-delete"})
        QVERIFY2(!MenuAction(*menu, name)->isEnabled(), name);
}

void TextPaneTest::inputMethod()
{
    std::string longLine(100'000, 'a');
    const auto pane = ShownPane(longLine + "\r\nb");
    // The caret sits in the middle of a very long line, far from both ends, where handing over the
    // whole line would show at once.
    pane->SetCursorPosition(50'000);
    QInputMethodEvent preedit(QStringLiteral("ж"), {});
    QApplication::sendEvent(pane.get(), &preedit);
    // Unfinished text is shown but is not part of the bytes: 100,000 letters, a CR LF and the b
    // make 100,003.
    QCOMPARE(pane->ByteLength(), qsizetype{100'003});

    QInputMethodEvent commit;
    // Replaces the one letter before the caret, at 49,999, by two. Bytes 49,998 to 50,001 are then
    // a, ж, ё, a, and the caret is at 50,001.
    commit.setCommitString(QStringLiteral("жё"), -1, 1);
    QApplication::sendEvent(pane.get(), &commit);
    QCOMPARE(pane->Bytes().substr(49'998, 4), Cp1251("aжёa"));

    // The input method sees the text near the caret, never the whole line.
    const QString around = pane->inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY(around.size() < 2'000);
    // The cursor position is counted from the start of the surrounding text, not of the line, so
    // the two answers have to fit each other: the committed letters end right at it.
    const qsizetype inside = pane->inputMethodQuery(Qt::ImCursorPosition).value<qsizetype>();
    QCOMPARE(around.mid(inside - 2, 3), QStringLiteral("жёa"));
    const QRect caret = pane->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(pane->rect().contains(caret));
}

namespace {

// What an input method sends at once: unfinished text, and text to commit
// in place of `length` characters from `start` characters after the caret.
struct InputMethodStep {
    QString preedit;
    QString commit;
    // Counted from the caret, so a negative value lies before it. Start and length matter only
    // when there is text to commit.
    int start = 0;
    int length = 0;
};
using InputMethodSteps = QList<InputMethodStep>;

} // namespace

Q_DECLARE_METATYPE(InputMethodSteps)

// "abcd", with the caret after "b" or "bc" selected.
void TextPaneTest::inputMethodEdits_data()
{
    // Without a selection the caret is at 2. A commit one character before it goes in at 1 and
    // leaves the caret at 2, and one character after it goes in at 3 and leaves the caret at 4, so
    // the caret follows the committed text.
    QTest::addColumn<bool>("selected");
    QTest::addColumn<InputMethodSteps>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");

    QTest::newRow("commit at the caret") << false << InputMethodSteps{{{}, QStringLiteral("ж")}}
                                         << QStringLiteral("abжcd") << 3;
    QTest::newRow("commit before the caret") << false << InputMethodSteps{{{}, QStringLiteral("ж"), -1, 0}}
                                             << QStringLiteral("aжbcd") << 2;
    QTest::newRow("commit after the caret") << false << InputMethodSteps{{{}, QStringLiteral("ж"), 1, 0}}
                                            << QStringLiteral("abcжd") << 4;
    QTest::newRow("commit over the selection") << true << InputMethodSteps{{{}, QStringLiteral("ж")}}
                                               << QStringLiteral("aжd") << 2;
    // Starting to compose erases the selected letters from the text at once, while the composed
    // letter itself is not yet in the bytes: only "ad" is left, with the caret at 1.
    QTest::newRow("composing over the selection takes it away")
        << true << InputMethodSteps{{QStringLiteral("ж"), {}}} << QStringLiteral("ad") << 1;
    QTest::newRow("composing over the selection, then committed")
        << true << InputMethodSteps{{QStringLiteral("ж"), {}}, {{}, QStringLiteral("жё")}} << QStringLiteral("aжёd") << 3;
}

void TextPaneTest::inputMethodEdits()
{
    QFETCH(bool, selected);
    QFETCH(InputMethodSteps, steps);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);

    const auto pane = ShownPane(Cp1251("abcd"));
    pane->SetSelection(selected ? 1 : 2, selected ? 3 : 2);
    for (const InputMethodStep &step : steps) {
        // A step with an empty preedit ends the composing, and the commit is set only if there is
        // one, as the last row's two steps need.
        QInputMethodEvent event(step.preedit, {});
        if (!step.commit.isEmpty())
            event.setCommitString(step.commit, step.start, step.length);
        QApplication::sendEvent(pane.get(), &event);
    }
    QCOMPARE(FromCp1251(pane->Bytes()), expected);
    QCOMPARE(pane->CursorPosition(), expectedCaret);
    QVERIFY(!pane->HasSelection());
}

void TextPaneTest::preeditPushesTheTextAfterTheCaret()
{
    const auto pane = ShownPane(Cp1251("MW"));
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    pane->setPalette(palette);
    pane->SetCursorPosition(1);
    // The W's edges are taken before any composing, as the places it must move away from.
    const qreal left = pane->PositionPoint(1).x();
    const qreal right = pane->PositionPoint(2).x();
    QInputMethodEvent preedit(QStringLiteral("жжж"), {});
    QApplication::sendEvent(pane.get(), &preedit);

    // The W now sits right of the unfinished text, past where it was.
    const qreal shift = pane->cursorRect().x() - left;
    // The caret stands after the unfinished text, so its distance from the old place is how far
    // the W moves. Being more than the W's own width, the place searched below does not overlap
    // the old one, and ink found there cannot come from a W left unmoved.
    QVERIFY(shift > right - left);
    const QImage image = pane->viewport()->grab().toImage();
    const int top = static_cast<int>(pane->PositionPoint(0).y());
    bool ink = false;
    for (int x = qCeil(left + shift); x < qFloor(right + shift); ++x)
        for (int y = top; y < top + pane->LineHeight(); ++y)
            ink = ink || qGray(image.pixel(x, y)) < 128;
    QVERIFY2(ink, "the W is drawn under the unfinished text");
}

void TextPaneTest::accessibility()
{
    const auto pane = ShownPane(Cp1251("Ввод\r\nтекста"));
    pane->setAccessibleName(QStringLiteral("Input"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(pane.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Input"));
    QAccessibleTextInterface *text = accessible->textInterface();
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(text && editable);

    // Offsets here are those of the bytes: 4 letters, the CR and LF counted singly, and 6 letters
    // make 12.
    QCOMPARE(text->characterCount(), 12);
    QCOMPARE(text->text(2, 8), QStringLiteral("од\r\nте"));
    int start = 0;
    int end = 0;
    // The last line has no break, so its text ends with its letters. A word, in contrast, is read
    // with the blanks after it, and a line break counts among them.
    QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end), QStringLiteral("текста"));
    QCOMPARE(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("Ввод\r\n"));

    text->setSelection(0, 1, 3);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 3);
    // The caret ends at the second offset given to setSelection, so a reader following it is at
    // the selection's end.
    QCOMPARE(text->cursorPosition(), 3);

    // Offset 6 is the start of the second line, just after the break. Deleting 0 to 6 afterwards
    // takes the first line together with its break.
    editable->insertText(6, QStringLiteral("мой ё "));
    QCOMPARE(FromCp1251(pane->Bytes()), QStringLiteral("Ввод\r\nмой ё текста"));
    editable->deleteText(0, 6);
    QCOMPARE(FromCp1251(pane->Bytes()), QStringLiteral("мой ё текста"));
    QVERIFY(!accessible->state().readOnly);

    pane->setReadOnly(true);
    QVERIFY(accessible->state().readOnly);
    // The replacement through the interface must be refused like one from the keyboard; the text
    // stays as the deletion left it.
    editable->replaceText(0, 3, QStringLiteral("твой"));
    QCOMPARE(FromCp1251(pane->Bytes()), QStringLiteral("мой ё текста"));
}

namespace {

// Which piece of text assistive technology asks for around an offset.
enum class Piece { At, Before, After };

} // namespace

Q_DECLARE_METATYPE(Piece)

// "Ввод\r\nтекста\r\nещё": a line is read with its line break, and there is
// no line before the first or after the last.
void TextPaneTest::accessibleLines_data()
{
    // The lines run from 0 to 6, 6 to 14 and 14 to 17, breaks included. A CR at 4 still belongs to
    // the first line, and the end of the text at 17 to the last. Where there is no line to give,
    // the text is empty and both ends are -1.
    QTest::addColumn<Piece>("piece");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");

    QTest::newRow("at, first line") << Piece::At << 1 << QStringLiteral("Ввод\r\n") << 0 << 6;
    QTest::newRow("at, first line's CR") << Piece::At << 4 << QStringLiteral("Ввод\r\n") << 0 << 6;
    QTest::newRow("at, middle line") << Piece::At << 6 << QStringLiteral("текста\r\n") << 6 << 14;
    QTest::newRow("at, last line") << Piece::At << 15 << QStringLiteral("ещё") << 14 << 17;
    QTest::newRow("at, the end of the text") << Piece::At << 17 << QStringLiteral("ещё") << 14 << 17;
    QTest::newRow("after, first line") << Piece::After << 1 << QStringLiteral("текста\r\n") << 6 << 14;
    QTest::newRow("after, middle line") << Piece::After << 13 << QStringLiteral("ещё") << 14 << 17;
    QTest::newRow("after, last line") << Piece::After << 14 << QString() << -1 << -1;
    QTest::newRow("before, middle line") << Piece::Before << 8 << QStringLiteral("Ввод\r\n") << 0 << 6;
    QTest::newRow("before, last line") << Piece::Before << 17 << QStringLiteral("текста\r\n") << 6 << 14;
    QTest::newRow("before, first line") << Piece::Before << 3 << QString() << -1 << -1;
}

void TextPaneTest::accessibleLines()
{
    QFETCH(Piece, piece);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);

    const auto pane = ShownPane(Cp1251("Ввод\r\nтекста\r\nещё"));
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(pane.get())->textInterface();
    QVERIFY(text);
    // The ends start at 0, not -1, so the rows without a line pass only if the call really writes
    // -1 to them.
    int start = 0;
    int end = 0;
    QString read;
    switch (piece) {
    case Piece::At: read = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end); break;
    case Piece::Before: read = text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end); break;
    case Piece::After: read = text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end); break;
    }
    QCOMPARE(read, expected);
    QCOMPARE(start, expectedStart);
    QCOMPARE(end, expectedEnd);
}

void TextPaneTest::textChangedOncePerChange()
{
    const auto pane = ShownPane();
    // Counting starts before the first load, and the count is checked after each action, so both a
    // missing and a doubled signal can be told to one action.
    QSignalSpy changed(pane.get(), &TextPane::textChanged);
    pane->SetBytes(Cp1251("ab"));
    QCOMPARE(changed.count(), 1);
    pane->SetCursorPosition(2);
    // Selecting changes no bytes and must give no signal. The x then replaces the selected b, one
    // signal for removal and insertion together.
    QTest::keyClick(pane.get(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(changed.count(), 1);
    QTest::keyClicks(pane.get(), QStringLiteral("x"));
    QCOMPARE(changed.count(), 2);
    // Undo and clear also change the text, and each gives a single signal.
    QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changed.count(), 3);
    pane->clear();
    QCOMPARE(changed.count(), 4);
    QCOMPARE(pane->ByteLength(), qsizetype{0});
}

QTEST_MAIN(TextPaneTest)
#include "text_pane_test.moc"
