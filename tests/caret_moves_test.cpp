/*
 * Checks where the caret or a selection ends up when moved by character, word or line in short
 * texts, some with CR LF line breaks. Each row of the one table names a Rule and a start; moves()
 * builds the buffer and the caret rules from it and calls the matching CaretMoves method.
 * Positions are byte offsets between characters, so they run from 0 to the length of the text.
 */
#include "caret_moves.h"

#include <QTest>

#include <string>

namespace {

// Letters (Latin and the Windows-1251 Russian ones), digits and '_' make
// words; bytes up to the space are blanks; the rest is punctuation.
tarvil::CharacterKinds TestKinds()
{
    tarvil::CharacterKinds kinds{};
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
        const bool word = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          byte == '_' || byte >= 0xC0;
        kinds[static_cast<std::size_t>(byte)] = byte <= ' ' ? tarvil::CharacterKind::Blank
                                                : word      ? tarvil::CharacterKind::Word
                                                            : tarvil::CharacterKind::Other;
    }
    return kinds;
}

// Names the method a row calls, so that one table serves them all; a new value also needs a case
// in the switch of moves().
enum class Rule { Fit, Left, Right, WordLeft, WordRight, WordAround, LineAround };

} // namespace

// Has to stand at global scope, because the macro specialises a Qt template there.
Q_DECLARE_METATYPE(Rule)

class CaretMovesTest : public QObject {
    Q_OBJECT

private slots:
    void moves_data();
    void moves();
};

void CaretMovesTest::moves_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");    // where the caret goes, or where the selection starts
    QTest::addColumn<int>("toEnd"); // where the selection ends; -1 for a move

    // a0 b1 _2 c3 d4 CR5 LF6 e7 f8, 9 bytes in two lines
    const QByteArray two("ab cd\r\nef");
    QTest::newRow("fit: before the start") << two << Rule::Fit << -3 << 0 << -1;
    // Offset 6 would split the line break, so the caret goes back in front of CR, to 5.
    QTest::newRow("fit: between CR and LF") << two << Rule::Fit << 6 << 5 << -1;
    QTest::newRow("fit: past the end") << two << Rule::Fit << 100 << 9 << -1;
    QTest::newRow("left at the start stays") << two << Rule::Left << 0 << 0 << -1;
    QTest::newRow("left from a line's start: the line break is one step") << two << Rule::Left << 7 << 5 << -1;
    QTest::newRow("left within a line") << two << Rule::Left << 3 << 2 << -1;
    QTest::newRow("right from a line's end: the line break is one step") << two << Rule::Right << 5 << 7 << -1;
    QTest::newRow("right at the end stays") << two << Rule::Right << 9 << 9 << -1;
    // A step right passes the word and the blank after it, to 3. From 3 it stops at 5: CR and LF
    // count as blanks in TestKinds, yet the line break is a step of its own.
    QTest::newRow("word right: past the word and the blank") << two << Rule::WordRight << 0 << 3 << -1;
    QTest::newRow("word right: the last word to the line's end") << two << Rule::WordRight << 3 << 5 << -1;
    QTest::newRow("word right: from a line's end to the next line") << two << Rule::WordRight << 5 << 7 << -1;
    // The two commas form one run and the blank after them is passed too, so 1 goes to 4.
    QTest::newRow("word right: punctuation is a word of its own") << QByteArray("a,, b") << Rule::WordRight << 1 << 4
                                                                   << -1;
    QTest::newRow("word right: Russian letters") << QByteArray("\xCF\xF0\xE8 x") << Rule::WordRight << 0 << 4 << -1;
    QTest::newRow("word left: to the word's start") << two << Rule::WordLeft << 5 << 3 << -1;
    QTest::newRow("word left: past the blank and the word") << two << Rule::WordLeft << 3 << 0 << -1;
    QTest::newRow("word left: from a line's start to the line before") << two << Rule::WordLeft << 7 << 5 << -1;
    QTest::newRow("word left at the start stays") << two << Rule::WordLeft << 0 << 0 << -1;
    // A selection holds the run alone, here 0 to 2, while a step right from the same word would
    // pass the blank and reach 3.
    QTest::newRow("word around: in a word") << two << Rule::WordAround << 1 << 0 << 2;
    QTest::newRow("word around: at a line's end, the word before") << two << Rule::WordAround << 5 << 3 << 5;
    QTest::newRow("word around: blanks") << QByteArray("a  b") << Rule::WordAround << 2 << 1 << 3;
    // An empty line has no run to take, so both ends stay at 3.
    QTest::newRow("word around: an empty line") << QByteArray("a\r\n\r\nb") << Rule::WordAround << 3 << 3 << 3;
    QTest::newRow("line around: with its line break") << two << Rule::LineAround << 1 << 0 << 7;
    QTest::newRow("line around: the last line to the end") << two << Rule::LineAround << 8 << 7 << 9;
}

void CaretMovesTest::moves()
{
    QFETCH(QByteArray, text);
    QFETCH(Rule, rule);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, toEnd);

    const tarvil::TextBuffer buffer(text.toStdString());
    const tarvil::CharacterKinds kinds = TestKinds();
    const tarvil::CaretMoves caret(buffer, kinds);
    // A negative start would become a huge offset in the cast. Fit is the method that takes such
    // values, so it is given from itself.
    const auto at = static_cast<std::size_t>(std::max(from, 0));
    std::pair<std::size_t, std::size_t> got{};
    switch (rule) {
    case Rule::Fit: got.first = caret.Fit(from); break;
    case Rule::Left: got.first = caret.Left(at); break;
    case Rule::Right: got.first = caret.Right(at); break;
    case Rule::WordLeft: got.first = caret.WordLeft(at); break;
    case Rule::WordRight: got.first = caret.WordRight(at); break;
    case Rule::WordAround: got = caret.WordAround(at); break;
    case Rule::LineAround: got = caret.LineAround(at); break;
    }
    QCOMPARE(got.first, static_cast<std::size_t>(to));
    // A move sets only the first half of got, so the second is compared for selections alone.
    if (toEnd >= 0)
        QCOMPARE(got.second, static_cast<std::size_t>(toEnd));
}

QTEST_GUILESS_MAIN(CaretMovesTest)
#include "caret_moves_test.moc"
