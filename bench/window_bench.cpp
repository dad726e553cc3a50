// How the real main window keeps up with large texts, each figure beside its
// floor measured in the same run on the offscreen platform:
//   - one keystroke into a 10 MB input pane, against a bare QPlainTextEdit
//     holding the same text and against our own pane when empty;
//   - a run over a 10 MB input until the output is shown, against a bare
//     setPlainText of the same result;
//   - start-up to the first paint of the main window, against a bare
//     QMainWindow with a menu and a line of text, the least that any window
//     showing text costs (its fonts loaded), and against an empty
//     QMainWindow (all started as fresh processes).

#include "main_form.h"
#include "pane_text.h"
#include "tarvil_application.h"
#include "text_widgets.h"
#include "transform.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kTextSize = 10'000'000;
constexpr int kKeystrokes = 200;
constexpr int kRuns = 5;
constexpr int kStarts = 7;

std::string LargeText()
{
    const char *const words[] = {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0", "the", "quick", "Brown", "2026,",
                                 "\xC0\xC1\xC2", "fox."};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    while (text.size() < kTextSize) {
        for (int word = 0; word < 12; ++word) {
            text += words[pick(random)];
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// A plain QPlainTextEdit set up like one of our panes: the same size, font,
// line wrapping and scroll bars, so both draw the same.
void LikePane(QPlainTextEdit &bare, const QPlainTextEdit *pane)
{
    bare.setFont(pane->font());
    bare.resize(pane->size());
    bare.setLineWrapMode(pane->lineWrapMode());
    bare.setVerticalScrollBarPolicy(pane->verticalScrollBarPolicy());
    bare.setHorizontalScrollBarPolicy(pane->horizontalScrollBarPolicy());
    bare.show();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per keystroke typed at the end of the pane, with the events it causes.
double KeystrokeMicroseconds(QPlainTextEdit *pane)
{
    pane->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kKeystrokes; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(pane, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(pane, &release);
        QCoreApplication::processEvents();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kKeystrokes;
}

void Report(const char *what, double ours, const char *floorName, double floor, const char *unit)
{
    std::printf("%-34s %10.1f %s   %-28s %10.1f %s   ratio %.2f\n", what, ours, unit, floorName, floor, unit,
                ours / floor);
}

void MeasureKeystrokes(const std::string &text)
{
    tarvil::TMainForm form;
    form.show();
    auto *input = form.findChild<tarvil::PaneEdit *>(QStringLiteral("memoInput"));
    form.findChild<QLineEdit *>(QStringLiteral("edtKey"))->setText(QStringLiteral("key"));
    const double empty = KeystrokeMicroseconds(input);
    input->SetBytes(text);
    const double full = KeystrokeMicroseconds(input);

    QPlainTextEdit bare;
    LikePane(bare, input);
    bare.setPlainText(tarvil::PaneTextFromBytes(text));
    const double bareFull = KeystrokeMicroseconds(&bare);

    Report("keystroke, 10 MB input pane", full, "bare QPlainTextEdit, 10 MB", bareFull, "us");
    Report("keystroke, 10 MB input pane", full, "our pane, empty", empty, "us");
}

void MeasureRun(const std::string &text)
{
    tarvil::TMainForm form;
    form.show();
    form.findChild<tarvil::PaneEdit *>(QStringLiteral("memoInput"))->SetBytes(text);
    form.findChild<QLineEdit *>(QStringLiteral("edtKey"))->setText(QStringLiteral("key"));
    const auto *output = form.findChild<tarvil::PaneEdit *>(QStringLiteral("memoOutput"));
    auto *run = form.findChild<QAction *>(QStringLiteral("actRun"));
    const QString result = tarvil::PaneTextFromBytes(tarvil::TransformText(text, "key", false));

    QPlainTextEdit bare;
    LikePane(bare, output);
    std::vector<double> ours, floor;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run->trigger();
        QCoreApplication::processEvents();
        ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        // Like the output pane, the bare pane holds the previous result when it gets the new one.
        timer.restart();
        bare.setPlainText(result);
        QCoreApplication::processEvents();
        floor.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    Report("run over a 10 MB input", Median(ours), "bare setPlainText of result", Median(floor), "ms");
}

enum class StartWindow { Ours, Empty, MenuAndText };

// In a child process: shows a window and prints once it has painted.
int ShowUntilPainted(int argc, char **argv, StartWindow kind)
{
    tarvil::TarvilApplication application(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (kind == StartWindow::Ours) {
        window = std::make_unique<tarvil::TMainForm>();
    } else {
        window = std::make_unique<QMainWindow>();
        // Text on screen costs the font system's start-up, which the empty window skips.
        if (kind == StartWindow::MenuAndText) {
            window->menuBar()->addMenu(QStringLiteral("&Кодирование"));
            window->setCentralWidget(new QLabel(QStringLiteral("Тарвиль"), window.get()));
        }
    }
    struct PaintWatcher : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                std::puts("painted");
                std::fflush(stdout);
                std::_Exit(0);
            }
            return false;
        }
    } watcher;
    window->installEventFilter(&watcher);
    window->show();
    return application.exec();
}

double StartMilliseconds(const QString &program, const QString &mode)
{
    std::vector<double> times;
    for (int i = 0; i < kStarts; ++i) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(program, {mode});
        child.waitForReadyRead(10000);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        child.waitForFinished(10000);
    }
    return Median(times);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--show-main-form")
        return ShowUntilPainted(argc, argv, StartWindow::Ours);
    if (mode == "--show-empty-window")
        return ShowUntilPainted(argc, argv, StartWindow::Empty);
    if (mode == "--show-window-with-menu-and-text")
        return ShowUntilPainted(argc, argv, StartWindow::MenuAndText);

    tarvil::TarvilApplication application(argc, argv);
    const std::string text = LargeText();
    MeasureKeystrokes(text);
    MeasureRun(text);
    const QString self = QCoreApplication::applicationFilePath();
    const double start = StartMilliseconds(self, QStringLiteral("--show-main-form"));
    Report("start-up to first paint", start, "QMainWindow, menu and text",
           StartMilliseconds(self, QStringLiteral("--show-window-with-menu-and-text")), "ms");
    Report("start-up to first paint", start, "empty QMainWindow",
           StartMilliseconds(self, QStringLiteral("--show-empty-window")), "ms");
    return 0;
}
