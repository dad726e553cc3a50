// How the real main window keeps up with large texts, each figure beside its
// floor measured in the same run on the offscreen platform. The floor for a
// pane is a bare QPlainTextEdit set up like it: the same size and font, no
// wrapping, both scroll bars. "Until shown" means the operation and then a
// synchronous repaint of the pane, with whatever events it left pending.
//   keystroke-10mb  one keystroke into a 10 MB input pane, against the bare
//                   pane holding the same text and against our empty pane;
//   run-10mb        a run over a 10 MB input until the output is shown,
//                   against a bare setPlainText of the same result;
//   startup         start-up until the main window's first frame is whole,
//                   against a bare QMainWindow with a menu and a line of
//                   text, the least that any window showing text costs (its
//                   fonts loaded), against an empty QMainWindow, and against
//                   Qt's own widgets in our window's design: its controls,
//                   captions, faces and size (all started as fresh
//                   processes);
//   load-60mb       loading a 60 MB file of many lines until shown, against
//                   a bare setPlainText of its text, already decoded, and
//                   against the floor of reading it: `cat FILE > /dev/null`
//                   and its lines counted with memchr;
//   load-utf8-60mb  loading the same text from a UTF-8 file, against loading
//                   it from Windows-1251;
//   menu-during-load  a click on a menu title until the menu has painted,
//                   while a 60 MB UTF-8 file loads, against the same click
//                   in an idle window;
//   run-60mb        a run over that input until the output is shown, against
//                   a bare setPlainText of the result;
//   one-line        loading 32 MiB on one line until shown, against a bare
//                   setPlainText; then a horizontal scroll step along it and
//                   a keystroke at its end, as absolute times;
//   memory          the peak memory of our window holding 60 MB in both
//                   panes, against two bare panes holding the same texts,
//                   each measured in a fresh process;
//   keystroke-60mb  one keystroke at the end of a 60 MB input pane, against
//                   one into our empty input pane;
//   delete-64mib    the peak memory while 64 MiB, all of the input, is
//                   selected and deleted, above the window's before the
//                   load, as a multiple of the text's size (fresh process);
//   reload-60mb     loading 60 MB over a 60 MB text, which the undo history
//                   keeps, until shown, against the same load into a fresh
//                   window; then the undo that brings the first text back.
// `window_bench --only NAME[,NAME...]` measures only the figures named.
//
// The panes are reached only as QAbstractScrollArea, through key events,
// their scroll bars, the window's actions and its file dialog seam, so the
// figures hold whatever class the panes are.

#include "main_form.h"
#include "pane_text.h"
#include "sample_text.h"
#include "tarvil_application.h"
#include "text_file.h"
#include "encodings.h"
#include "transform.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvil {
namespace {

constexpr std::size_t kSmallTextSize = 10'000'000;
constexpr std::size_t kLargeTextSize = 60'000'000;
constexpr std::size_t kOneLineSize = std::size_t{32} << 20;
// As near 64 MiB as the pane takes, the sample text overshooting by less than a line.
constexpr std::size_t kSelectionSize = (std::size_t{64} << 20) - 256;
constexpr int kKeystrokes = 200;
constexpr int kRuns = 5;
constexpr int kStarts = 31;
// Ours is measured up to this many times on the large texts and the median
// taken; each bare floor once, as a bare pane takes long over them.
constexpr int kLargeRepeats = 3;
// A click takes about a millisecond, which the machine's other work moves
// more than the load does: the median of more of them.
constexpr int kMenuClicks = 9;
constexpr int kOneLineScrollSteps = 5;
constexpr int kOneLineKeystrokes = 5;
constexpr qint64 kRepeatBudgetMs = 15'000;
constexpr int kChildTimeoutMs = 15 * 60 * 1000;
constexpr const char *kKey = "key";

constexpr double kLoadGoal = 0.05;
constexpr double kReadingFloorGoal = 4;
constexpr double kUtf8LoadGoal = 1.25;
constexpr double kMenuDuringLoadGoal = 3;
constexpr double kRunGoal = 0.05;
constexpr double kMemoryGoal = 0.35;
constexpr double kKeystrokeGoal = 1.2;

// Writes the file and waits until it is on the disk, so that the system's
// writing it back does not run during the figures that read it.
void WriteToDisk(const QString &fileName, const std::string &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0 ||
        !file.flush() || ::fsync(file.handle()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fileName));
        std::exit(1);
    }
}

// The texts the figures work on, each made and written to a file once.
class Samples {
public:
    struct Sample {
        std::string bytes;
        QString fileName;
    };

    const Sample &ManyLines(std::size_t size) { return Get(size, "\r\n", TextEncoding::Windows1251); }
    // The same text in a UTF-8 file; `bytes` are still the pane's.
    const Sample &ManyLinesUtf8(std::size_t size) { return Get(size, "\r\n", TextEncoding::Utf8); }
    const Sample &OneLine(std::size_t size) { return Get(size, "", TextEncoding::Windows1251); }

private:
    const Sample &Get(std::size_t size, std::string_view lineBreak, TextEncoding encoding)
    {
        auto [place, added] = samples_.try_emplace({size, std::string(lineBreak), encoding});
        if (added) {
            place->second.bytes = SampleText(size, lineBreak);
            place->second.fileName = directory_.filePath(QStringLiteral("sample%1.txt").arg(samples_.size()));
            WriteToDisk(place->second.fileName,
                        encoding == TextEncoding::Utf8 ? Utf8FromWindows1251(place->second.bytes) : place->second.bytes);
        }
        return place->second;
    }

    QTemporaryDir directory_;
    std::map<std::tuple<std::size_t, std::string, TextEncoding>, Sample> samples_;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Operation>
double Milliseconds(Operation &&operation)
{
    QElapsedTimer timer;
    timer.start();
    operation();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The median of up to `most` figures that `measure` returns; fewer once they
// have taken kRepeatBudgetMs, so a pane that takes many seconds over a large
// text is measured once rather than keeping the run waiting for minutes.
template <typename Measure>
double MedianOf(int most, Measure &&measure)
{
    std::vector<double> results;
    QElapsedTimer spent;
    spent.start();
    while (static_cast<int>(results.size()) < most && (results.empty() || spent.elapsed() < kRepeatBudgetMs))
        results.push_back(measure());
    return Median(results);
}

void ShowNow(QAbstractScrollArea *pane)
{
    pane->viewport()->repaint();
    QCoreApplication::processEvents();
}

void WaitUntilExposed(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fputs("a window was never shown\n", stderr);
        std::exit(1);
    }
}

void SendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

void TypeX(QAbstractScrollArea *pane)
{
    SendKey(pane, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ShowNow(pane);
}

void GoToEnd(QAbstractScrollArea *pane)
{
    SendKey(pane, Qt::Key_End, Qt::ControlModifier);
    ShowNow(pane);
}

// Milliseconds per keystroke typed at the end of the pane until shown: the
// median of up to `most`, which leaves out the first ones in a window that
// load the glyphs and any that another process on the machine delayed.
double KeystrokeMilliseconds(QAbstractScrollArea *pane, int most)
{
    GoToEnd(pane);
    return MedianOf(most, [&] { return Milliseconds([&] { TypeX(pane); }); });
}

double KeystrokeMicroseconds(QAbstractScrollArea *pane)
{
    return KeystrokeMilliseconds(pane, kKeystrokes) * 1000.0;
}

// A failed load or run would otherwise wait in a message box for ever.
void ExitOnError(TarvilApplication &application)
{
    application.SetErrorBox([](QWidget *, const QString &title, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        std::exit(1);
    });
}

// Our main window, its open dialog answered with the file named to Load.
class OurWindow {
public:
    OurWindow()
        : form_(nullptr, [this](QWidget *, const FileDialogSettings &, const FileDialogChoice &) {
              return std::optional<FileDialogChoice>(FileDialogChoice{fileToOpen_, {}});
          })
    {
        form_.show();
        WaitUntilExposed(&form_);
        Found(form_.findChild<QLineEdit *>(QStringLiteral("edtKey")), "edtKey")->setText(QLatin1String(kKey));
    }

    QAbstractScrollArea *Input() const { return Pane("memoInput"); }
    QAbstractScrollArea *Output() const { return Pane("memoOutput"); }

    // Loads the file into the input pane until shown.
    void Load(const QString &fileName)
    {
        StartLoad(fileName);
        WaitForLoad();
        ShowNow(Input());
    }

    // Starts loading the file, which goes on on its own thread.
    void StartLoad(const QString &fileName)
    {
        fileToOpen_ = fileName;
        Action("actLoad")->trigger();
    }

    bool Loading() const { return form_.IsLoading(); }

    void WaitForLoad()
    {
        while (form_.IsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Clicks the "Справка" menu's title; milliseconds until the menu has painted.
    double OpenHelpMenuMilliseconds()
    {
        auto *bar = Found(form_.findChild<QMenuBar *>(QStringLiteral("MainMenu1")), "MainMenu1");
        auto *help = Found(form_.findChild<QMenu *>(QStringLiteral("mmiHelp")), "mmiHelp");
        struct PaintSeen : QObject {
            bool painted = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        } seen;
        help->installEventFilter(&seen);
        const QPoint title = bar->actionGeometry(help->menuAction()).center();
        const double shown = Milliseconds([&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, title);
            while (!seen.painted)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        help->removeEventFilter(&seen);
        help->close();
        return shown;
    }

    // Ctrl+Z in the input pane, until shown.
    void Undo()
    {
        QTest::keyClick(Input(), Qt::Key_Z, Qt::ControlModifier);
        ShowNow(Input());
    }

    // Runs over the input until the output pane shows the result.
    void Run()
    {
        Action("actRun")->trigger();
        ShowNow(Output());
    }

private:
    QAbstractScrollArea *Pane(const char *name) const
    {
        return Found(form_.findChild<QAbstractScrollArea *>(QLatin1String(name)), name);
    }

    QAction *Action(const char *name) const { return Found(form_.findChild<QAction *>(QLatin1String(name)), name); }

    template <typename Child>
    static Child *Found(Child *child, const char *name)
    {
        if (!child) {
            std::fprintf(stderr, "the main window has no %s\n", name);
            std::exit(1);
        }
        return child;
    }

    QString fileToOpen_;
    TMainForm form_;
};

// A plain QPlainTextEdit set up like one of our panes, so both draw the same.
class BarePane {
public:
    explicit BarePane(const QAbstractScrollArea *like)
    {
        edit_.setFont(like->font());
        edit_.resize(like->size());
        edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit_.setVerticalScrollBarPolicy(like->verticalScrollBarPolicy());
        edit_.setHorizontalScrollBarPolicy(like->horizontalScrollBarPolicy());
        edit_.show();
        WaitUntilExposed(&edit_);
    }

    QPlainTextEdit *Edit() { return &edit_; }

    // Milliseconds to take the text until shown.
    double SetText(const QString &text)
    {
        return Milliseconds([&] {
            edit_.setPlainText(text);
            ShowNow(&edit_);
        });
    }

private:
    QPlainTextEdit edit_;
};

QString ResultText(const std::string &input)
{
    return PaneTextFromBytes(TransformText(input, kKey, false));
}

void Report(const char *what, double ours, const char *floorName, double floor, const char *unit,
            double goal = 0)
{
    std::printf("%-36s %10.1f %s   %-34s %10.1f %s   ratio %5.2f", what, ours, unit, floorName, floor, unit,
                ours / floor);
    if (goal > 0)
        std::printf("   (goal <= %.2f)", goal);
    std::printf("\n");
    std::fflush(stdout);
}

void ReportAbsolute(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-36s %10.1f %s   (goal: %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

// A keystroke's time into the window's empty input pane, and into it with
// the file loaded.
std::pair<double, double> KeystrokesBeforeAndAfterLoading(OurWindow &window, const QString &fileName)
{
    const double empty = KeystrokeMicroseconds(window.Input());
    window.Load(fileName);
    return {empty, KeystrokeMicroseconds(window.Input())};
}

void MeasureKeystrokes(Samples &samples)
{
    const Samples::Sample &sample = samples.ManyLines(kSmallTextSize);
    OurWindow window;
    const auto [empty, full] = KeystrokesBeforeAndAfterLoading(window, sample.fileName);

    BarePane bare(window.Input());
    bare.SetText(PaneTextFromBytes(sample.bytes));
    const double bareFull = KeystrokeMicroseconds(bare.Edit());

    Report("keystroke, 10 MB input pane", full, "bare QPlainTextEdit, 10 MB", bareFull, "us");
    Report("keystroke, 10 MB input pane", full, "our pane, empty", empty, "us");
}

void MeasureRun(Samples &samples)
{
    const Samples::Sample &sample = samples.ManyLines(kSmallTextSize);
    OurWindow window;
    window.Load(sample.fileName);
    const QString result = ResultText(sample.bytes);

    BarePane bare(window.Output());
    std::vector<double> ours, floor;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(Milliseconds([&] { window.Run(); }));
        // Like the output pane, the bare pane holds the previous result when it gets the new one.
        floor.push_back(bare.SetText(result));
    }
    Report("run over a 10 MB input", Median(ours), "bare setPlainText of result", Median(floor), "ms");
}


// Milliseconds for a bare pane set up like our input pane to take the text until shown.
double BareInputMilliseconds(const std::string &bytes)
{
    const QString text = PaneTextFromBytes(bytes);
    const OurWindow window;
    BarePane bare(window.Input());
    return bare.SetText(text);
}

// Milliseconds to load the file into a fresh window until shown: as
// loading the text a pane holds already changes nothing.
double FreshLoadMilliseconds(const QString &fileName)
{
    OurWindow window;
    return Milliseconds([&] { window.Load(fileName); });
}

// The least any load of the file costs: `cat FILE > /dev/null`, and its
// lines counted with memchr.
double ReadingFloorMilliseconds(const Samples::Sample &sample)
{
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    const double reading = Milliseconds([&] {
        cat.start(QStringLiteral("cat"), {sample.fileName});
        cat.waitForFinished(kChildTimeoutMs);
    });
    std::size_t lines = 0;
    const double counting = Milliseconds([&] {
        const char *at = sample.bytes.data();
        const char *end = at + sample.bytes.size();
        while ((at = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))))) {
            ++at;
            ++lines;
        }
    });
    return lines > 0 ? reading + counting : reading;
}

void MeasureLargeLoad(Samples &samples)
{
    const Samples::Sample &sample = samples.ManyLines(kLargeTextSize);
    const double ours = MedianOf(kLargeRepeats, [&] { return FreshLoadMilliseconds(sample.fileName); });
    Report("load 60 MB of lines until shown", ours, "bare setPlainText, decoded", BareInputMilliseconds(sample.bytes),
           "ms", kLoadGoal);
    Report("load 60 MB of lines until shown", ours, "cat > /dev/null, lines counted",
           MedianOf(kLargeRepeats, [&] { return ReadingFloorMilliseconds(sample); }), "ms", kReadingFloorGoal);
}

// The same text loaded from UTF-8 and from Windows-1251, in turns, so that
// both see the machine alike; more turns than the other large figures take,
// as the medians of three moved this ratio by 0.2 from run to run.
void MeasureUtf8Load(Samples &samples)
{
    constexpr int kTurns = 11;
    const Samples::Sample &windows1251 = samples.ManyLines(kLargeTextSize);
    const Samples::Sample &utf8 = samples.ManyLinesUtf8(kLargeTextSize);
    std::vector<double> fromUtf8;
    std::vector<double> fromWindows1251;
    for (int turn = 0; turn < kTurns; ++turn) {
        fromWindows1251.push_back(FreshLoadMilliseconds(windows1251.fileName));
        fromUtf8.push_back(FreshLoadMilliseconds(utf8.fileName));
    }
    Report("load 60 MB from UTF-8 until shown", Median(fromUtf8), "the same from Windows-1251", Median(fromWindows1251),
           "ms", kUtf8LoadGoal);
}

// A click on a menu while a 60 MB UTF-8 file loads, against the same click
// in an idle window. Each click is the second showing of the menu in a fresh
// window, as the first lays the menu out, and later ones find more of it in
// the caches.
void MeasureMenuDuringLoad(Samples &samples)
{
    const Samples::Sample &utf8 = samples.ManyLinesUtf8(kLargeTextSize);
    std::vector<double> idle;
    std::vector<double> loading;
    int stillLoading = 0;
    for (int repeat = 0; repeat < kMenuClicks; ++repeat) {
        {
            OurWindow window;
            window.OpenHelpMenuMilliseconds();
            idle.push_back(window.OpenHelpMenuMilliseconds());
        }
        OurWindow window;
        window.OpenHelpMenuMilliseconds();
        window.StartLoad(utf8.fileName);
        // What the start of the load changed (the run command goes off) is
        // shown first, as it would be before a hand reaches the menu.
        QCoreApplication::processEvents();
        loading.push_back(window.OpenHelpMenuMilliseconds());
        stillLoading += window.Loading() ? 1 : 0;
        window.WaitForLoad();
    }
    Report("menu shown, click during 60 MB load", Median(loading), "the same click, idle window", Median(idle), "ms",
           kMenuDuringLoadGoal);
    std::printf("  (the load was still under way after %d of %d clicks)\n", stillLoading, kMenuClicks);
}

void MeasureReload(Samples &samples)
{
    const Samples::Sample &first = samples.ManyLines(kLargeTextSize);
    const Samples::Sample &second = samples.ManyLines(kLargeTextSize - 1);
    std::vector<double> fresh;
    std::vector<double> over;
    std::vector<double> undo;
    for (int repeat = 0; repeat < kLargeRepeats; ++repeat) {
        {
            OurWindow window;
            fresh.push_back(Milliseconds([&] { window.Load(second.fileName); }));
        }
        OurWindow window;
        window.Load(first.fileName);
        over.push_back(Milliseconds([&] { window.Load(second.fileName); }));
        undo.push_back(Milliseconds([&] { window.Undo(); }));
    }
    Report("load 60 MB over 60 MB until shown", Median(over), "the same load, fresh window", Median(fresh), "ms");
    Report("undo of that load until shown", Median(undo), "the same load, fresh window", Median(fresh), "ms");
}

void MeasureLargeRun(Samples &samples)
{
    const Samples::Sample &sample = samples.ManyLines(kLargeTextSize);
    auto window = std::make_unique<OurWindow>();
    window->Load(sample.fileName);
    // Every timed run replaces a result, and so does the bare pane's text.
    window->Run();
    const double ours = MedianOf(kLargeRepeats, [&] { return Milliseconds([&] { window->Run(); }); });
    BarePane bare(window->Output());
    window.reset();
    const QString result = ResultText(sample.bytes);
    bare.SetText(result);
    const double floor = bare.SetText(result);
    Report("run over a 60 MB input until shown", ours, "bare setPlainText of result", floor, "ms", kRunGoal);
}

// Milliseconds per step of the horizontal scroll bar along the pane's width, until shown.
double HorizontalScrollMilliseconds(QAbstractScrollArea *pane, int steps)
{
    QScrollBar *bar = pane->horizontalScrollBar();
    int step = 0;
    return MedianOf(steps, [&] {
        const auto value = static_cast<int>(static_cast<qint64>(bar->maximum()) * ++step / (steps + 1));
        return Milliseconds([&] {
            bar->setValue(value);
            ShowNow(pane);
        });
    });
}

void MeasureOneLine(Samples &samples)
{
    const Samples::Sample &sample = samples.OneLine(kOneLineSize);
    // The last window stays for the scrolling and the typing.
    std::unique_ptr<OurWindow> window;
    const double ours = MedianOf(kLargeRepeats, [&] {
        window.reset();
        window = std::make_unique<OurWindow>();
        return Milliseconds([&] { window->Load(sample.fileName); });
    });
    Report("load 32 MiB on one line until shown", ours, "bare setPlainText, decoded",
           BareInputMilliseconds(sample.bytes), "ms", kLoadGoal);

    QAbstractScrollArea *input = window->Input();
    std::printf("  (its horizontal scroll bar reaches %d)\n", input->horizontalScrollBar()->maximum());
    ReportAbsolute("horizontal scroll step, 32 MiB line", HorizontalScrollMilliseconds(input, kOneLineScrollSteps),
                   "ms", "immediate, a few ms");
    ReportAbsolute("keystroke at end of 32 MiB line", KeystrokeMilliseconds(input, kOneLineKeystrokes), "ms",
                   "immediate, a few ms");
}

// A figure of the process's memory from /proc/self/status, in kibibytes:
// "VmHWM:" its peak resident memory so far, "VmRSS:" its resident memory now.
long StatusKibibytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

long PeakKibibytes()
{
    return StatusKibibytes("VmHWM:");
}

// From here on the peak counts from the memory resident now.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

[[noreturn]] void PrintPeakAndExit()
{
    std::printf("peak %ld\n", PeakKibibytes());
    std::fflush(stdout);
    // Tearing down panes that hold large texts takes long and measures nothing.
    std::_Exit(0);
}

// In a child process: our window after loading the file and running over it.
int HoldInOurWindow(int argc, char **argv, const QString &fileName)
{
    TarvilApplication application(argc, argv);
    ExitOnError(application);
    OurWindow window;
    window.Load(fileName);
    window.Run();
    PrintPeakAndExit();
}

// In a child process: two bare panes holding the file's text and its result,
// beside an empty main window, so that both processes carry its cost.
int HoldInBarePanes(int argc, char **argv, const QString &fileName)
{
    TarvilApplication application(argc, argv);
    ExitOnError(application);
    OurWindow window;
    BarePane input(window.Input());
    BarePane output(window.Output());
    const std::string bytes(
        LoadTextFile(QFile::encodeName(fileName).toStdString(), EncodingChoice::Windows1251).View());
    input.SetText(PaneTextFromBytes(bytes));
    output.SetText(ResultText(bytes));
    PrintPeakAndExit();
}

double ChildPeakMebibytes(const QString &mode, const QString &fileName)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, fileName});
    long peak = -1;
    if (child.waitForFinished(kChildTimeoutMs) && child.exitCode() == 0)
        std::sscanf(child.readAllStandardOutput().constData(), "peak %ld", &peak);
    if (peak <= 0) {
        std::fprintf(stderr, "%s gave no peak memory\n", qPrintable(mode));
        std::exit(1);
    }
    return static_cast<double>(peak) / 1024.0;
}

// In a child process: our window holding the file's text, all of it
// selected and then deleted; prints the peak during the deletion above the
// memory of the window before the load, as a multiple of the text's size.
int DeleteAllInOurWindow(int argc, char **argv, const QString &fileName)
{
    TarvilApplication application(argc, argv);
    ExitOnError(application);
    OurWindow window;
    const long before = StatusKibibytes("VmRSS:");
    window.Load(fileName);
    QAbstractScrollArea *input = window.Input();
    SendKey(input, Qt::Key_A, Qt::ControlModifier);
    ShowNow(input);
    ResetPeak();
    SendKey(input, Qt::Key_Delete, Qt::NoModifier);
    ShowNow(input);
    const double textKibibytes = static_cast<double>(QFileInfo(fileName).size()) / 1024.0;
    std::printf("peak %.3f\n", static_cast<double>(PeakKibibytes() - before) / textKibibytes);
    std::fflush(stdout);
    std::_Exit(0);
}

void MeasureDeletion(Samples &samples)
{
    const Samples::Sample &sample = samples.OneLine(kSelectionSize);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--delete-ours"), sample.fileName});
    double peak = -1;
    if (child.waitForFinished(kChildTimeoutMs) && child.exitCode() == 0)
        std::sscanf(child.readAllStandardOutput().constData(), "peak %lf", &peak);
    if (peak <= 0) {
        std::fputs("the deletion gave no peak memory\n", stderr);
        std::exit(1);
    }
    ReportAbsolute("peak memory deleting 64 MiB selected, x text", peak, "", "<= 2");
}

void MeasureMemory(Samples &samples)
{
    const QString &fileName = samples.ManyLines(kLargeTextSize).fileName;
    Report("peak memory, 60 MB in both panes", ChildPeakMebibytes(QStringLiteral("--memory-ours"), fileName),
           "two bare panes, 60 MB each", ChildPeakMebibytes(QStringLiteral("--memory-bare"), fileName), "MiB",
           kMemoryGoal);
}

void MeasureLargeKeystrokes(Samples &samples)
{
    OurWindow window;
    const auto [empty, full] = KeystrokesBeforeAndAfterLoading(window, samples.ManyLines(kLargeTextSize).fileName);
    Report("keystroke, 60 MB input pane", full, "our pane, empty", empty, "us", kKeystrokeGoal);
}

enum class StartWindow { Ours, Empty, MenuAndText, StockControls };

QGroupBox *StockPaneBox(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *pane = new QPlainTextEdit(box);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(box))->addWidget(pane);
    return box;
}

// Our window's controls, captions, faces and size, made of Qt's own widgets
// with nothing of ours behind them: what the design itself costs to start.
std::unique_ptr<QMainWindow> StockControlsWindow()
{
    auto window = std::make_unique<QMainWindow>();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    window->setFont(font);
    QMenuBar *menu = window->menuBar();
    menu->setFont(QApplication::font(menu));
    QMenu *file = menu->addMenu(QStringLiteral("&Кодирование"));
    for (const char16_t *item : {u"Загрузить из файла...", u"Сохранить в файл...", u"Зашифровать", u"Вы&ход"})
        file->addAction(QString::fromUtf16(item));
    menu->addMenu(QStringLiteral("&Справка"))->addAction(QStringLiteral("О программе..."));
    auto *central = new QWidget(window.get());
    auto *column = new QVBoxLayout(central);
    column->addWidget(StockPaneBox(QStringLiteral("Исходный текст"), central));
    auto *strip = new QWidget(central);
    strip->setFixedHeight(40);
    auto *key = new QLineEdit(strip);
    key->setEchoMode(QLineEdit::Password);
    key->setGeometry(10, 17, 121, 21);
    (new QLabel(QStringLiteral("Ключ"), strip))->setGeometry(10, 1, 28, 13);
    (new QCheckBox(QStringLiteral("Раскодировать"), strip))->setGeometry(145, 21, 97, 17);
    (new QPushButton(QStringLiteral("Зашифровать"), strip))->setGeometry(350, 13, 130, 25);
    column->addWidget(strip);
    column->addWidget(StockPaneBox(QStringLiteral("Обработанный текст"), central));
    window->setCentralWidget(central);
    QStatusBar *status = window->statusBar();
    status->setFont(QApplication::font(status));
    for (const QString &text : {QStringLiteral("0 символов"), QString()}) {
        auto *panel = new QLabel(text, status);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addWidget(panel, text.isEmpty() ? 1 : 0);
    }
    // The main window's designed size, its menu bar added.
    window->resize(492, 391 + menu->sizeHint().height());
    return window;
}

// In a child process: shows a window and prints once its first frame is
// whole, its children painted after it.
int ShowUntilPainted(int argc, char **argv, StartWindow kind)
{
    TarvilApplication application(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (kind == StartWindow::Ours) {
        window = std::make_unique<TMainForm>();
    } else if (kind == StartWindow::StockControls) {
        window = StockControlsWindow();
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
            // The window paints first, then its children in the same pass.
            if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, [] {
                    std::puts("painted");
                    std::fflush(stdout);
                    std::_Exit(0);
                });
            return false;
        }
    } watcher;
    window->installEventFilter(&watcher);
    window->show();
    return application.exec();
}

double StartMilliseconds(const QString &mode)
{
    QProcess child;
    const double painted = Milliseconds([&] {
        child.start(QCoreApplication::applicationFilePath(), {mode});
        child.waitForReadyRead(10000);
    });
    child.waitForFinished(10000);
    return painted;
}

// The kinds of window start by turns, so that whatever else the machine
// does in the meantime falls on each alike; the median of each.
void MeasureStartup(Samples &)
{
    const QString modes[] = {QStringLiteral("--show-main-form"), QStringLiteral("--show-window-with-menu-and-text"),
                             QStringLiteral("--show-empty-window"), QStringLiteral("--show-stock-controls")};
    std::vector<double> starts[std::size(modes)];
    for (int round = 0; round < kStarts; ++round)
        for (std::size_t kind = 0; kind < std::size(modes); ++kind)
            starts[kind].push_back(StartMilliseconds(modes[kind]));
    const double ours = Median(starts[0]);
    Report("start-up to first frame", ours, "QMainWindow, menu and text", Median(starts[1]), "ms");
    Report("start-up to first frame", ours, "empty QMainWindow", Median(starts[2]), "ms");
    Report("start-up to first frame", ours, "Qt's widgets in our design", Median(starts[3]), "ms");
}

struct Figure {
    const char *name;
    void (*measure)(Samples &);
};

constexpr Figure kFigures[] = {
    {"keystroke-10mb", MeasureKeystrokes}, {"run-10mb", MeasureRun},
    {"startup", MeasureStartup},           {"load-60mb", MeasureLargeLoad},
    {"run-60mb", MeasureLargeRun},         {"one-line", MeasureOneLine},
    {"memory", MeasureMemory},             {"keystroke-60mb", MeasureLargeKeystrokes},
    {"reload-60mb", MeasureReload},        {"load-utf8-60mb", MeasureUtf8Load},
    {"menu-during-load", MeasureMenuDuringLoad}, {"delete-64mib", MeasureDeletion},
};

// The figures that `--only NAME[,NAME...]` names, or all of them.
std::optional<std::vector<Figure>> ChosenFigures(const QStringList &arguments)
{
    const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
    if (only < 0)
        return std::vector<Figure>(std::begin(kFigures), std::end(kFigures));
    if (only + 1 >= arguments.size())
        return std::nullopt;
    std::vector<Figure> chosen;
    for (const QString &name : arguments[only + 1].split(QLatin1Char(','))) {
        const auto *figure = std::find_if(std::begin(kFigures), std::end(kFigures),
                                          [&](const Figure &each) { return name == QLatin1String(each.name); });
        if (figure == std::end(kFigures))
            return std::nullopt;
        chosen.push_back(*figure);
    }
    return chosen;
}

void PrintUsage()
{
    std::fputs("usage: window_bench [--only NAME[,NAME...]]\nfigures:", stderr);
    for (const Figure &figure : kFigures)
        std::fprintf(stderr, " %s", figure.name);
    std::fputs("\n", stderr);
}

} // namespace
} // namespace tarvil

int main(int argc, char **argv)
{
    using namespace tarvil;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--show-main-form")
        return ShowUntilPainted(argc, argv, StartWindow::Ours);
    if (mode == "--show-empty-window")
        return ShowUntilPainted(argc, argv, StartWindow::Empty);
    if (mode == "--show-window-with-menu-and-text")
        return ShowUntilPainted(argc, argv, StartWindow::MenuAndText);
    if (mode == "--show-stock-controls")
        return ShowUntilPainted(argc, argv, StartWindow::StockControls);
    if (mode == "--memory-ours" && argc > 2)
        return HoldInOurWindow(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (mode == "--delete-ours" && argc > 2)
        return DeleteAllInOurWindow(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (mode == "--memory-bare" && argc > 2)
        return HoldInBarePanes(argc, argv, QString::fromLocal8Bit(argv[2]));

    TarvilApplication application(argc, argv);
    ExitOnError(application);
    const std::optional<std::vector<Figure>> figures = ChosenFigures(QCoreApplication::arguments());
    if (!figures) {
        PrintUsage();
        return 2;
    }
    Samples samples;
    for (const Figure &figure : *figures)
        figure.measure(samples);
    return 0;
}
