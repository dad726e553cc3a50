// What Append answers as the pieces come: a reader stops at the first false,
// so a zero byte must end the text in the piece that holds it, and nothing
// appended afterwards may add to it.

#include "cp1251.h"
#include "line_break_rule.h"
#include "line_breaks.h"

#include <QTest>

#include <random>

namespace {

QByteArray Normalised(const QByteArray &bytes)
{
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return QByteArray::fromStdString(rules::NormalisedLineBreaks(view));
}

std::string_view View(const QByteArray &bytes, qsizetype from = 0, qsizetype size = -1)
{
    const QByteArray::size_type count = size < 0 ? bytes.size() - from : size;
    return {bytes.constData() + from, static_cast<std::size_t>(count)};
}

// The text through a normaliser in pieces of `pieceSize` bytes, or whole.
template <typename Text>
QByteArray NormalisedInPieces(const QByteArray &bytes, qsizetype pieceSize)
{
    tarvil::LineBreakNormaliser normaliser;
    Text out;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        normaliser.Append(View(bytes, at, std::min(pieceSize, bytes.size() - at)), out);
    normaliser.Finish(out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// 64 bytes of plain text with `lineBreak` written over it at `offset`.
QByteArray WithBreakAt(const QByteArray &lineBreak, qsizetype offset)
{
    QByteArray text(64, 'x');
    text.replace(offset, lineBreak.size(), lineBreak);
    return text;
}

} // namespace

class LineBreaksTest : public QObject {
    Q_OBJECT

private slots:
    void appendSaysWhetherTheTextGoesOn_data();
    void appendSaysWhetherTheTextGoesOn();
    void everyBreakAtEveryPlace_data();
    void everyBreakAtEveryPlace();
    void piecesCutAnywhere_data();
    void piecesCutAnywhere();
    void zeroAtEveryPlace();
    void randomTextsFollowTheRule();
};

void LineBreaksTest::appendSaysWhetherTheTextGoesOn_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QList<bool>>("goesOn");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("no zero") << QByteArrayList{"ab", "\r", "\ncd"} << QList<bool>{true, true, true}
                             << QByteArrayLiteral("ab\r\ncd");
    QTest::newRow("zero inside the first piece") << QByteArrayList{QByteArray("a\0b", 3), "c"}
                                                 << QList<bool>{false, false} << QByteArrayLiteral("a");
    QTest::newRow("zero alone in a piece") << QByteArrayList{"ab", QByteArray(1, '\0'), "cd"}
                                           << QList<bool>{true, false, false} << QByteArrayLiteral("ab");
    QTest::newRow("zero last in a piece") << QByteArrayList{QByteArray("ab\0", 3), "\ncd"}
                                          << QList<bool>{false, false} << QByteArrayLiteral("ab");
    QTest::newRow("CR, then the zero") << QByteArrayList{"a\r", QByteArray("\0\n", 2)} << QList<bool>{true, false}
                                       << QByteArrayLiteral("a\r\n");
    QTest::newRow("empty pieces") << QByteArrayList{"", "a", ""} << QList<bool>{true, true, true}
                                  << QByteArrayLiteral("a");
}

void LineBreaksTest::appendSaysWhetherTheTextGoesOn()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QList<bool>, goesOn);
    QFETCH(QByteArray, text);

    tarvil::LineBreakNormaliser normaliser;
    std::string out;
    QList<bool> answers;
    for (const QByteArray &piece : pieces)
        answers << normaliser.Append(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())), out);
    normaliser.Finish(out);
    QCOMPARE(answers, goesOn);
    QCOMPARE(AsBytes(out), text);
}

// Each kind of break at each place of the first blocks and across their
// edges, alone and in lines of text broken the same way.
void LineBreaksTest::everyBreakAtEveryPlace_data()
{
    QTest::addColumn<QByteArray>("text");

    const std::pair<const char *, QByteArray> breaks[] = {
        {"CR LF", "\r\n"},      {"CR", "\r"},          {"LF", "\n"},        {"LF CR", "\n\r"},
        {"CR CR LF", "\r\r\n"}, {"CR LF CR LF", "\r\n\r\n"}, {"LF LF LF", "\n\n\n"}, {"CR CR CR", "\r\r\r"}};
    for (const auto &[name, lineBreak] : breaks) {
        for (qsizetype offset = 0; offset <= 64 - lineBreak.size(); offset += offset == 40 ? 14 : 1)
            QTest::addRow("%s at %lld", name, static_cast<long long>(offset)) << WithBreakAt(lineBreak, offset);
        QTest::addRow("%s ending lines of 15 bytes", name) << QByteArray(QByteArray(15, 'y') + lineBreak).repeated(300);
        QTest::addRow("%s alone, 5000 times", name) << lineBreak.repeated(5000);
    }
}

void LineBreaksTest::everyBreakAtEveryPlace()
{
    QFETCH(QByteArray, text);

    QCOMPARE(NormalisedInPieces<std::string>(text, text.size()), Normalised(text));
    QCOMPARE(NormalisedInPieces<tarvil::GrowableArray<char>>(text, text.size()), Normalised(text));
}

// A text cut into two pieces at each place, between a CR and its LF too,
// and into pieces of each small size.
void LineBreaksTest::piecesCutAnywhere_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("CR LF lines") << QByteArray("abc\r\ndefghijklmnopqrstuvwxyz\r\n").repeated(5);
    QTest::newRow("LF lines") << QByteArray("abc\ndefghijklmnopqrstuvwxyz0123\n").repeated(5);
    QTest::newRow("CR lines") << QByteArray("abcdefghijklmnopqrstuvwxyz\r").repeated(5);
    QTest::newRow("mixed breaks") << QByteArray("a\r\nb\rc\nd\n\re\r\r\nf\r").repeated(6);
}

void LineBreaksTest::piecesCutAnywhere()
{
    QFETCH(QByteArray, text);

    const QByteArray expected = Normalised(text);
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        tarvil::LineBreakNormaliser normaliser;
        tarvil::GrowableArray<char> out;
        normaliser.Append(View(text, 0, cut), out);
        normaliser.Append(View(text, cut), out);
        normaliser.Finish(out);
        QCOMPARE(QByteArray(out.data(), static_cast<qsizetype>(out.size())), expected);
    }
    for (qsizetype pieceSize = 1; pieceSize <= 70; ++pieceSize)
        QCOMPARE(NormalisedInPieces<std::string>(text, pieceSize), expected);
}

// A zero at each place of a text longer than a chunk ends it there, whatever
// break comes before it.
void LineBreaksTest::zeroAtEveryPlace()
{
    const QByteArray lines = QByteArray("abcdef\r\nghijk\nlmnop\r").repeated(300);
    for (qsizetype zero = 0; zero < lines.size(); zero += zero < 200 ? 1 : 97) {
        QByteArray text = lines;
        text[zero] = '\0';
        tarvil::LineBreakNormaliser normaliser;
        std::string out;
        QVERIFY(!normaliser.Append(View(text), out));
        QVERIFY(!normaliser.Append("more\n", out));
        normaliser.Finish(out);
        QCOMPARE(AsBytes(out), Normalised(text.left(zero)));
    }
}

// Texts of CR, LF, zero and other bytes, in random pieces, as the plain rule has them.
void LineBreaksTest::randomTextsFollowTheRule()
{
    std::mt19937 random(1251);
    const char bytes[] = {'\r', '\n', '\r', '\n', 'a', 'b', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        QByteArray text(static_cast<qsizetype>(random() % 9000), '\0');
        for (char &byte : text)
            byte = bytes[random() % std::size(bytes)];
        if (round % 3 == 0 && !text.isEmpty())
            text[static_cast<qsizetype>(random() % static_cast<std::size_t>(text.size()))] = '\0';
        tarvil::LineBreakNormaliser normaliser;
        std::string out;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = std::min<qsizetype>(static_cast<qsizetype>(random() % 5000), text.size() - at);
            normaliser.Append(View(text, at, size), out);
            at += size;
        }
        normaliser.Finish(out);
        QCOMPARE(AsBytes(out), Normalised(text));
    }
}

QTEST_APPLESS_MAIN(LineBreaksTest)
#include "line_breaks_test.moc"
