// The real window on a real X server (run under xvfb-run): its place on the
// desktop, its sizes, what it looks like on the screen, and what the keys of
// the active keyboard layout do.

#include "load_gate.h"
#include "main_form.h"
#include "tarvil_application.h"
#include "text_pane.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace {

// The window is shown and painted at its own pace, much slower under the
// sanitizers or on a busy machine; the limit only bounds a failing run.
constexpr int kPatienceMs = 60'000;

int CountPixels(const QImage &image, const QRect &area, QColor colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

// Records the key presses that reach a widget: the key symbol of the active
// layout and the modifiers held.
class KeySpy : public QObject {
public:
    struct Press {
        quint32 keysym;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Press> presses;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            presses.append({key->nativeVirtualKey(), key->modifiers()});
        }
        return false;
    }
};

bool Run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Presses the keys (xdotool's names; a number is a key code) and waits until
// the widget has the press.
bool PressAndWait(KeySpy &spy, const QString &keys)
{
    const qsizetype before = spy.presses.size();
    return Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) &&
           QTest::qWaitFor([&] { return spy.presses.size() > before; }, kPatienceMs);
}

} // namespace

class MainWindowX11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void placedAndSizedOnTheDesktop();
    void runButtonPictureOnTheScreen();
    void selectAllByTheActiveLayout_data();
    void selectAllByTheActiveLayout();
    void redoKeys_data();
    void redoKeys();
    void accessKeyFromTheInputPane();
    void refusedCharactersFromTheKeyboard();
    void menuOpensDuringALoad();

private:
    QImage Screenshot() const;
    QRect OnScreen(QWidget *widget) const;

    tarvil::TextPane *FocusInputPane();
    bool SwitchLayout(const QString &layout, const QString &key, quint32 keysym);
    // The focused widget with a spy on its key presses.
    bool Focus(QWidget *widget, KeySpy &spy);

    LoadGate gate_; // every load of the window passes it
    std::unique_ptr<tarvil::TMainForm> form_;
    QStringList errors_;
    int beeps_ = 0;
};

void MainWindowX11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto *application = qobject_cast<tarvil::TarvilApplication *>(QCoreApplication::instance());
    application->SetErrorBox([this](QWidget *, const QString &, const QString &text) { errors_ << text; });
    application->SetBeeper([this] { ++beeps_; });
    form_ = std::make_unique<tarvil::TMainForm>(nullptr, tarvil::RunSystemFileDialog, gate_.Loader());
    form_->CentreOnDesktop();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get(), kPatienceMs));
}

// Each test that switches the keyboard layout leaves the US one behind.
void MainWindowX11Test::cleanup()
{
    Run(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
}

// The upper pane with the keyboard focus in the active window; null when the
// focus never arrives.
tarvil::TextPane *MainWindowX11Test::FocusInputPane()
{
    auto *pane = form_->findChild<tarvil::TextPane *>(QStringLiteral("memoInput"));
    form_->activateWindow();
    pane->setFocus();
    return QTest::qWaitFor([pane] { return pane->hasFocus(); }, kPatienceMs) ? pane : nullptr;
}

bool MainWindowX11Test::Focus(QWidget *widget, KeySpy &spy)
{
    form_->activateWindow();
    widget->setFocus();
    widget->installEventFilter(&spy);
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, kPatienceMs);
}

// Makes LAYOUT the keyboard's. The window learns of the new keymap in its own
// time: the key alone is pressed until it arrives with the new layout's
// symbol, into the upper pane made read-only so that it types nothing.
bool MainWindowX11Test::SwitchLayout(const QString &layout, const QString &key, quint32 keysym)
{
    tarvil::TextPane *pane = FocusInputPane();
    if (!pane || !Run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}))
        return false;
    KeySpy spy;
    pane->installEventFilter(&spy);
    pane->setReadOnly(true);
    const auto writable = qScopeGuard([pane] { pane->setReadOnly(false); });
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!PressAndWait(spy, key))
            return false;
        if (spy.presses.last().keysym == keysym)
            return true;
    }
    return false;
}

QImage MainWindowX11Test::Screenshot() const
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

QRect MainWindowX11Test::OnScreen(QWidget *widget) const
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void MainWindowX11Test::placedAndSizedOnTheDesktop()
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect outer = form_->frameGeometry();
    QCOMPARE(outer.left(), desktop.left() + desktop.width() / 2 - outer.width() / 2);
    QCOMPARE(outer.top(), desktop.top() + desktop.height() / 2 - outer.height() / 2);
    QVERIFY(outer.width() >= 500 && outer.height() >= 400);

    const int clientHeight = form_->height() - form_->menuBar()->height();
    QCOMPARE(clientHeight, 391);
    QCOMPARE(form_->findChild<QGroupBox *>(QStringLiteral("GrBoxInput"))->height(), 166);
    QCOMPARE(form_->findChild<QGroupBox *>(QStringLiteral("GrBoxOutPut"))->height(), 150);
    QCOMPARE(form_->statusBar()->height(), 19);
    QCOMPARE(form_->focusWidget(), form_->findChild<QWidget *>(QStringLiteral("memoInput")));
}

void MainWindowX11Test::runButtonPictureOnTheScreen()
{
    auto *button = form_->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(CountPixels(Screenshot(), OnScreen(button), QColor(127, 127, 127)) > 20, kPatienceMs);
    QCOMPARE(CountPixels(Screenshot(), OnScreen(button), QColor(255, 0, 0)), 0);

    form_->findChild<tarvil::TextPane *>(QStringLiteral("memoInput"))->SetBytes("\xCF\xF0\xE8\xE2\xE5\xF2");
    form_->findChild<QLineEdit *>(QStringLiteral("edtKey"))->setText(QStringLiteral("k"));
    QVERIFY(button->isEnabled());
    // The red arrow of the enabled picture, and no olive: that colour is transparent.
    QTRY_VERIFY_WITH_TIMEOUT(CountPixels(Screenshot(), OnScreen(button), QColor(255, 0, 0)) > 10, kPatienceMs);
    QCOMPARE(CountPixels(Screenshot(), OnScreen(button), QColor(128, 128, 0)), 0);
}

void MainWindowX11Test::selectAllByTheActiveLayout_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<bool>("selects");

    // The key with X key code 38 is A on a US keyboard: Ф in the Russian
    // layout, α in the Greek one. The first layout is the active one; with
    // the US layout loaded beside it, Qt reports Ctrl with that key as Ctrl+A
    // in every layout, which is what the pane's own shortcut would take.
    QTest::newRow("US: a") << QStringLiteral("us") << 0x61u << true;
    QTest::newRow("Russian, US beside it: ф") << QStringLiteral("ru,us") << 0x6C6u << true;
    QTest::newRow("Greek, US beside it: α") << QStringLiteral("gr,us") << 0x7E1u << false;
}

void MainWindowX11Test::selectAllByTheActiveLayout()
{
    QFETCH(QString, layout);
    QFETCH(uint, keysym);
    QFETCH(bool, selects);

    QVERIFY2(SwitchLayout(layout, QStringLiteral("38"), keysym), "the window never saw the layout's symbol for the key");
    tarvil::TextPane *pane = FocusInputPane();
    QVERIFY(pane);
    KeySpy spy;
    pane->installEventFilter(&spy);

    pane->SetBytes("first line\r\nsecond");
    QVERIFY(PressAndWait(spy, QStringLiteral("ctrl+38")));
    QCOMPARE(spy.presses.last().keysym, keysym);
    QVERIFY(spy.presses.last().modifiers.testFlag(Qt::ControlModifier));
    QCOMPARE(pane->SelectedText() == QStringLiteral("first line\nsecond"), selects);
}

void MainWindowX11Test::redoKeys_data()
{
    QTest::addColumn<QString>("redo");

    // Qt's own Redo on X is Ctrl+Shift+Z; Ctrl+Y is what users bring from Windows.
    QTest::newRow("Ctrl+Shift+Z") << QStringLiteral("ctrl+shift+z");
    QTest::newRow("Ctrl+Y") << QStringLiteral("ctrl+y");
}

void MainWindowX11Test::redoKeys()
{
    QFETCH(QString, redo);

    tarvil::TextPane *pane = FocusInputPane();
    QVERIFY(pane);
    KeySpy spy;
    pane->installEventFilter(&spy);
    pane->SetBytes("start");

    QVERIFY(PressAndWait(spy, QStringLiteral("x"))); // the caret is at the start
    QCOMPARE(std::string(pane->Bytes()), std::string("xstart"));
    QVERIFY(PressAndWait(spy, QStringLiteral("ctrl+z")));
    QCOMPARE(std::string(pane->Bytes()), std::string("start"));
    QVERIFY(PressAndWait(spy, redo));
    QCOMPARE(std::string(pane->Bytes()), std::string("xstart"));
}

// With the Russian layout, Alt+К in the upper pane opens "Кодирование" as it
// does from the key field, and types nothing.
void MainWindowX11Test::accessKeyFromTheInputPane()
{
    // Key code 27 is R on a US keyboard, К in the Russian layout.
    constexpr quint32 kCyrillicKa = 0x6CB;
    QVERIFY2(SwitchLayout(QStringLiteral("ru,us"), QStringLiteral("27"), kCyrillicKa),
             "the window never saw the layout's symbol for the key");
    tarvil::TextPane *pane = FocusInputPane();
    QVERIFY(pane);

    pane->SetBytes("text");
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+27")}));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() != nullptr, kPatienceMs);
    QCOMPARE(QApplication::activePopupWidget(), form_->findChild<QMenu *>(QStringLiteral("mmiFile")));
    QCOMPARE(std::string(pane->Bytes()), std::string("text"));
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, kPatienceMs);
}

// A Greek letter typed from the keyboard: the upper pane refuses it in the
// error box, the key field with a beep; neither changes.
void MainWindowX11Test::refusedCharactersFromTheKeyboard()
{
    // Key code 38 is A on a US keyboard, α in the Greek layout.
    constexpr quint32 kGreekAlpha = 0x7E1;
    QVERIFY2(SwitchLayout(QStringLiteral("gr,us"), QStringLiteral("38"), kGreekAlpha),
             "the window never saw the layout's symbol for the key");

    tarvil::TextPane *pane = FocusInputPane();
    QVERIFY(pane);
    pane->SetBytes("text");
    KeySpy paneSpy;
    pane->installEventFilter(&paneSpy);
    errors_.clear();
    QVERIFY(PressAndWait(paneSpy, QStringLiteral("38")));
    QTRY_COMPARE_WITH_TIMEOUT(errors_, QStringList{QStringLiteral("Cannot insert text. The character U+03B1 at line 1, "
                                                                  "column 1 is not in Windows-1251.")},
                              kPatienceMs);
    QCOMPARE(std::string(pane->Bytes()), std::string("text"));

    auto *key = form_->findChild<QLineEdit *>(QStringLiteral("edtKey"));
    key->setText(QStringLiteral("k"));
    KeySpy keySpy;
    QVERIFY(Focus(key, keySpy));
    beeps_ = 0;
    QVERIFY(PressAndWait(keySpy, QStringLiteral("38")));
    QCOMPARE(beeps_, 1);
    QCOMPARE(key->text(), QStringLiteral("k"));
    QCOMPARE(errors_.size(), 1);
}

// A click on a menu opens it while a large file is being loaded, held
// half-way on its loading thread; the load then ends with the file shown.
void MainWindowX11Test::menuOpensDuringALoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    const QByteArray line = QByteArrayLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю.\n");
    QVERIFY(out.write(line.repeated((qsizetype{32} << 20) / line.size())) > 0);
    out.close();

    gate_.Close();
    const auto opened = qScopeGuard([this] { gate_.Open(); });
    form_->LoadFile(QFile::encodeName(file).toStdString());
    QVERIFY(gate_.LoadHeld());
    auto *bar = form_->findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
    auto *help = form_->findChild<QMenu *>(QStringLiteral("mmiHelp"));
    const QPoint centre = bar->mapToGlobal(bar->actionGeometry(help->menuAction()).center());
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                             QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(QTest::qWaitFor([help] { return help->isVisible(); }, kPatienceMs));
    QVERIFY(form_->IsLoading());
    help->close();

    QSignalSpy ended(form_.get(), &tarvil::TMainForm::LoadEnded);
    gate_.Open();
    QVERIFY(ended.wait(kPatienceMs));
    const auto *pane = form_->findChild<tarvil::TextPane *>(QStringLiteral("memoInput"));
    // A byte a character, and CR LF for each line break.
    const qsizetype lineInPane = QString::fromUtf8(line).size() + 1;
    QCOMPARE(pane->ByteLength(), (qsizetype{32} << 20) / line.size() * lineInPane);
}

int main(int argc, char **argv)
{
    tarvil::TarvilApplication application(argc, argv);
    MainWindowX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_x11_test.moc"
