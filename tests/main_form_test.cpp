/*
 * Drives a live main window with keys, mouse clicks, clipboard pastes, drops and triggered
 * actions, then checks what the user would find: pane bytes, captions, enabled states, status
 * text, layout and error messages. QtTest calls init() and cleanup() around each test and each
 * data row, so a test starts from the form that the fixture has just set up. What a run should
 * produce is computed by calling the transform directly on the same bytes and comparing it with
 * the output pane. Messages and beeps are read back from the fixture's errors_ and beeps_, whose
 * running totals matter within one test. main() supplies the program's own application class,
 * which the error box test depends on.
 */
#include "cp1251.h"
#include "encodings.h"
#include "run_rule_rows.h"
#include "main_form_fixture.h"
#include "test_files.h"
#include "f_about.h"
#include "main_form.h"
#include "tarvil_application.h"
#include "pane_text.h"
#include "text_file.h"
#include "text_pane.h"
#include "transform.h"

#include <QAbstractFileIconProvider>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <fstream>

using tarvil::EncodingChoice;
using tarvil::TextPane;
using tarvil::TAboutBox;
using tarvil::TMainForm;


Q_DECLARE_METATYPE(EncodingChoice)

class MainFormTest : public QObject, private MainFormFixture {
    Q_OBJECT

private slots:
    // Tests compare errors_ and beeps_ with absolute counts, so nothing may be carried over from
    // one test or row to the next.
    void init() { SetUpForm(); }
    void cleanup() { TearDownForm(); }
    void stateAfterStartUp();
    // QtTest finds the rows for a test by the _data suffix on its name, so the two functions of a
    // pair must be renamed together.
    void runEnabledFollowsEveryEdit_data();
    void runEnabledFollowsEveryEdit();
    void captionFollowsTheCheckBox();
    void enterInTheKeyField_data();
    void enterInTheKeyField();
    void runButtonAndMenuItemRunTheCipher();
    void aPastedKeyOfAnyLengthCountsWhole();
    void statusFollowsTypingPastingAndCutting();
    void statusPanelShowsTheWholeCount_data();
    void statusPanelShowsTheWholeCount();
    void statusPanelsDrawnAlike();
    void accessibleToAssistiveTools();
    void selectAll_data();
    void selectAll();
    void resizeRule_data();
    void resizeRule();
    void neverSmallerThanItsSmallestSize();
    void tabGoesRoundTheControls();
    void everyByteThroughTheInputPaneAndARun();
    void charactersWindows1251LacksAreRefused();
    void keyFieldPlacesARefusedCharacterInWhatCameIn_data();
    void keyFieldPlacesARefusedCharacterInWhatCameIn();
    void inputPaneHoldsWhatTheLoaderTakes();
    void shiftEnterMakesAnOrdinaryLineBreak();
    void paneBytesFollowEveryChange();
    void menuDropDownUpdatesTheCommands();
    void aCommandLeftEnabledChecksItsRuleFirst();
    void errorBoxShowsEscapedExceptions();
    void exitClosesWithoutAQuestion();
    void aboutShowsTheSameBoxEveryTime();
};

void MainFormTest::stateAfterStartUp()
{
    QCOMPARE(form_->windowTitle(), QStringLiteral("Тарвиль"));
    QCOMPARE(Shown(Input()), QString());
    QCOMPARE(Shown(Output()), QString());
    QCOMPARE(Key()->text(), QString());
    // The noun keeps this one form for every count; the tests build the expected text by putting a
    // number in front of it.
    QCOMPARE(StatusPanel(0), QStringLiteral("0 символов"));
    QCOMPARE(StatusPanel(1), QString());
    QCOMPARE(Action("actRun")->text(), QStringLiteral("Зашифровать"));
    QCOMPARE(Find<QPushButton>("BitBtn1")->text(), QStringLiteral("Зашифровать"));
    // Input and key are both empty here, so there is nothing to run, and with no output there is
    // nothing to save. Loading needs neither.
    QVERIFY(!Action("actRun")->isEnabled());
    QVERIFY(!Find<QPushButton>("BitBtn1")->isEnabled());
    QVERIFY(!Action("actSave")->isEnabled());
    QVERIFY(Action("actLoad")->isEnabled());
    QVERIFY(!Find<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(QApplication::focusWidget(), Input());
    QCOMPARE(Key()->echoMode(), QLineEdit::Password);
    QVERIFY(Output()->isReadOnly());
}

void MainFormTest::runEnabledFollowsEveryEdit_data()
{
    // The rows must supply columns named pasted, deleted, key and enabled, with exactly the types
    // the test fetches; QFETCH stops the test on a mismatch.
    AddRunRuleRows();
}

// The window answers the rule from each change of the input as it comes,
// not from its whole text: the model's table must hold for it too. The key
// comes first, so that the input's edits alone must bring the answer, and
// is then typed again, so that the key's edits alone must bring it.
void MainFormTest::runEnabledFollowsEveryEdit()
{
    QFETCH(std::string, pasted);
    QFETCH(int, deleted);
    QFETCH(std::string, key);
    QFETCH(bool, enabled);

    // Action, button and menu item must agree after each step. A QCOMPARE that fails in here
    // returns from the lambda only: the failure is recorded and the test goes on to its next step.
    const auto expectEnabled = [this](bool expected) {
        QCOMPARE(Action("actRun")->isEnabled(), expected);
        QCOMPARE(Find<QPushButton>("BitBtn1")->isEnabled(), expected);
        QCOMPARE(Find<QAction>("mmiRun")->isEnabled(), expected);
    };
    QTest::keyClicks(Key(), FromCp1251(key));
    QGuiApplication::clipboard()->setText(FromCp1251(pasted));
    Input()->paste();
    for (int i = 0; i < deleted; ++i)
        QTest::keyClick(Input(), Qt::Key_Backspace);
    expectEnabled(enabled);

    // An empty key must disable the command whatever the row holds, so the retyping below starts
    // from a known disabled state and has to bring the answer back by itself.
    Key()->clear();
    expectEnabled(false);
    QTest::keyClicks(Key(), FromCp1251(key));
    expectEnabled(enabled);
}

void MainFormTest::captionFollowsTheCheckBox()
{
    QTest::keyClicks(Input(), QStringLiteral("abc"));
    QTest::keyClicks(Key(), QStringLiteral("k"));
    Trigger("actRun");
    // Kept to show that the check box changes captions only: ticking it must neither run the
    // cipher again nor clear the earlier result.
    const QString output = Shown(Output());

    auto *checkBox = Find<QCheckBox>("CheckBox1");
    checkBox->click();
    QCOMPARE(Action("actRun")->text(), QStringLiteral("Расшифровать"));
    QCOMPARE(Find<QPushButton>("BitBtn1")->text(), QStringLiteral("Расшифровать"));
    QCOMPARE(Find<QAction>("mmiRun")->text(), QStringLiteral("Расшифровать"));
    QCOMPARE(Shown(Output()), output);
    checkBox->click();
    QCOMPARE(Action("actRun")->text(), QStringLiteral("Зашифровать"));
}

void MainFormTest::enterInTheKeyField_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expectedOutput");

    QTest::newRow("no key: nothing") << QStringLiteral("abc") << QString() << QString();
    // Input of nothing but spaces counts as nothing to run, even with a key present.
    QTest::newRow("blank input: nothing") << QStringLiteral("   ") << QStringLiteral("k") << QString();
    // A key of the single character 1 moves each letter one place on: a becomes b, x becomes y,
    // and z wraps round to a. The space stays as it is, giving "bcd yza".
    QTest::newRow("both: runs") << QStringLiteral("abc xyz") << QString(QChar(1)) << QStringLiteral("bcd yza");
}

void MainFormTest::enterInTheKeyField()
{
    QFETCH(QString, input);
    QFETCH(QString, key);
    QFETCH(QString, expectedOutput);

    QTest::keyClicks(Input(), input);
    // Set directly rather than typed, since one row's key is a control character and not something
    // a keyboard types as text.
    Key()->setText(key);
    QTest::keyClick(Key(), Qt::Key_Return);
    QCOMPARE(Shown(Output()), expectedOutput);
    QCOMPARE(Key()->text(), key);
    // Saving becomes possible exactly when the run has left some output, so the same expected text
    // decides both checks.
    QCOMPARE(Action("actSave")->isEnabled(), !expectedOutput.isEmpty());
}

void MainFormTest::runButtonAndMenuItemRunTheCipher()
{
    // Mixes Cyrillic and Latin letters, punctuation, a line break and digits, so a loss in any of
    // these on the way through the panes would show.
    const std::string input = Cp1251("Съешь ещё, Jump!\r\nВторая строка 2026");
    const std::string key = Cp1251("ключ-Key");
    Input()->SetBytes(input);
    Key()->setText(FromCp1251(key));

    QTest::mouseClick(Find<QPushButton>("BitBtn1"), Qt::LeftButton);
    QCOMPARE(AsBytes(Output()->Bytes()), AsBytes(tarvil::TransformText(input, key, false)));

    // Emptied so that the second comparison cannot pass on text left over from the first run.
    Output()->clear();
    Find<QCheckBox>("CheckBox1")->setChecked(true);
    Find<QAction>("mmiRun")->trigger();
    // The second run works on the unchanged input pane, not on the first result, so the expected
    // text is the input put through the transform with its flag true, not a round trip.
    QCOMPARE(AsBytes(Output()->Bytes()), AsBytes(tarvil::TransformText(input, key, true)));
    QCOMPARE(AsBytes(Input()->Bytes()), AsBytes(input));
    // The count is in bytes of the Windows-1251 text, with the line break counted as two.
    QCOMPARE(StatusPanel(0), QStringLiteral("%1 символов").arg(input.size()));
}

void MainFormTest::aPastedKeyOfAnyLengthCountsWhole()
{
    // Far past a line edit's usual limit of 32,767 characters; each letter
    // of the input takes the next key byte, so every one of them shows.
    std::string key;
    // Mixes Latin capitals with bytes 0xE0 to 0xFF: i = 0 gives 'A', 1 gives 0xE1, 2 gives 0xE2
    // and 3 gives 'D'.
    for (int i = 0; i < 100'000; ++i)
        key += static_cast<char>(i % 3 == 0 ? 'A' + i % 26 : 0xE0 + i % 32);
    // Longer than the key by 20,000 letters, so the run also has to start the key again from its
    // beginning.
    const std::string input(120'000, 'a');
    Input()->SetBytes(input);
    QGuiApplication::clipboard()->setText(FromCp1251(key));
    Key()->setFocus();
    Key()->paste();
    // Checked before the run so that a key cut short on pasting is reported as such, and not as a
    // wrong result of the cipher.
    QCOMPARE(Key()->text().size(), qsizetype(key.size()));

    Trigger("actRun");
    QCOMPARE(AsBytes(Output()->Bytes()), AsBytes(tarvil::TransformText(input, key, false)));
}

void MainFormTest::statusFollowsTypingPastingAndCutting()
{
    QTest::keyClicks(Input(), QStringLiteral("ab"));
    QTest::keyClick(Input(), Qt::Key_Return);
    QTest::keyClicks(Input(), QStringLiteral("c"));
    // Enter adds CR and LF, so the count is 2 + 2 + 1 = 5; pasting three more characters brings it
    // to 8.
    QCOMPARE(StatusPanel(0), QStringLiteral("5 символов"));

    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    Input()->paste();
    QCOMPARE(StatusPanel(0), QStringLiteral("8 символов"));

    Input()->selectAll();
    Input()->cut();
    QCOMPARE(StatusPanel(0), QStringLiteral("0 символов"));
    QVERIFY(!Action("actRun")->isEnabled());
}

void MainFormTest::statusPanelShowsTheWholeCount_data()
{
    QTest::addColumn<int>("lines");
    // A width of 0 means that no exact width is expected, only that the text fits.
    QTest::addColumn<int>("width");

    // 100 bytes a line, its line break included.
    QTest::newRow("empty: as designed") << 0 << 120;
    // 100,000 lines of 98 letters and a two-byte line break make 10,000,000 bytes, too long a
    // number for the designed width of 120.
    QTest::newRow("ten million bytes: wider") << 100'000 << 0;
}

void MainFormTest::statusPanelShowsTheWholeCount()
{
    QFETCH(int, lines);
    QFETCH(int, width);

    std::string text;
    for (int line = 0; line < lines; ++line)
        text += std::string(98, 'x') + "\r\n";
    Input()->SetBytes(text);
    const auto *panel = Find<QLabel>("StatusBar1Panel0");
    QCOMPARE(panel->text(), QStringLiteral("%1 символов").arg(text.size()));
    // Measured inside the frame, in the panel's own font, so the whole count can be read and is
    // not cut at the edge.
    QVERIFY(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(panel->text()));
    if (width)
        QCOMPARE(panel->width(), width);
}

// Both panels sit in the status bar at the same height, their frames whole:
// each frame's bottom edge is drawn, in the same row of the window's picture.
// The test runs at twice the scale too.
void MainFormTest::statusPanelsDrawnAlike()
{
    const auto *bar = Find<QStatusBar>("StatusBar1");
    const auto *count = Find<QLabel>("StatusBar1Panel0");
    const auto *encoding = Find<QLabel>("StatusBar1Panel1");
    QCOMPARE(count->y(), encoding->y());
    QCOMPARE(count->height(), encoding->height());
    QVERIFY(bar->rect().contains(count->geometry()));
    QVERIFY(bar->rect().contains(encoding->geometry()));

    // The picture is in device pixels while widget positions are in logical ones, so its ratio is
    // needed to find a widget's row in it.
    const QImage picture = form_->grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    // The colour of a frame's bottom edge, a little in from its corner.
    const auto bottomEdge = [&](const QLabel *panel) {
        // The sample point lies halfway along the panel, in its last logical row, and is mapped to
        // the window because the picture shows the whole window.
        const QPoint inside = panel->mapTo(form_.get(), QPoint(panel->width() / 2, panel->height() - 1));
        // Picks the last device row that the logical row covers. For y = 399 at scale 2 this is
        // 400 * 2 - 1 = 799, where 399 * 2 would give 798, the row above; at scale 1 it is simply
        // 399.
        const int row = static_cast<int>(std::floor((inside.y() + 1) * scale)) - 1;
        return std::pair{row, picture.pixelColor(static_cast<int>(inside.x() * scale), row)};
    };
    const auto [countRow, countColour] = bottomEdge(count);
    const auto [encodingRow, encodingColour] = bottomEdge(encoding);
    QVERIFY(countRow < picture.height());
    QCOMPARE(countRow, encodingRow);
    QCOMPARE(countColour, encodingColour);
    // Equal colours alone would also be found if neither edge were drawn, so the colour must
    // differ from the window's background too.
    QVERIFY(countColour != count->palette().color(QPalette::Window));
}

void MainFormTest::accessibleToAssistiveTools()
{
    // Six letters, a two-byte line break and three letters make the 11 that the status panel is
    // expected to announce below.
    Input()->SetBytes(Cp1251("Привет\r\nмир"));
    Key()->setText(QStringLiteral("k"));
    // Gives the output pane text of its own, so that reading it out is tested on more than an
    // empty pane.
    Trigger("actRun");

    struct Expected {
        const char *object;
        QString name;
        QAccessible::Role role;
    };
    const Expected controls[] = {
        {"memoInput", QStringLiteral("Исходный текст"), QAccessible::EditableText},
        {"memoOutput", QStringLiteral("Обработанный текст"), QAccessible::EditableText},
        {"edtKey", QStringLiteral("Ключ"), QAccessible::EditableText},
        {"CheckBox1", QStringLiteral("Раскодировать"), QAccessible::CheckBox},
        {"BitBtn1", QStringLiteral("Зашифровать"), QAccessible::Button},
        {"StatusBar1Panel0", QStringLiteral("11 символов"), QAccessible::StaticText},
    };
    for (const Expected &control : controls) {
        QAccessibleInterface *widget = QAccessible::queryAccessibleInterface(Find<QWidget>(control.object));
        // Reports the object's name on failure, since every control goes through this same line.
        QVERIFY2(widget, control.object);
        QCOMPARE(widget->text(QAccessible::Name), control.name);
        QCOMPARE(widget->role(), control.role);
    }

    // The panes read out their text, and the output pane says it is read-only.
    for (TextPane *pane : {Input(), Output()}) {
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(pane)->textInterface();
        QVERIFY(text);
        // Asks for the full range the interface itself claims to hold, so a wrong character count
        // fails as surely as wrong text.
        QCOMPARE(text->text(0, text->characterCount()), tarvil::TextFromWindows1251(pane->Bytes()));
    }
    QVERIFY(QAccessible::queryAccessibleInterface(Output())->state().readOnly);
    QVERIFY(!QAccessible::queryAccessibleInterface(Input())->state().readOnly);

    // The button's accessible name must follow its caption when the check box changes it, not stay
    // as it was at start-up.
    Find<QCheckBox>("CheckBox1")->setChecked(true);
    QCOMPARE(QAccessible::queryAccessibleInterface(Find<QWidget>("BitBtn1"))->text(QAccessible::Name),
             QStringLiteral("Расшифровать"));
}

void MainFormTest::selectAll_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("selects");

    // As X delivers them: with Ctrl held the key code is the key's Latin
    // letter in any layout, the key symbol what it types in the active one.
    const QString input = QStringLiteral("memoInput");
    const QString output = QStringLiteral("memoOutput");
    const int a = Qt::Key_A;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+A, input") << input << a << 0x61u << ctrl << true;
    QTest::newRow("Ctrl+A, read-only output") << output << a << 0x61u << ctrl << true;
    QTest::newRow("Ctrl+Ф, Russian layout") << input << a << 0x6C6u << ctrl << true;
    QTest::newRow("Ctrl+Ф, output") << output << a << 0x6C6u << ctrl << true;
    // Shift or Alt held along with Ctrl does not stop the selection; the last rows show that the
    // key and its symbol can.
    QTest::newRow("Ctrl+Shift+A") << input << a << 0x41u << int(ctrl | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+Alt+A") << input << a << 0x61u << int(ctrl | Qt::AltModifier) << true;
    // With a key symbol of 0 there is nothing to tell the layout by, so the key code alone
    // decides.
    QTest::newRow("made by a program, no key symbol") << input << a << 0u << ctrl << true;
    QTest::newRow("A alone") << output << a << 0x61u << 0 << false;
    QTest::newRow("Ctrl+B") << input << int(Qt::Key_B) << 0x62u << ctrl << false;
    // The key code is A here as in the Russian rows, so only the key symbol can tell the two
    // layouts apart, and this one must not select.
    QTest::newRow("Ctrl+α, Greek layout") << input << a << 0x7E1u << ctrl << false;
    QTest::newRow("Ctrl+α, output") << output << a << 0x7E1u << ctrl << false;
}

void MainFormTest::selectAll()
{
    QFETCH(QString, pane);
    QFETCH(int, key);
    QFETCH(uint, keysym);
    QFETCH(int, modifiers);
    QFETCH(bool, selects);

    Input()->SetBytes("first line\r\nsecond");
    Output()->SetBytes("first line\r\nsecond");
    auto *target = form_->findChild<TextPane *>(pane);
    target->setFocus();
    // Starts with the caret at the top and nothing selected, so a full selection can only come
    // from the key press.
    target->SetCursorPosition(0);
    const Qt::KeyboardModifiers held(modifiers);
    // A plain letter carries its text, which the read-only pane must not take in; with Ctrl held
    // the event carries none.
    const QString text = held.testFlag(Qt::ControlModifier) ? QString() : QStringLiteral("a");
    // Built by hand because QTest::keyClick has no parameter for the native key symbol, which goes
    // in the fifth place.
    QKeyEvent press(QEvent::KeyPress, key, held, 0, keysym, 0, text);
    QApplication::sendEvent(target, &press);
    // Selected text has a single LF where the pane's bytes have CR LF. For rows that must not
    // select, anything but the whole text passes.
    QCOMPARE(target->SelectedText() == QStringLiteral("first line\nsecond"), selects);
}

void MainFormTest::resizeRule_data()
{
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("inputBox");
    QTest::addColumn<int>("outputBox");

    // The rows follow from taking off the 19 of the status bar and the 40 of the key strip. 391
    // leaves 332: half, 166, is the input box, and the other half less 16 is the output box, 150.
    // 392 leaves 333, and the odd pixel goes to the output: 166 and 151. 600 leaves 541: 270 and
    // 271 - 16 = 255.
    QTest::newRow("as designed") << 391 << 166 << 150;
    QTest::newRow("odd pixel below") << 392 << 166 << 151;
    QTest::newRow("taller") << 600 << 270 << 255;
}

void MainFormTest::resizeRule()
{
    QFETCH(int, clientHeight);
    QFETCH(int, inputBox);
    QFETCH(int, outputBox);

    // The table gives the height below the menu bar, while resize() sets a height that includes
    // it.
    form_->resize(600, clientHeight + form_->menuBar()->height());
    // The new layout may take effect only once events have been handled, so the first checks wait
    // for it; those after them can then compare at once.
    QTRY_COMPARE(Find<QGroupBox>("GrBoxInput")->height(), inputBox);
    QTRY_COMPARE(Find<QGroupBox>("GrBoxOutPut")->height(), outputBox);
    QCOMPARE(form_->statusBar()->height(), 19);
    const auto *strip = Find<QWidget>("pnlKey");
    QCOMPARE(strip->height(), 40);
    // The run button keeps 10 pixels from the strip's right edge.
    QCOMPARE(Find<QPushButton>("BitBtn1")->geometry(), QRect(strip->width() - 10 - 130, 13, 130, 25));
}

void MainFormTest::neverSmallerThanItsSmallestSize()
{
    form_->resize(100, 100);
    // The limit of 500 by 400 applies to the window with its frame, so the client area may be
    // smaller than that.
    QTRY_COMPARE(form_->frameGeometry().size(), QSize(500, 400));
}

// Tab moves the focus on from either pane, and never types into it; the
// run button takes its turn once it is enabled.
void MainFormTest::tabGoesRoundTheControls()
{
    // Without both input and key the run button would be disabled, and Tab would pass it by.
    Input()->SetBytes("abc");
    Key()->setText(QStringLiteral("k"));
    Input()->setFocus();
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        // The focused widget is looked up again for each press, as the previous Tab has moved it.
        // Five presses make the full round and end in the input pane again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{QStringLiteral("edtKey"), QStringLiteral("CheckBox1"), QStringLiteral("BitBtn1"),
                                 QStringLiteral("memoOutput"), QStringLiteral("memoInput")}));
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("abc"));
    QCOMPARE(Shown(Output()), QString());
}

void MainFormTest::everyByteThroughTheInputPaneAndARun()
{
    std::string bytes;
    // CR and LF are left out of the run of bytes and added below as a pair, so they appear only as
    // a proper line break. That makes 253 bytes, the break, and the 253 again: 508 in all.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    bytes += "\r\n" + bytes;
    Input()->SetBytes(bytes);
    QCOMPARE(AsBytes(Input()->Bytes()), AsBytes(bytes));
    QCOMPARE(StatusPanel(0), QStringLiteral("%1 символов").arg(bytes.size()));

    // The key takes in the highest byte, a control character, a space and a letter, so shifts from
    // both ends of the byte range are tried.
    const std::string key("\xFF\x01 z", 4);
    Key()->setText(FromCp1251(key));
    Trigger("actRun");
    QCOMPARE(AsBytes(Output()->Bytes()), AsBytes(tarvil::TransformText(bytes, key, false)));
}

// Nothing becomes "?": a text with a character that Windows-1251 lacks is
// refused whole, in the error box, or with a beep for a key typed into the key field.
void MainFormTest::charactersWindows1251LacksAreRefused()
{
    // Two characters here are not in Windows-1251. The message must name the first, the fourth
    // character of the text; the one after the space goes unmentioned.
    const QString pasted = QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    const QString refusedE =
        QStringLiteral("Cannot insert text. The character U+00E9 at line 1, column 4 is not in Windows-1251.");
    Input()->SetBytes("text");
    QGuiApplication::clipboard()->setText(pasted);
    Input()->paste();
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(errors_[0].text, refusedE);
    TypeCharacters(Input(), QStringLiteral("ß"));
    QTRY_COMPARE(errors_.size(), std::size_t{2});
    // The column counts within the text being inserted, not within the pane: it is 1 although the
    // pane already holds "text".
    QCOMPARE(errors_[1].text,
             QStringLiteral("Cannot insert text. The character U+00DF at line 1, column 1 is not in Windows-1251."));
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("text"));

    Key()->setText(QStringLiteral("k"));
    Key()->setFocus();
    QTest::keyClick(Key(), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(errors_.size(), std::size_t{3});
    QCOMPARE(errors_[2].text, refusedE);
    TypeCharacters(Key(), QStringLiteral("ß"));
    // Text from an input method arrives in an event of its own and not as key presses, so this way
    // into the field needs its own check. Like the typed letter before it, it ends in a beep,
    // which makes two.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(Key(), &composed);
    QCOMPARE(beeps_, 2);
    QCOMPARE(Key()->text(), QStringLiteral("k"));
    // A letter outside ASCII that Windows-1251 does have must still be accepted, so the refusal
    // goes by the code page.
    TypeCharacters(Key(), QStringLiteral("ё"));
    QCOMPARE(Key()->text(), QStringLiteral("kё"));
    // Gives any message still waiting in the event loop the chance to appear before the count is
    // found unchanged.
    QCoreApplication::processEvents();
    QCOMPARE(errors_.size(), std::size_t{3});
}

void MainFormTest::keyFieldPlacesARefusedCharacterInWhatCameIn_data()
{
    QTest::addColumn<QString>("way"); // "keys", "slot" (as the context menu pastes) or "drop"
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("column");

    // The field would become "aéab". Comparing that with the old "ab" would match the first a and
    // put é at column 1; counted in the pasted text it is at column 2.
    QTest::newRow("Ctrl+V before text it starts like") << "keys" << "ab" << 0 << 0 << "aé" << 2;
    // Old and new text share "passw", so a comparison of the two would see ö as the first change.
    // In the pasted word it is the sixth letter.
    QTest::newRow("Ctrl+V over a selection like it") << "keys" << "password" << 0 << 8 << "passwörd" << 6;
    QTest::newRow("context menu, before text it starts like") << "slot" << "ab" << 0 << 0 << "aé" << 2;
    QTest::newRow("a drop, offered as a move") << "drop" << "k" << 1 << 1 << "xyé" << 3;
}

// The column names the place in the text pasted or dropped, whatever it is
// next to; a refused drop is not taken, so its source keeps the text.
void MainFormTest::keyFieldPlacesARefusedCharacterInWhatCameIn()
{
    QFETCH(QString, way);
    QFETCH(QString, key);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, pasted);
    QFETCH(int, column);

    Key()->setText(key);
    Key()->setFocus();
    // Takes a start and a length. Where both ends are equal the length is 0, which selects nothing
    // and only places the caret.
    Key()->setSelection(selectFrom, selectTo - selectFrom);
    QGuiApplication::clipboard()->setText(pasted);
    if (way == QLatin1String("keys")) {
        QTest::keyClick(Key(), Qt::Key_V, Qt::ControlModifier);
    } else if (way == QLatin1String("slot")) {
        Key()->paste();
    } else {
        // The drag and drop events hold only a pointer to this data, so it has to outlive both of
        // them.
        QMimeData data;
        data.setText(pasted);
        const QPoint at = Key()->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Key(), &enter);
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Key(), &drop);
        QVERIFY(!drop.isAccepted());
        // Beyond being left unaccepted, the drop must report that no action was done; a reported
        // move would tell the source to delete its text.
        QCOMPARE(drop.dropAction(), Qt::IgnoreAction);
    }
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    // Only one row pastes ö, U+00F6; the others have é, U+00E9. The line is 1 throughout, as no
    // row contains a line break.
    QCOMPARE(errors_[0].text, QStringLiteral("Cannot insert text. The character U+00%1 at line 1, column %2 is not in "
                                             "Windows-1251.")
                                  .arg(pasted.contains(u'ö') ? QStringLiteral("F6") : QStringLiteral("E9"))
                                  .arg(column));
    QCOMPARE(Key()->text(), key);
}

// Typing, pasting and dropping stop at the most the loader takes, so the
// window can load whatever it saves.
void MainFormTest::inputPaneHoldsWhatTheLoaderTakes()
{
    // One byte short of full, so of the two letters typed next b fits and c is turned away with a
    // beep. The pasted d is then refused with a message instead.
    Input()->SetBytes(std::string(tarvil::kPaneCapacity - 1, 'a'));
    Input()->SetCursorPosition(Input()->ByteLength());
    QTest::keyClicks(Input(), QStringLiteral("bc"));
    QCOMPARE(beeps_, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("d"));
    Input()->paste();
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(errors_[0].text, QStringLiteral("Text exceeds memo capacity."));
    QCOMPARE(static_cast<std::size_t>(Input()->ByteLength()), tarvil::kPaneCapacity);
    QCOMPARE(Input()->Bytes().back(), 'b');

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    // Both runs work on a full pane and save to the same path.
    RunAndSave(QStringLiteral("k"), false, saved, EncodingChoice::Windows1251);
    RunAndSave(QStringLiteral("k"), true, saved, EncodingChoice::Windows1251);
    // Emptied first, so the full length found at the end can only come from the load.
    Input()->clear();
    Load(saved, EncodingChoice::Automatic);
    // Still just the message from the refused paste: neither the saves nor the load added one.
    QCOMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(static_cast<std::size_t>(Input()->ByteLength()), tarvil::kPaneCapacity);
}

void MainFormTest::shiftEnterMakesAnOrdinaryLineBreak()
{
    QTest::keyClicks(Input(), QStringLiteral("a"));
    QTest::keyClick(Input(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Input(), QStringLiteral("b"));
    QTest::keyClick(Input(), Qt::Key_Enter);
    // Return with Shift and the keypad's Enter both have to give CR LF, so the bytes come to 1 + 2
    // + 1 + 2 = 6.
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("a\r\nb\r\n"));
    QCOMPARE(StatusPanel(0), QStringLiteral("6 символов"));
}

void MainFormTest::paneBytesFollowEveryChange()
{
    Input()->SetBytes("ab\r\ncd");
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("ab\r\ncd"));
    // Handing the pane its own contents must change nothing. The separate string keeps the
    // argument valid while the pane replaces its text.
    Input()->SetBytes(std::string(Input()->Bytes()));
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("ab\r\ncd"));
    QCOMPARE(Shown(Input()), QStringLiteral("ab\ncd"));
    Input()->SetCursorPosition(Input()->ByteLength());
    QTest::keyClicks(Input(), QStringLiteral("x"));
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("ab\r\ncdx"));
    // Takes back only the typed x; the text put in by SetBytes before it stays.
    Input()->undo();
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("ab\r\ncd"));
    // Whatever it is given, the pane gives back as it is.
    Input()->SetBytes(std::string("a\rb\nc\0d", 7));
    // The length of 7 is given because the literal holds a zero byte, at which it would otherwise
    // end after five. The lone CR and the lone LF must come back without being turned into pairs.
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArray("a\rb\nc\0d", 7));
    Input()->selectAll();
    Input()->cut();
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArray());
}

void MainFormTest::menuDropDownUpdatesTheCommands()
{
    auto *fileMenu = Find<QMenu>("mmiFile");
    QCOMPARE(fileMenu->title(), QStringLiteral("&Кодирование"));
    const QStringList expected{QStringLiteral("Загрузить из файла..."), QStringLiteral("Сохранить в файл..."),
                               QString(), QStringLiteral("Зашифровать"), QString(), QStringLiteral("Вы&ход")};
    QStringList captions;
    // Separators have no text, so they show up as the empty strings in the expected list and their
    // places are checked too.
    for (const QAction *item : fileMenu->actions())
        captions << item->text();
    QCOMPARE(captions, expected);

    // The drop-down runs the rules afresh: states left stale are put right.
    const auto dropDown = [fileMenu] { QMetaObject::invokeMethod(fileMenu, "aboutToShow"); };
    // Forced on with nothing to run or save. Further down both are forced off with everything
    // present, so the rules are seen to correct a state in either direction.
    Action("actSave")->setEnabled(true);
    Action("actRun")->setEnabled(true);
    dropDown();
    QVERIFY(!Find<QAction>("mmiSave")->isEnabled());
    QVERIFY(!Find<QAction>("mmiRun")->isEnabled());

    Input()->SetBytes("abc");
    Key()->setText(QStringLiteral("k"));
    Trigger("actRun");
    Action("actSave")->setEnabled(false);
    Action("actRun")->setEnabled(false);
    dropDown();
    QVERIFY(Find<QAction>("mmiSave")->isEnabled());
    QVERIFY(Find<QAction>("mmiRun")->isEnabled());
}

// Every execution runs the command's rule first: a state left enabled by a
// missed update runs nothing.
void MainFormTest::aCommandLeftEnabledChecksItsRuleFirst()
{
    QTest::keyClicks(Input(), QStringLiteral("abc"));
    answers_ = {std::nullopt};
    // A disabled QAction ignores trigger(), so both are forced on first; otherwise the commands'
    // own rules would never be reached.
    Action("actRun")->setEnabled(true); // no key
    Action("actSave")->setEnabled(true); // no output
    Action("actRun")->trigger();
    Action("actSave")->trigger();
    // The refused command also has its state put right, so it does not stay enabled after the
    // attempt.
    QVERIFY(!Action("actRun")->isEnabled());
    QVERIFY(!Action("actSave")->isEnabled());
    QCOMPARE(Shown(Output()), QString());
    QVERIFY(calls_.empty());
    QVERIFY(errors_.empty());
}

void MainFormTest::errorBoxShowsEscapedExceptions()
{
    // Thrown from a timer so that it leaves a handler called by the event loop, with none of the
    // test's own code around it to catch it. The loop runs while the next line waits.
    QTimer::singleShot(0, form_.get(), [] { throw std::runtime_error("Stream write error"); });
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(errors_[0].title, QStringLiteral("main_form_test"));
    // The message gains a full stop that the exception's own text lacks.
    QCOMPARE(errors_[0].text, QStringLiteral("Stream write error."));

    // The program goes on.
    QTest::keyClicks(Input(), QStringLiteral("still here"));
    QCOMPARE(StatusPanel(0), QStringLiteral("10 символов"));
}

void MainFormTest::exitClosesWithoutAQuestion()
{
    Input()->SetBytes("abc");
    Key()->setText(QStringLiteral("k"));
    Trigger("actRun");
    // The output has not been saved at this point, and the window must still close straight away.
    Trigger("actExit");
    QVERIFY(!form_->isVisible());
}

void MainFormTest::aboutShowsTheSameBoxEveryTime()
{
    // The form is the box's parent and so deletes it; the test must not.
    auto *aboutBox = new TAboutBox(form_.get());
    form_->SetAboutBox(aboutBox);
    auto *item = Find<QAction>("mmiAbout");
    QCOMPARE(item->text(), QStringLiteral("О программе..."));
    for (int showing = 0; showing < 2; ++showing) {
        QWidget *shown = nullptr;
        // Set up before the trigger, because the trigger does not return while the modal box is
        // open. The timer fires in the box's own event loop, notes which box is active and closes
        // it, which lets the test go on.
        QTimer::singleShot(0, form_.get(), [&shown] {
            shown = QApplication::activeModalWidget();
            if (shown)
                shown->close();
        });
        item->trigger();
        // The same object is expected both times round; if no modal box had opened, shown would
        // still be null.
        QCOMPARE(shown, aboutBox);
        QVERIFY(!aboutBox->isVisible());
    }
    // Counts the form's boxes to make sure that neither showing created another one.
    QCOMPARE(form_->findChildren<TAboutBox *>().size(), qsizetype(1));
}

int main(int argc, char **argv)
{
    // Created here instead of by QTEST_MAIN, which would make a plain Qt application. It has to
    // exist before any widget does, and being declared first it also outlives the test object.
    tarvil::TarvilApplication application(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
