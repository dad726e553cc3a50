/*
 * Drives the main form through loading and saving files, from the menu, the command line, a drop
 * and the real file dialog. A test queues dialog choices in answers_, triggers a command, then
 * reads calls_ for what each dialog was given and errors_ for the messages shown. A load ends
 * later than the command that starts it, so tests use WaitForLoad or a QTRY macro before they look
 * at the pane. Where a load has to be caught half way, gate_ holds it until the test opens it
 * again.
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
#include <QProgressBar>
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


// Needed for the enum to be a column of test data, which Qt Test keeps by its meta type.
Q_DECLARE_METATYPE(EncodingChoice)

class MainFormFileTest : public QObject, private MainFormFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each row of a data-driven test, not just once around
    // the slot.
    void init() { SetUpForm(); }
    void cleanup() { TearDownForm(); }
    void dialogsRememberTheirLastChoice();
    void openDialogOffersTheGuessEachTime();
    void loadFailureKeepsThePane();
    void saveNamesACopyLeftByAKilledSave();
    void loadingAnEqualTextChangesNothing();
    void refusedUtf8FileKeepsThePane_data();
    void refusedUtf8FileKeepsThePane();
    void encodingPanelAndSaveChoiceFollowTheLoads();
    void fileOfTheCommandLine();
    void fileDroppedOntoTheInputPane();
    void nameThatIsNotUtf8_data();
    void nameThatIsNotUtf8();
    void loadUndoesAsOneStep_data();
    void loadUndoesAsOneStep();
    void systemDialogOffersTheEncodings();
    void systemDialogReadsNoFile();
    void roundTrips_data();
    void roundTrips();
    void windowGoesOnDuringALoad();
    void loadUnderWayIsStopped_data();
    void loadUnderWayIsStopped();
    void closingDuringALoadStopsIt();
};

void MainFormFileTest::dialogsRememberTheirLastChoice()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.txt"));
    const QString second = dir.filePath(QStringLiteral("second.txt"));
    WriteFile(first, "one");
    WriteFile(second, "two");
    const QString allFiles = QStringLiteral("Все файлы (*)");

    // Taken in order, one for each dialog that opens: load first.txt, cancel, load second.txt,
    // cancel the save. An empty optional stands for Cancel.
    answers_ = {tarvil::FileDialogChoice{first, allFiles}, std::nullopt, tarvil::FileDialogChoice{second, allFiles},
                std::nullopt};
    Trigger("actLoad");
    WaitForLoad();
    Trigger("actLoad"); // cancelled: nothing changes
    Trigger("actLoad");
    WaitForLoad();
    // Takes the place of the loaded text, so that the check for "x" below shows the cancelled save
    // left the pane alone.
    Input()->SetBytes("x");
    Key()->setText(QStringLiteral("k"));
    Trigger("actRun");
    Trigger("actSave"); // cancelled

    // Cancelled dialogs are recorded too, so the indexes below follow the order of the four
    // triggers.
    QCOMPARE(calls_.size(), std::size_t{4});
    const tarvil::FileDialogSettings &open = calls_[0].settings;
    QCOMPARE(open.title, QStringLiteral("Загрузить файл"));
    QCOMPARE(open.nameFilters, (QStringList{QStringLiteral("Текстовые файлы (*.txt)"), allFiles}));
    QVERIFY(!open.forSaving);
    // The member `last` is what a dialog starts from, so a choice shows up one call later: call 0
    // starts empty, call 1 with first.txt. Call 2 still starts with first.txt because call 1 was
    // cancelled.
    QCOMPARE(calls_[0].last.fileName, QString());
    QCOMPARE(calls_[1].last.fileName, first);
    QCOMPARE(calls_[1].last.nameFilter, allFiles);
    QCOMPARE(calls_[2].last.fileName, first);
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("x"));

    const DialogCall &save = calls_[3];
    QCOMPARE(save.settings.title, QStringLiteral("Сохранить результат"));
    QVERIFY(save.settings.forSaving);
    QCOMPARE(save.settings.defaultSuffix, QStringLiteral(".txt"));
    QCOMPARE(save.last.fileName, QString()); // the two dialogs remember apart

    // Automatic is offered only for opening, where there are bytes to guess from; the save dialog
    // lists just the two real encodings.
    QCOMPARE(open.encodings, (QList{EncodingChoice::Automatic, EncodingChoice::Windows1251, EncodingChoice::Utf8}));
    QCOMPARE(save.settings.encodings, (QList{EncodingChoice::Windows1251, EncodingChoice::Utf8}));
    QCOMPARE(calls_[0].last.encoding, EncodingChoice::Automatic);
    QCOMPARE(save.last.encoding, EncodingChoice::Windows1251);
}

// An encoding forced for one file is not the guess for the next: a
// Windows-1251 file after a UTF-8 one would be refused.
void MainFormFileTest::openDialogOffersTheGuessEachTime()
{
    QTemporaryDir dir;
    const QString utf8 = dir.filePath(QStringLiteral("utf8.txt"));
    WriteFile(utf8, "Привет");
    Load(utf8, EncodingChoice::Utf8);
    answers_ = {std::nullopt};
    Trigger("actLoad");

    // Load goes through the open dialog as well, so the cancelled dialog is the second call. It
    // starts from the remembered file name, but its encoding is back to Automatic though UTF-8 was
    // chosen just before.
    QCOMPARE(calls_.size(), std::size_t{2});
    QCOMPARE(calls_[1].last.fileName, utf8);
    QCOMPARE(calls_[1].last.encoding, EncodingChoice::Automatic);
    QCOMPARE(Shown(Input()), QStringLiteral("Привет"));
}

// A leftover copy beside the file does not stop the save. The user is told where the copy is, and
// its bytes stay as they were, since the file itself may have been torn by the earlier save.
void MainFormFileTest::saveNamesACopyLeftByAKilledSave()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    // The copy is tied to saved.txt by its name: a dot, the file's name, eight hexadecimal digits
    // and .bak.
    const QString copy = dir.filePath(QStringLiteral(".saved.txt.a0b1c2d3.bak"));
    WriteFile(saved, "half new, half old");
    WriteFile(copy, "old text");
    Input()->SetBytes("text");
    RunAndSave(QStringLiteral("k"), false, saved, EncodingChoice::Windows1251);
    // The notice comes through the same channel as errors, though the save itself went through.
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(errors_[0].text, QStringLiteral("File \"%1\" is saved. An earlier save of it was cut short; the file as "
                                             "it was before that is kept in \"%2\".")
                                  .arg(saved, copy));
    QCOMPARE(ReadFile(copy), QByteArray("old text"));
}

// A file that cannot be opened costs one message and nothing else; the text in the pane stays.
void MainFormFileTest::loadFailureKeepsThePane()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    Input()->SetBytes("kept");
    answers_ = {tarvil::FileDialogChoice{missing, QString()}};
    QSignalSpy triggered(Action("actLoad"), &QAction::triggered);
    // As from the menu: the command runs inside event delivery.
    QTimer::singleShot(0, form_.get(), [this] { Trigger("actLoad"); });
    // QTRY_COMPARE runs the event loop while it waits, and that is what lets the timer above fire
    // and the load report its failure.
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    // The error stops in the form's own slot: it never unwinds through Qt,
    // whose later receivers of the signal still run.
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(errors_[0].text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("kept"));
}

// Loading a file whose text the pane already holds must not count as a change. Equal means equal
// after the line breaks are made CR LF: the file has a bare LF, so its bytes differ from the
// pane's even the second time.
void MainFormFileTest::loadingAnEqualTextChangesNothing()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("same.txt"));
    WriteFile(file, "line one\nline two");
    answers_ = {tarvil::FileDialogChoice{file, QString()}, tarvil::FileDialogChoice{file, QString()}};
    Trigger("actLoad");
    WaitForLoad();
    // The selection is a witness: putting the text in anew would lose it even if the bytes came
    // out the same.
    Input()->SetSelection(3, 7);

    // Made after the first load has ended, so that only the second one could add to the count.
    QSignalSpy changes(Input(), &TextPane::textChanged);
    Trigger("actLoad");
    WaitForLoad();
    QCOMPARE(changes.size(), 0);
    QCOMPARE(Input()->SelectionStart(), 3);
    QCOMPARE(Input()->SelectionEnd(), 7);
}

void MainFormFileTest::refusedUtf8FileKeepsThePane_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<EncodingChoice>("encoding");
    QTest::addColumn<QString>("message");

    // Lines and columns count from 1, and columns count characters, not bytes: "мир " fills
    // columns 1 to 4 of the second line, so the emoji stands at 5. Counted in UTF-8 bytes it would
    // be at 8.
    QTest::newRow("a character Windows-1251 lacks")
        << QByteArray("Привет\nмир \xF0\x9F\x98\x80") << EncodingChoice::Automatic
        << QStringLiteral("Cannot load file \"%1\". The character U+1F600 at line 2, column 5 is not in Windows-1251. "
                          "Choosing \"Windows-1251\" in the open dialog loads the file's bytes as they are.");
    // "мир" is EC E8 F0 in Windows-1251. EC opens a three-byte sequence in UTF-8, but E8 cannot
    // continue one, so decoding fails at offset 0.
    QTest::newRow("UTF-8 chosen for Windows-1251 bytes")
        << QByteArray::fromStdString(Cp1251("мир")) << EncodingChoice::Utf8
        << QStringLiteral("Cannot load file \"%1\" as UTF-8. Invalid UTF-8 at byte offset 0. "
                          "Choosing \"Windows-1251\" in the open dialog loads the file's bytes as they are.");
}

void MainFormFileTest::refusedUtf8FileKeepsThePane()
{
    QFETCH(QByteArray, file);
    QFETCH(EncodingChoice, encoding);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.txt"));
    const QString refused = dir.filePath(QStringLiteral("refused.txt"));
    WriteFile(kept, "Жук");
    WriteFile(refused, file);
    // Loaded first so that there is both a text and a panel reading "UTF-8" to lose; the refused
    // load must change neither.
    Load(kept, EncodingChoice::Automatic);
    answers_ = {tarvil::FileDialogChoice{refused, QString(), encoding}};
    // As from the menu: the command runs inside event delivery.
    QTimer::singleShot(0, form_.get(), [this] { Trigger("actLoad"); });
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    // The row keeps %1 in its message because the temporary directory's path is known only here.
    QCOMPARE(errors_[0].text, message.arg(refused));
    QCOMPARE(AsBytes(Input()->Bytes()), AsBytes(Cp1251("Жук")));
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
}

void MainFormFileTest::encodingPanelAndSaveChoiceFollowTheLoads()
{
    QTemporaryDir dir;
    const QString utf8 = dir.filePath(QStringLiteral("utf8.txt"));
    const QString cp1251 = dir.filePath(QStringLiteral("cp1251.txt"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    WriteFile(utf8, "Ёж");
    WriteFile(cp1251, AsBytes(Cp1251("Ёж")));
    // Runs, saves and checks the encoding the save dialog started from. The dialog is answered
    // with Windows-1251 whatever it offers, so a second call after the same load shows whether
    // that answer was remembered.
    const auto saveStartsWith = [&](EncodingChoice expected) {
        RunAndSave(QStringLiteral("k"), false, saved, EncodingChoice::Windows1251);
        QCOMPARE(calls_.back().last.encoding, expected);
    };

    // Text typed into an empty pane comes from no file: the panel is blank and saving starts with
    // Windows-1251.
    QTest::keyClicks(Input(), QStringLiteral("typed"));
    QCOMPARE(StatusPanel(1), QString());
    saveStartsWith(EncodingChoice::Windows1251);

    Load(utf8, EncodingChoice::Automatic);
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
    QTest::keyClicks(Input(), QStringLiteral("x")); // typing keeps the text's encoding
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
    // The load set the offer to UTF-8, and this save is answered with Windows-1251. The next save
    // must therefore start from Windows-1251, though the text still counts as UTF-8 in the panel.
    saveStartsWith(EncodingChoice::Utf8);
    saveStartsWith(EncodingChoice::Windows1251); // the choice made in the dialog stays

    // A new load outranks the choice made in the dialog: the offer goes from Windows-1251 back to
    // UTF-8.
    Load(utf8, EncodingChoice::Automatic);
    saveStartsWith(EncodingChoice::Utf8); // until the next load
    Load(cp1251, EncodingChoice::Automatic);
    QCOMPARE(StatusPanel(1), QString());
    saveStartsWith(EncodingChoice::Windows1251);
    // Forced to Windows-1251, the UTF-8 bytes D0 81 D0 B6 are not decoded, so the pane holds four
    // characters instead of two and the panel is blank.
    Load(utf8, EncodingChoice::Windows1251); // its bytes as they are
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArray("Ёж"));
    QCOMPARE(StatusPanel(1), QString());
    // The last call here is the open dialog of the Load above. It started from Automatic although
    // the save before it chose Windows-1251, so the save choice does not leak into it.
    QCOMPARE(calls_.back().last.encoding, EncodingChoice::Automatic); // the open dialog's own last choice
}

void MainFormFileTest::fileOfTheCommandLine()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("-named like an option.txt"));
    WriteFile(file, "Ёж\n");
    // The "--" is not taken for a file name; the argument after it is.
    form_->LoadFileOfArguments({"tarvil", "--", Native(file)});
    // The call itself loads nothing. The pane is still empty when it returns and fills only when
    // events are processed.
    QCOMPARE(Input()->ByteLength(), 0); // once the event loop runs
    // The file's UTF-8 becomes Windows-1251 and its LF becomes CR LF, so five bytes on disk end up
    // as A8 E6 0D 0A in the pane.
    QTRY_COMPARE(AsBytes(Input()->Bytes()), AsBytes(Cp1251("Ёж\r\n")));
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    form_->LoadFileOfArguments({"tarvil", Native(missing)});
    QTRY_COMPARE(errors_.size(), std::size_t{1});
    QCOMPARE(errors_[0].text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    QCOMPARE(AsBytes(Input()->Bytes()), AsBytes(Cp1251("Ёж\r\n")));

    // With no file named there is nothing to load and nothing to report. Events are processed
    // before the check because a load or an error would come only then.
    form_->LoadFileOfArguments({"tarvil"});
    QCoreApplication::processEvents();
    QCOMPARE(errors_.size(), std::size_t{1});
}

void MainFormFileTest::fileDroppedOntoTheInputPane()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dropped.txt"));
    WriteFile(file, "Ёж\n");
    // A scroll area gets its drag and drop events through its viewport, so they are sent there and
    // not to the pane itself.
    QWidget *viewport = Input()->viewport();
    const QPointF at(10, 10);
    // Sends the enter event and then the drop, in the order of a real drag. Returns whether the
    // enter was accepted and which action the drop settled on.
    const auto drop = [&](const QMimeData &data, Qt::DropActions actions) {
        QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropped(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        return std::pair{enter.isAccepted(), dropped.dropAction()};
    };

    QMimeData text;
    text.setText(QStringLiteral("plain"));
    drop(text, Qt::CopyAction);
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("plain")); // the pane's own drop

    // What else the pane does with these is its own affair; no file loads.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    drop(remote, Qt::CopyAction);
    QMimeData moveOnly;
    moveOnly.setUrls({QUrl::fromLocalFile(file)});
    drop(moveOnly, Qt::MoveAction); // a file is only ever copied from where it is
    // Gives a load started by either drop the chance to run, as the checks that no file was loaded
    // would otherwise pass too early.
    QCoreApplication::processEvents();
    // Compares only the start of the text, as the pane may well have inserted something of its own
    // for these drops.
    QVERIFY(!Input()->Bytes().starts_with(Cp1251("Ёж")));
    QCOMPARE(StatusPanel(1), QString());

    QMimeData files;
    // The web address comes first on purpose: it must be passed over and the local file after it
    // loaded.
    files.setUrls({QUrl(QStringLiteral("https://example.org/a.txt")), QUrl::fromLocalFile(file)});
    // Both actions are offered, and the drop has to settle on copying, so that the source is not
    // told to remove its file.
    QCOMPARE(drop(files, Qt::CopyAction | Qt::MoveAction), std::pair(true, Qt::CopyAction));
    QTRY_COMPARE(AsBytes(Input()->Bytes()), AsBytes(Cp1251("Ёж\r\n")));
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
    QVERIFY(errors_.empty());
}

void MainFormFileTest::nameThatIsNotUtf8_data()
{
    QTest::addColumn<bool>("dropped");

    QTest::newRow("on the command line") << false;
    QTest::newRow("dropped") << true;
}

// A name's bytes that are not UTF-8 open that file, never the one whose name
// is their replacement character, U+FFFD.
void MainFormFileTest::nameThatIsNotUtf8()
{
    QFETCH(bool, dropped);

    QTemporaryDir dir;
    const std::string folder = Native(dir.path());
    // The byte FF occurs nowhere in valid UTF-8, so a name decoded to a QString on its way would
    // lose it to U+FFFD.
    const std::string name = folder + "/\xFF.txt";
    std::ofstream(name, std::ios::binary) << "raw";
    // EF BF BD is U+FFFD in UTF-8, the name a lossy conversion would end up with. The test would
    // then show "decoy" instead of "raw". Each stream is a temporary, so its file is written and
    // closed by the end of the statement.
    std::ofstream(folder + "/\xEF\xBF\xBD.txt", std::ios::binary) << "decoy";
    if (dropped) {
        QMimeData files;
        // Built from bytes, since QUrl::fromLocalFile takes a QString and could not carry this
        // name. The byte FF becomes %FF, while the slashes are kept as they are.
        const QByteArray url = "file://" + QByteArray::fromStdString(name).toPercentEncoding("/");
        files.setUrls({QUrl::fromEncoded(url)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Input()->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Input()->viewport(), &drop);
    } else {
        form_->LoadFileOfArguments({"tarvil", name});
    }
    QTRY_COMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("raw"));
    QVERIFY(errors_.empty());
}

void MainFormFileTest::loadUndoesAsOneStep_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QKeyCombination>("redo");

    // Two rows cover both ways of loading and both redo shortcuts.
    QTest::newRow("from the menu, Ctrl+Y redoes") << false << QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
    QTest::newRow("dropped, Ctrl+Shift+Z redoes")
        << true << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// A load, from the menu or a file dropped by accident, never takes the text
// it replaces beyond reach.
void MainFormFileTest::loadUndoesAsOneStep()
{
    QFETCH(bool, dropped);
    QFETCH(QKeyCombination, redo);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("loaded.txt"));
    WriteFile(file, "Ёж\n");
    // Typed, not set with SetBytes, so that the old text comes about as a user's edit would.
    QTest::keyClicks(Input(), QStringLiteral("typed"));
    if (dropped) {
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Input()->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Input()->viewport(), &drop);
    } else {
        Load(file, EncodingChoice::Automatic);
    }
    const QByteArray loaded = AsBytes(Cp1251("Ёж\r\n"));
    // The drop only starts the load, so its text has to be waited for.
    QTRY_COMPARE(AsBytes(Input()->Bytes()), loaded);

    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));

    // One Ctrl+Z must bring back the whole old text. The status goes back with it: the count to
    // the five letters of "typed", the encoding panel to blank.
    QTest::keyClick(Input(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("typed"));
    QCOMPARE(StatusPanel(0), QStringLiteral("5 символов"));
    QCOMPARE(StatusPanel(1), QString());
    QTest::keyClick(Input(), redo.key(), redo.keyboardModifiers());
    QCOMPARE(AsBytes(Input()->Bytes()), loaded);
    // After the redo the cursor stands at the start of the text, and the panel has its encoding
    // again.
    QCOMPARE(Input()->CursorPosition(), 0);
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
    QVERIFY(errors_.empty());
}

void MainFormFileTest::systemDialogOffersTheEncodings()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("chosen.txt"));
    WriteFile(file, "x");
    const tarvil::FileDialogSettings settings{
        QStringLiteral("Загрузить файл"), {QStringLiteral("Все файлы (*)")}, false, QString(),
        {EncodingChoice::Automatic, EncodingChoice::Windows1251, EncodingChoice::Utf8}};
    QStringList offered;
    QString label;
    // RunSystemFileDialog does not return until its dialog closes, so the timer is set beforehand
    // and fires inside the dialog's own event loop. The lambda plays the user; the locals it
    // captures by reference outlive the call.
    QTimer::singleShot(0, form_.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QComboBox *>(QStringLiteral("encodingChoice"));
        QVERIFY(list);
        for (int i = 0; i < list->count(); ++i)
            offered << list->itemText(i);
        // The label is found by its buddy, which also shows that its Alt shortcut leads to the
        // encoding list.
        for (const QLabel *candidate : dialog->findChildren<QLabel *>())
            if (candidate->buddy() == list)
                label = candidate->text();
        // Added after the three items, so the fourth entry of `offered` is the encoding the dialog
        // started with.
        offered << list->currentText();
        // Picks UTF-8, the third item. It differs from the Windows-1251 the dialog started with,
        // so the result shows that the list is read when the dialog is accepted.
        list->setCurrentIndex(2);
        dialog->selectFile(file);
        // QFileDialog declares accept as protected, while in QDialog it is public and virtual; the
        // cast gets at it and the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which checks the file
    });
    const auto choice = tarvil::RunSystemFileDialog(form_.get(), settings, {QString(), QString(), EncodingChoice::Windows1251});
    QCOMPARE(offered, (QStringList{QStringLiteral("Автоматически"), QStringLiteral("Windows-1251"), QStringLiteral("UTF-8"),
                                   QStringLiteral("Windows-1251")}));
    QCOMPARE(label, QStringLiteral("&Кодировка:"));
    QVERIFY(choice);
    QCOMPARE(choice->fileName, file);
    QCOMPARE(choice->encoding, EncodingChoice::Utf8);
}

// The dialog tells a file's type by its name: reading a file in /proc or a
// device to guess it can block for good.
void MainFormFileTest::systemDialogReadsNoFile()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("nameless"));
    // The start of a PNG picture under a name without a suffix: only reading the content could
    // reveal the type. The size is given because the bytes contain zeros, at which a plain literal
    // would end.
    WriteFile(picture, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    const tarvil::FileDialogSettings settings{QStringLiteral("Сохранить результат"), {QStringLiteral("Все файлы (*)")}, true,
                                              QString(), {EncodingChoice::Windows1251, EncodingChoice::Utf8}};
    QString type;
    QString iconName;
    QTimer::singleShot(0, form_.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog && dialog->iconProvider());
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        type = dialog->iconProvider()->type(QFileInfo(picture));
        iconName = dialog->iconProvider()->icon(QFileInfo(picture)).name();
        dialog->reject();
    });
    // Rejecting the dialog gives an empty result. The type and icon were taken by the lambda while
    // the dialog was still open.
    QVERIFY(!tarvil::RunSystemFileDialog(form_.get(), settings, {}));
    // An empty type would pass the next check without proving anything.
    QVERIFY(!type.isEmpty());
    QVERIFY2(!type.contains(QLatin1String("PNG")), qPrintable(type));
    QVERIFY2(!iconName.contains(QLatin1String("image")), qPrintable(iconName));
}

// Expected results come from calling TransformText directly, so the rows test the path from file
// to pane to file, not the cipher. `saved` is what the first save must write, `back` what comes
// out after the second run.
void MainFormFileTest::roundTrips_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<EncodingChoice>("loadAs");
    QTest::addColumn<QByteArray>("shown"); // the input pane's bytes
    QTest::addColumn<QString>("encodingPanel");
    QTest::addColumn<QByteArray>("key"); // Windows-1251 bytes
    QTest::addColumn<bool>("decode");
    QTest::addColumn<EncodingChoice>("offered"); // what the save dialog offers by itself
    QTest::addColumn<EncodingChoice>("saveAs");
    QTest::addColumn<QByteArray>("saved");
    // The saved file loaded the same way, run the other way and saved again.
    QTest::addColumn<QByteArray>("back");

    const std::string russianKey = Cp1251("ключ");
    const std::string lines = Cp1251("Съешь ещё\r\nJump over\r\nthe dog");
    // The lone LF and CR both become CR LF on loading, so `back` equals the normalised lines and
    // not the original file. The save is answered with Automatic, and the expected file is still
    // in Windows-1251.
    QTest::newRow("Windows-1251 lines ending in LF and CR")
        << AsBytes(Cp1251("Съешь ещё\nJump over\rthe dog")) << EncodingChoice::Automatic << AsBytes(lines) << QString()
        << AsBytes(russianKey) << false << EncodingChoice::Windows1251 << EncodingChoice::Automatic
        << AsBytes(tarvil::TransformText(lines, russianKey, false)) << AsBytes(lines);

    // Saved as UTF-8 both times, which the save dialog offers by itself.
    const QByteArray prose("Съешь ещё этих булок — €5,\r\nJump «over» the dog №1\r\n");
    const std::string proseBytes = Cp1251(prose.constData());
    // The dash, the euro, the quotes and the number sign all exist in Windows-1251, so the prose
    // survives the conversion. The text is transformed as Windows-1251 bytes and turned into UTF-8
    // only for the file.
    QTest::newRow("UTF-8 prose") << prose << EncodingChoice::Automatic << AsBytes(proseBytes) << QStringLiteral("UTF-8")
                                 << AsBytes(russianKey) << false << EncodingChoice::Utf8 << EncodingChoice::Utf8
                                 << AsBytes(tarvil::Utf8FromWindows1251(tarvil::TransformText(proseBytes, russianKey, false)))
                                 << prose;

    // Encrypted as Windows-1251 bytes, as every file once was, it may still
    // look like UTF-8: the Windows-1251 choice decrypts it exactly.
    const std::string stored = "Привет, мир!\r\nHello\r\n";
    // Here the UTF-8 bytes themselves were encrypted, one by one, without going through
    // Windows-1251 first.
    const std::string encrypted = tarvil::TransformText(stored, russianKey, false);
    // Guards the premise of the row: only if the guess would be UTF-8 does choosing Windows-1251
    // make a difference.
    QCOMPARE(tarvil::DetectEncoding(encrypted), tarvil::TextEncoding::Utf8);
    // The one row that decodes first, so its second run encrypts and has to reproduce the file
    // exactly.
    QTest::newRow("stored byte by byte, read as Windows-1251")
        << AsBytes(encrypted) << EncodingChoice::Windows1251 << AsBytes(encrypted) << QString() << AsBytes(russianKey)
        << true << EncodingChoice::Windows1251 << EncodingChoice::Windows1251 << AsBytes(stored) << AsBytes(encrypted);

    // Zero is left out because it would end the text, CR and LF because a lone one would become a
    // pair. That leaves 253 bytes, and the pair between the two copies brings the text to 508. The
    // stray 80 after 7F is not valid UTF-8, so the automatic choice keeps to Windows-1251.
    std::string every;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            every += static_cast<char>(b);
    const std::string everyTwice = every + "\r\n" + every;
    // The key takes in a control character, a space and the highest byte, so it must reach the
    // cipher unchanged through the key field.
    const std::string oddKey("\xFF\x01 z", 4);
    QTest::newRow("every Windows-1251 byte") << AsBytes(everyTwice) << EncodingChoice::Automatic << AsBytes(everyTwice)
                                             << QString() << AsBytes(oddKey) << false << EncodingChoice::Windows1251
                                             << EncodingChoice::Windows1251
                                             << AsBytes(tarvil::TransformText(everyTwice, oddKey, false))
                                             << AsBytes(everyTwice);
}

// A file loaded, run and saved, and the saved file back the other way: every
// byte as it should be, whatever the encodings.
void MainFormFileTest::roundTrips()
{
    QFETCH(QByteArray, file);
    QFETCH(EncodingChoice, loadAs);
    QFETCH(QByteArray, shown);
    QFETCH(QString, encodingPanel);
    QFETCH(QByteArray, key);
    QFETCH(bool, decode);
    QFETCH(EncodingChoice, offered);
    QFETCH(EncodingChoice, saveAs);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, back);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.txt"));
    const QString savedFile = dir.filePath(QStringLiteral("saved.txt"));
    const QString backFile = dir.filePath(QStringLiteral("back.txt"));
    WriteFile(source, file);

    Load(source, loadAs);
    QCOMPARE(AsBytes(Input()->Bytes()), shown);
    // With updates left switched off the pane would hold the right bytes and yet not repaint.
    QVERIFY(Input()->updatesEnabled());
    // The pane has one byte for each character, and CR LF counts as two: the first row gives 9 + 2
    // + 9 + 2 + 7 = 29.
    QCOMPARE(StatusPanel(0), QStringLiteral("%1 символов").arg(shown.size()));
    QCOMPARE(StatusPanel(1), encodingPanel);
    RunAndSave(FromCp1251(key.toStdString()), decode, savedFile, saveAs);
    // Checks what the dialog offered before `saveAs` was answered; the two differ in the first
    // row.
    QCOMPARE(calls_.back().last.encoding, offered);
    QCOMPARE(ReadFile(savedFile), saved);

    // The second trip reads the file just written, in the same way as the first, and runs with the
    // same key in the other direction.
    Load(savedFile, loadAs);
    RunAndSave(FromCp1251(key.toStdString()), !decode, backFile, saveAs);
    QCOMPARE(ReadFile(backFile), back);
    QVERIFY(errors_.empty());
}


// While a load is held after its first piece, the window answers: its
// progress shows, the key takes typing, the output can be saved; the run,
// whose input the load is about to replace, waits for its end.
void MainFormFileTest::windowGoesOnDuringALoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.txt"));
    // A line is seven bytes in the UTF-8 file, and five in the pane: three letters, CR and LF.
    WriteFile(file, QByteArray("Жук\n").repeated(1 << 20)); // 5 MiB, several pieces
    Input()->SetBytes("old");
    Key()->setText(QStringLiteral("k"));
    // Run before the load so that there is an output, which keeps saving possible while the load
    // is held.
    Trigger("actRun");
    auto *progress = Find<QProgressBar>("StatusBar1Progress");
    auto *encodingPanel = Find<QLabel>("StatusBar1Panel1");

    // Closed before the load starts, or the load could be over before the checks begin.
    gate_.Close();
    answers_ = {tarvil::FileDialogChoice{file, QString(), EncodingChoice::Automatic}};
    Trigger("actLoad");
    QVERIFY(gate_.LoadHeld());
    QVERIFY(form_->IsLoading());
    QTRY_VERIFY(progress->isVisible());
    // While a load runs, the progress bar is shown and the encoding panel hidden; the end of the
    // load swaps them back.
    QVERIFY(!encodingPanel->isVisible());
    // Strictly between the ends: the first piece has been counted and the rest is still to come.
    QTRY_VERIFY(progress->value() > 0 && progress->value() < 100);
    QTest::keyClicks(Key(), QStringLiteral("ey"));
    QCOMPARE(Key()->text(), QStringLiteral("key"));
    QVERIFY(!Action("actRun")->isEnabled());
    QVERIFY(Action("actSave")->isEnabled());
    // The pieces read so far are not in the pane; the old text stays whole until the load has
    // ended.
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("old"));

    gate_.Open();
    WaitForLoad();
    QCOMPARE(AsBytes(Input()->Bytes()), AsBytes(Cp1251("Жук\r\n")).repeated(1 << 20));
    QVERIFY(!progress->isVisible());
    QVERIFY(encodingPanel->isVisible());
    QCOMPARE(StatusPanel(1), QStringLiteral("UTF-8"));
    QVERIFY(Action("actRun")->isEnabled());
    // The load was held but not stopped, so it must have run to its end.
    QCOMPARE(gate_.Stopped(), 0);
}

void MainFormFileTest::loadUnderWayIsStopped_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("errors");

    // In the first row the second file takes the pane. In the other the second load fails, and the
    // first, already stopped, must not come back in its place.
    QTest::newRow("by a second load") << QStringLiteral("second.txt") << QByteArrayLiteral("second") << 0;
    QTest::newRow("by a refused load") << QStringLiteral("missing.txt") << QByteArrayLiteral("old") << 1;
}

// A load that another one stops leaves no trace: the pane shows the text
// of the second, or, when that is refused, the old text, and undo goes back
// to the old text, never to the stopped load's.
void MainFormFileTest::loadUnderWayIsStopped()
{
    QFETCH(QString, second);
    QFETCH(QByteArray, shown);
    QFETCH(int, errors);

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.txt"));
    WriteFile(first, QByteArray("first\n").repeated(1 << 20));
    WriteFile(dir.filePath(QStringLiteral("second.txt")), "second");
    Input()->SetBytes("old");

    gate_.Close();
    answers_ = {tarvil::FileDialogChoice{first, QString()}, tarvil::FileDialogChoice{dir.filePath(second), QString()}};
    Trigger("actLoad");
    QVERIFY(gate_.LoadHeld());
    // Triggered while the first load is still held.
    Trigger("actLoad");
    // Waited for before the gate is opened: a held load has to notice the stop by itself. Opening
    // first could let it finish and put its text into the pane.
    QTRY_COMPARE(gate_.Stopped(), 1);
    gate_.Open();
    WaitForLoad();
    QTRY_COMPARE(int(errors_.size()), errors);
    QVERIFY(!form_->IsLoading());
    QCOMPARE(AsBytes(Input()->Bytes()), shown);
    // In the refused row the pane already shows "old", and undo must leave it so; a step left by
    // the stopped load would show up here.
    Input()->undo();
    QCOMPARE(AsBytes(Input()->Bytes()), QByteArrayLiteral("old"));
}

void MainFormFileTest::closingDuringALoadStopsIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.txt"));
    WriteFile(file, QByteArray("line\n").repeated(1 << 20));
    // The gate is not opened again in this test. The loading thread can leave only by seeing the
    // stop, and if it did not, destroying the form would wait for good.
    gate_.Close();
    answers_ = {tarvil::FileDialogChoice{file, QString()}};
    Trigger("actLoad");
    QVERIFY(gate_.LoadHeld());
    form_->close();
    form_.reset(); // waits for the loading thread, which sees the stop
    // Read after the form is gone, when the loading thread has ended and the count is final.
    QCOMPARE(gate_.Stopped(), 1);
}

// Written out instead of using a QTEST macro because the form is to run under TarvilApplication,
// which has to exist before any widget is made. qExec returns the number of failed tests, so zero
// means success.
int main(int argc, char **argv)
{
    tarvil::TarvilApplication application(argc, argv);
    MainFormFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_file_test.moc"
