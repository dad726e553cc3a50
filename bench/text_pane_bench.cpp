// How the text pane keeps up with large texts, each figure beside a bare
// QPlainTextEdit doing the same on the offscreen platform:
//   - loading 60 MB of lines until painted;
//   - loading 32 MiB on one line until painted, then scrolling across it and
//     typing at its end;
//   - one keystroke into the 60 MB pane against one into an empty pane;
//   - the memory the 60 MB text takes.
// `--no-bare` leaves out the QPlainTextEdit figures, which take minutes.

#include "sample_text.h"
#include "text_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Decimal megabytes, as the report divides by 1e6. SampleText tests the size only after a whole
// line of twelve words, so the text ends up to one line past this.
constexpr std::size_t kLinesSize = 60'000'000;
constexpr std::size_t kLineSize = 32 * 1024 * 1024;
constexpr int kKeystrokes = 200;
constexpr int kScrollSteps = 100;

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: of 200 times, values[100], the 101st smallest. The list must not be
// empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Linux only: reads the process's current resident memory, not its peak. Returns 0 if the file
// cannot be read or has no such line.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double Milliseconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Calls `load` exactly once, which the callers rely on, since theirs move the text away. repaint()
// paints before it returns, where update() would only queue the painting and leave it out of the
// time.
template <typename Load>
double LoadMilliseconds(QAbstractScrollArea &widget, Load load)
{
    QElapsedTimer timer;
    timer.start();
    load();
    widget.viewport()->repaint();
    return Milliseconds(timer);
}

// Microseconds for one character typed, with the events it causes and the
// painting of what it changed, as the window's own benchmark types.
double OneKeystrokeMicroseconds(QAbstractScrollArea &widget)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&widget, &release);
    // sendEvent has already delivered both events; this runs what they queued, such as paint
    // requests, while the timer still counts.
    QCoreApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e3;
}

// The median over many keystrokes.
double KeystrokeMicroseconds(QAbstractScrollArea &widget)
{
    // Nothing is undone between rounds, so the widget ends up kKeystrokes characters longer.
    std::vector<double> times;
    for (int i = 0; i < kKeystrokes; ++i)
        times.push_back(OneKeystrokeMicroseconds(widget));
    return Median(times);
}

// Each step jumps a hundredth of the bar's range and paints at once. The steps run from 0 to 99
// hundredths, so the far end itself is not reached.
double ScrollMilliseconds(QAbstractScrollArea &widget)
{
    QScrollBar *bar = widget.horizontalScrollBar();
    std::vector<double> times;
    for (int i = 0; i < kScrollSteps; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Multiplied in 64 bits because a long line can give a large maximum: 100,000,000 * 99
        // would overflow an int. The quotient is below the maximum, so it fits again.
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / kScrollSteps));
        widget.viewport()->repaint();
        times.push_back(Milliseconds(timer));
    }
    return Median(times);
}

// One size and permanent scroll bars give the widgets compared a like area to paint, and no bar
// appears during a load to change the layout. Pending events are handled here so that the first
// timing does not pay for them.
void Show(QAbstractScrollArea &widget)
{
    widget.resize(600, 400);
    widget.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget.show();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Read after QApplication is constructed, which takes out the options Qt handles itself.
    const bool bare = !app.arguments().contains(QStringLiteral("--no-bare"));

    {
        const std::string lines = tarvil::SampleText(kLinesSize, "\r\n", true);
        tarvil::TextPane empty;
        Show(empty);
        const double emptyKey = KeystrokeMicroseconds(empty);

        // Read once `lines` and the empty pane exist, so that neither counts towards the 60 MB
        // pane's memory.
        const long before = ResidentKilobytes();
        tarvil::TextPane pane;
        Show(pane);
        // A copy to move from, as `lines` is still needed below. It is made outside the timer, but
        // after the first memory reading.
        std::string handed = lines;
        const double load = LoadMilliseconds(pane, [&] { pane.SetBytes(std::move(handed)); });
        const long memory = ResidentKilobytes() - before;
        pane.SetCursorPosition(pane.ByteLength() / 2);
        // Timed apart, since a median over 200 keystrokes would hide a single slow one.
        const double firstKey = OneKeystrokeMicroseconds(pane);
        const double key = KeystrokeMicroseconds(pane);
        std::printf("60 MB of lines: load until painted %.1f ms; %.0f MB resident for %.0f MB of text\n", load,
                    static_cast<double>(memory) / 1024, static_cast<double>(lines.size()) / 1e6);
        std::printf("keystroke: %.1f us into 60 MB, %.1f us into an empty pane (%.2fx); the first one after "
                    "the load, in the middle, %.1f us\n",
                    key, emptyKey, key / emptyKey, firstKey);
        if (bare) {
            // Converted before the timer starts, so only setPlainText and the painting count.
            // Latin-1 turns each byte into one character, which keeps the length the same.
            const QString linesText = QString::fromLatin1(lines.data(), static_cast<qsizetype>(lines.size()));
            QPlainTextEdit plain;
            // The default wraps at the widget's width, which would add layout work to the
            // comparison.
            plain.setLineWrapMode(QPlainTextEdit::NoWrap);
            Show(plain);
            const double plainLoad = LoadMilliseconds(plain, [&] { plain.setPlainText(linesText); });
            std::printf("  QPlainTextEdit::setPlainText until painted %.1f ms (pane %.3fx)\n", plainLoad,
                        load / plainLoad);
        }
    }
    {
        // With an empty line break, SampleText's groups of twelve words run together into one
        // line.
        const std::string line = tarvil::SampleText(kLineSize, {}, true);
        tarvil::TextPane pane;
        Show(pane);
        std::string handed = line;
        const double load = LoadMilliseconds(pane, [&] { pane.SetBytes(std::move(handed)); });
        // Scrolling is measured before any typing, on the line as it was loaded.
        const double scroll = ScrollMilliseconds(pane);
        pane.SetCursorPosition(pane.ByteLength());
        const double firstKey = OneKeystrokeMicroseconds(pane);
        const double key = KeystrokeMicroseconds(pane);
        // Typing at the start puts each character ahead of the whole line, by now 201 characters
        // longer from the typing at its end.
        pane.SetCursorPosition(0);
        const double keyAtStart = KeystrokeMicroseconds(pane);
        std::printf("32 MiB on one line: load until painted %.1f ms; a horizontal scroll step %.2f ms; "
                    "a keystroke at its end %.1f us, the first one %.1f us; at its start %.1f us\n",
                    load, scroll, key, firstKey, keyAtStart);
        if (bare) {
            const QString lineText = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
            QPlainTextEdit plain;
            plain.setLineWrapMode(QPlainTextEdit::NoWrap);
            Show(plain);
            const double plainLoad = LoadMilliseconds(plain, [&] { plain.setPlainText(lineText); });
            std::printf("  QPlainTextEdit::setPlainText until painted %.1f ms (pane %.3fx)\n", plainLoad,
                        load / plainLoad);
        }
    }
    return 0;
}
