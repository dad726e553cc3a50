// The pane's editable text against the plainest model: a std::string, its
// line starts found by a scan, and a list of whole texts for undo and redo.

#include "cp1251.h"
#include "text_buffer.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

std::vector<std::size_t> LineStartsOf(const std::string &text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\n')
            starts.push_back(at + 1);
    return starts;
}

bool HasNonBlank(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
}

// Everything the buffer says about its text agrees with the text itself.
void CompareWithModel(const tarvil::TextBuffer &buffer, const std::string &model)
{
    QCOMPARE(buffer.Length(), model.size());
    QCOMPARE(AsBytes(buffer.Text()), AsBytes(model));
    const std::vector<std::size_t> starts = LineStartsOf(model);
    QCOMPARE(buffer.LineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line)
        QCOMPARE(buffer.LineStart(line), starts[line]);
    for (std::size_t position = 0; position <= model.size(); ++position) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), position);
        QCOMPARE(buffer.LineOf(position), static_cast<std::size_t>(after - starts.begin() - 1));
    }
    QCOMPARE(buffer.HasNonBlankByte(), HasNonBlank(model));
}

// Random bytes that favour line breaks, letters and blanks.
std::string RandomPiece(QRandomGenerator &random, std::size_t size)
{
    static const char kBytes[] = "\r\n\n ab\t\xC0\xFF\xA0";
    std::string piece(size, '\0');
    for (char &c : piece)
        c = random.bounded(4) == 0 ? static_cast<char>(random.bounded(256))
                                   : kBytes[random.bounded(static_cast<int>(sizeof kBytes - 1))];
    return piece;
}

} // namespace

class TextBufferTest : public QObject {
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void lineEnds_data();
    void lineEnds();
    void randomEditsUndoAndRedo_data();
    void randomEditsUndoAndRedo();
    void largeTextGrowsPastItsReserve();
    void longRunsOfOneByte_data();
    void longRunsOfOneByte();
    void largeTextPreparedInHalves_data();
    void largeTextPreparedInHalves();
    void groupsUndoTogether();
    void aGroupJoinsThePreviousStep();
    void anEditDropsWhatCouldBeRedone();
    void noHistoryKept();
    void replacingTheWholeTextIsOneStep();
    void loadsKeepTheTextsTheyReplacedWithinABudget();
    void listenerSeesEveryChange();
};

void TextBufferTest::edits_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<std::string>("bytes");

    QTest::newRow("type into an empty text") << std::string() << 0 << 0 << std::string("a");
    QTest::newRow("a line break at the end") << std::string("ab") << 2 << 0 << std::string("\r\n");
    QTest::newRow("a line break at the start") << std::string("ab\r\ncd") << 0 << 0 << std::string("\r\n");
    QTest::newRow("join two lines") << std::string("ab\r\ncd\r\nef") << 2 << 2 << std::string();
    QTest::newRow("erase the last line break") << std::string("ab\r\n") << 2 << 2 << std::string();
    QTest::newRow("erase everything") << std::string("a\r\nb\r\n") << 0 << 6 << std::string();
    QTest::newRow("replace lines with lines") << std::string("a\r\nb\r\nc") << 1 << 4 << std::string("\r\nx\r\ny\r\n");
    QTest::newRow("insert at a line's start") << std::string("a\r\nb") << 3 << 0 << std::string("z\r\n");
}

void TextBufferTest::edits()
{
    QFETCH(std::string, text);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(std::string, bytes);

    tarvil::TextBuffer buffer(text);
    CompareWithModel(buffer, text);
    buffer.Replace(static_cast<std::size_t>(position), static_cast<std::size_t>(count), bytes);
    std::string model = text;
    model.replace(static_cast<std::size_t>(position), static_cast<std::size_t>(count), bytes);
    CompareWithModel(buffer, model);
    buffer.Undo();
    CompareWithModel(buffer, text);
    buffer.Redo();
    CompareWithModel(buffer, model);
}

void TextBufferTest::lineEnds_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QList<int>>("ends");

    QTest::newRow("empty") << std::string() << QList<int>{0};
    QTest::newRow("CR LF breaks") << std::string("ab\r\n\r\nc") << QList<int>{2, 4, 7};
    QTest::newRow("ends with a break") << std::string("ab\r\n") << QList<int>{2, 4};
    QTest::newRow("a lone LF") << std::string("a\nb") << QList<int>{1, 3};
}

void TextBufferTest::lineEnds()
{
    QFETCH(std::string, text);
    QFETCH(QList<int>, ends);

    const tarvil::TextBuffer buffer(text);
    QList<int> found;
    for (std::size_t line = 0; line < buffer.LineCount(); ++line)
        found << static_cast<int>(buffer.LineEnd(line));
    QCOMPARE(found, ends);
}

void TextBufferTest::randomEditsUndoAndRedo_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("largestPiece");
    // Small pieces keep edits near each other; large ones move far and wide.
    QTest::newRow("typing") << 1 << 3;
    QTest::newRow("pasting") << 2 << 200;
    QTest::newRow("mixed") << 3 << 40;
}

void TextBufferTest::randomEditsUndoAndRedo()
{
    QFETCH(int, seed);
    QFETCH(int, largestPiece);
    QRandomGenerator random(static_cast<quint32>(seed));

    std::string model = RandomPiece(random, 300);
    tarvil::TextBuffer buffer(model);
    std::vector<std::string> history{model}; // every text in turn, for undo and redo
    std::size_t current = 0;
    for (int step = 0; step < 3000; ++step) {
        const int what = random.bounded(10);
        if (what == 0 && buffer.CanUndo()) {
            buffer.Undo();
            model = history[--current];
        } else if (what == 1 && buffer.CanRedo()) {
            buffer.Redo();
            model = history[++current];
        } else {
            const auto position = static_cast<std::size_t>(random.bounded(static_cast<quint32>(model.size() + 1)));
            const auto count = std::min(model.size() - position,
                                        static_cast<std::size_t>(random.bounded(largestPiece + 1)));
            const std::string bytes = RandomPiece(random, static_cast<std::size_t>(random.bounded(largestPiece + 1)));
            if (count == 0 && bytes.empty())
                continue;
            buffer.Replace(position, count, bytes);
            model.replace(position, count, bytes);
            history.resize(current + 1);
            history.push_back(model);
            ++current;
        }
        QCOMPARE(buffer.CanUndo(), current != 0);
        QCOMPARE(buffer.CanRedo(), current + 1 != history.size());
        if (step % 25 == 0 || model.size() < 64) {
            CompareWithModel(buffer, model);
            if (QTest::currentTestFailed())
                return;
        } else {
            // Between full checks, the cheap ones after every step.
            QCOMPARE(buffer.Length(), model.size());
            QCOMPARE(buffer.LineCount(), LineStartsOf(model).size());
        }
    }
    CompareWithModel(buffer, model);
}

// A text of megabytes lives in mapped memory with a reserve twice its size;
// edits that outgrow the reserve move it, and the gap still works.
void TextBufferTest::largeTextGrowsPastItsReserve()
{
    QRandomGenerator random(4);
    std::string model = RandomPiece(random, 1'500'000);
    tarvil::TextBuffer buffer(model);
    const std::string large = RandomPiece(random, 2'000'000);
    const std::pair<std::size_t, std::string> inserts[] = {
        {750'000, "typed"}, {0, large}, {100, large}, {model.size() + 2 * large.size() + 5, "end\r\n"}};
    for (const auto &[position, bytes] : inserts) {
        buffer.Insert(position, bytes);
        model.insert(position, bytes);
    }
    buffer.Erase(10, 3'000'000);
    model.erase(10, 3'000'000);
    QCOMPARE(AsBytes(buffer.View()), AsBytes(model));
    QCOMPARE(buffer.LineCount(), LineStartsOf(model).size());
    QCOMPARE(buffer.LineStart(buffer.LineCount() - 1), LineStartsOf(model).back());
    while (buffer.CanUndo())
        buffer.Undo();
    QCOMPARE(buffer.Length(), std::size_t{1'500'000});
}

void TextBufferTest::longRunsOfOneByte_data()
{
    QTest::addColumn<std::string>("run");

    // A whole text's line feeds and non-blank bytes are counted sixteen bytes
    // at a time, in counters of a byte for each of the sixteen places that
    // are summed before they can overflow: runs of one byte that fill a place
    // 255 or 256 times, and around them.
    const std::pair<const char *, char> bytes[] = {{"LF", '\n'}, {"space", ' '}, {"!", '!'}, {"0xFF", '\xFF'}};
    for (const int size : {255, 256, 4080, 4081, 4095, 4096, 4097, 8192, 65536})
        for (const auto &[name, byte] : bytes)
            QTest::addRow("%d x %s", size, name) << std::string(static_cast<std::size_t>(size), byte);
}

// Through each way a text comes in whole or in large pieces: set, loaded
// over another text, undone and redone, pasted; then taken away all but its
// last byte, and that too, which the count of non-blank bytes must follow.
void TextBufferTest::longRunsOfOneByte()
{
    QFETCH(std::string, run);

    const tarvil::TextBuffer set(run);
    CompareWithModel(set, run);

    tarvil::TextBuffer loaded(std::string("before"));
    loaded.ReplaceAll(run);
    CompareWithModel(loaded, run);
    loaded.Undo();
    CompareWithModel(loaded, "before");
    loaded.Redo();
    CompareWithModel(loaded, run);

    tarvil::TextBuffer pasted(std::string("[]"));
    pasted.Insert(1, run);
    CompareWithModel(pasted, "[" + run + "]");
    pasted.Replace(0, pasted.Length(), run);
    CompareWithModel(pasted, run);

    loaded.Erase(0, run.size() - 1);
    CompareWithModel(loaded, run.substr(run.size() - 1));
    loaded.Erase(0, 1);
    CompareWithModel(loaded, std::string());
}

void TextBufferTest::largeTextPreparedInHalves_data()
{
    QTest::addColumn<std::string>("text");

    // A text of 1 MiB or more is counted and its line starts written in two
    // halves side by side, cut at its middle byte: what lies at the cut.
    constexpr std::size_t kSize = std::size_t{1} << 20;
    constexpr std::size_t kCut = kSize / 2;
    const auto letters = [](std::size_t size) { return std::string(size, 'a'); };
    const auto with = [](std::string text, std::size_t at, std::string_view bytes) {
        return text.replace(at, bytes.size(), bytes);
    };
    const std::string blanks(kSize, ' ');
    QTest::newRow("LF just before the cut") << with(letters(kSize), kCut - 1, "\n");
    QTest::newRow("LF at the cut") << with(letters(kSize), kCut, "\n");
    QTest::newRow("LF just after the cut") << with(letters(kSize), kCut + 1, "\n");
    QTest::newRow("CR LF across the cut") << with(letters(kSize), kCut - 1, "\r\n");
    QTest::newRow("LFs only in the first half") << with(letters(kSize), 0, std::string(kCut, '\n'));
    QTest::newRow("LFs only in the second half") << with(letters(kSize), kCut, std::string(kCut, '\n'));
    QTest::newRow("one non-blank byte, first half") << with(blanks, kCut - 1, "x");
    QTest::newRow("one non-blank byte, second half") << with(blanks, kCut, "x");
    QTest::newRow("odd size, LF last") << with(letters(kSize + 1), kSize, "\n");
    QRandomGenerator random(11);
    QTest::newRow("random bytes") << RandomPiece(random, kSize + 5);
}

void TextBufferTest::largeTextPreparedInHalves()
{
    QFETCH(std::string, text);

    tarvil::TextBuffer buffer;
    buffer.ReplaceAll(tarvil::PreparedText(text));
    CompareWithModel(buffer, text);
}

void TextBufferTest::groupsUndoTogether()
{
    tarvil::TextBuffer buffer(std::string("ab"));
    buffer.BeginGroup();
    buffer.Erase(0, 1);
    buffer.Insert(0, "xy\r\n");
    buffer.EndGroup();
    buffer.Insert(5, "!");
    CompareWithModel(buffer, "xy\r\nb!");

    QCOMPARE(buffer.Undo(), std::size_t{5});
    CompareWithModel(buffer, "xy\r\nb");
    QCOMPARE(buffer.Undo(), std::size_t{1});
    CompareWithModel(buffer, "ab");
    QVERIFY(!buffer.CanUndo());
    QCOMPARE(buffer.Redo(), std::size_t{4});
    CompareWithModel(buffer, "xy\r\nb");
}

// Typing letter by letter: each letter's step joins the one before it, and
// a group opened inside another stays part of it.
void TextBufferTest::aGroupJoinsThePreviousStep()
{
    tarvil::TextBuffer buffer(std::string("<>"));
    buffer.Insert(1, "a");
    for (const char *letter : {"b", "c"}) {
        buffer.BeginGroup(true);
        buffer.Insert(buffer.Length() - 1, letter);
        buffer.EndGroup();
    }
    buffer.BeginGroup();
    buffer.Insert(0, "1");
    buffer.BeginGroup();
    buffer.Insert(0, "2");
    buffer.EndGroup();
    buffer.EndGroup();
    CompareWithModel(buffer, "21<abc>");
    buffer.Undo();
    CompareWithModel(buffer, "<abc>");
    buffer.Undo();
    CompareWithModel(buffer, "<>");
    QVERIFY(!buffer.CanUndo());
}

void TextBufferTest::anEditDropsWhatCouldBeRedone()
{
    tarvil::TextBuffer buffer(std::string("a"));
    buffer.Insert(1, "b");
    buffer.Undo();
    buffer.Insert(1, "c");
    QVERIFY(!buffer.CanRedo());
    buffer.SetText("new");
    QVERIFY(!buffer.CanUndo());
    CompareWithModel(buffer, "new");
}

// A load: the text before comes back with its lines, and the edits around
// the load undo and redo in their order.
void TextBufferTest::replacingTheWholeTextIsOneStep()
{
    tarvil::TextBuffer buffer(std::string("typed\r\nbefore"));
    buffer.Insert(0, "x");
    buffer.ReplaceAll("loaded\r\n\r\ntext \xFF");
    buffer.Insert(3, "\n");
    CompareWithModel(buffer, "loa\nded\r\n\r\ntext \xFF");

    QCOMPARE(buffer.LoadInEffect(), std::size_t{1});
    buffer.Undo();
    QCOMPARE(buffer.Undo(), std::size_t{0});
    CompareWithModel(buffer, "xtyped\r\nbefore");
    QCOMPARE(buffer.LoadInEffect(), std::size_t{0});
    buffer.Undo();
    CompareWithModel(buffer, "typed\r\nbefore");
    buffer.Redo();
    QCOMPARE(buffer.Redo(), std::size_t{0});
    CompareWithModel(buffer, "loaded\r\n\r\ntext \xFF");
    buffer.Redo();
    CompareWithModel(buffer, "loa\nded\r\n\r\ntext \xFF");
    QCOMPARE(buffer.LoadInEffect(), std::size_t{1});

    buffer.SetHistoryKept(false);
    buffer.ReplaceAll("   ");
    CompareWithModel(buffer, "   ");
    QVERIFY(!buffer.CanUndo());
}

// Texts of 4 bytes, the budget 8: two loads back stay within reach, and the
// history before the third goes with it; the loads keep their numbers.
void TextBufferTest::loadsKeepTheTextsTheyReplacedWithinABudget()
{
    tarvil::TextBuffer buffer(std::string("0000"));
    buffer.SetLoadHistoryBudget(8);
    buffer.Insert(4, "+");
    for (const char *text : {"1111", "2222", "3333"})
        buffer.ReplaceAll(text);
    QCOMPARE(buffer.LoadInEffect(), std::size_t{3});

    buffer.Undo();
    CompareWithModel(buffer, "2222");
    QCOMPARE(buffer.LoadInEffect(), std::size_t{2});
    buffer.Undo();
    CompareWithModel(buffer, "1111");
    QCOMPARE(buffer.LoadInEffect(), std::size_t{1});
    QVERIFY(!buffer.CanUndo());
    buffer.Redo();
    buffer.Redo();
    CompareWithModel(buffer, "3333");

    // The newest load's text stays, however far past the budget.
    buffer.ReplaceAll(std::string(20, 'x'));
    buffer.ReplaceAll("5");
    buffer.Undo();
    CompareWithModel(buffer, std::string(20, 'x'));
    QVERIFY(!buffer.CanUndo());
}

void TextBufferTest::noHistoryKept()
{
    tarvil::TextBuffer buffer(std::string("a"));
    buffer.Insert(1, "b");
    buffer.SetHistoryKept(false);
    QVERIFY(!buffer.CanUndo());
    buffer.Insert(2, "c");
    QVERIFY(!buffer.CanUndo());
    CompareWithModel(buffer, "abc");
}

// What a listener is told, in order, with the text as it stands then.
void TextBufferTest::listenerSeesEveryChange()
{
    struct Recorder final : tarvil::TextBuffer::Listener {
        explicit Recorder(const tarvil::TextBuffer &buffer) : buffer_(buffer) {}
        void TextReplacing(std::size_t position, std::size_t count, std::string_view bytes) override
        {
            calls.push_back("before " + buffer_.Text() + " " + std::to_string(position) + "+" + std::to_string(count) +
                            "=" + std::string(bytes));
        }
        void TextReplaced(std::size_t, std::size_t, std::string_view) override
        {
            calls.push_back("after " + buffer_.Text());
        }
        void TextResetting() override { calls.push_back("resetting " + buffer_.Text()); }
        void TextReset() override { calls.push_back("reset " + buffer_.Text()); }
        const tarvil::TextBuffer &buffer_;
        std::vector<std::string> calls;
    };
    tarvil::TextBuffer buffer(std::string("abc"));
    Recorder recorder(buffer);
    buffer.SetListener(&recorder);
    buffer.Replace(1, 1, "XY");
    buffer.Undo();
    buffer.ReplaceAll("all");
    buffer.Undo();
    buffer.SetText("new");
    const std::vector<std::string> expected{"before abc 1+1=XY", "after aXYc", "before aXYc 1+2=b", "after abc",
                                            "resetting abc",     "reset all",  "resetting all",     "reset abc"};
    QCOMPARE(recorder.calls, expected);
}

QTEST_APPLESS_MAIN(TextBufferTest)
#include "text_buffer_test.moc"
