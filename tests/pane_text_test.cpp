/*
 * Checks the conversions between stored Windows-1251 bytes and the Unicode text a pane holds, in
 * both directions, along with the clean-up of typed text and the search for its first character
 * that has no byte. Most tests take rows of input and expected result from a table, so a new case
 * is a new row. Pane text ends each line with a single LF and stops at a zero byte, while the
 * bytes made from it use CR LF. Only some inputs therefore survive a round trip, and the tests fix
 * which ones.
 */
#include "cp1251.h"
#include "pane_text.h"

#include <QTest>

namespace {

// Gives 253 bytes in rising order: 1 to 255 without LF and CR. Zero is left out because pane text
// ends there.
std::string AllBytesButLineBreaks()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    return bytes;
}

} // namespace

class PaneTextTest : public QObject {
    Q_OBJECT

private slots:
    void everyNonZeroByteComesBack();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must change together.
    void lineBreaks_data();
    void lineBreaks();
    void representable_data();
    void representable();
    void missingCharacter_data();
    void missingCharacter();
    void plainWindows1251();
    void crLfTextComesBack_data();
    void crLfTextComesBack();
};

void PaneTextTest::everyNonZeroByteComesBack()
{
    const std::string bytes = AllBytesButLineBreaks() + "\r\n" + AllBytesButLineBreaks();
    const QString text = tarvil::PaneTextFromBytes(bytes);
    // The CR LF between the two runs becomes one character: 253 + 1 + 253 = 507.
    QCOMPARE(text.size(), qsizetype(2 * 253 + 1));
    // Three smaller values (0, LF and CR) are absent, so a byte above 13 stands at its value less
    // 3: 0x98 is at 149. Windows-1251 assigns it no character, yet it must keep a code of its own
    // to come back.
    QCOMPARE(text.at(0x98 - 3), QChar(0x0098));
    QCOMPARE(text.at(0xA0 - 3), QChar(0x00A0));
    QCOMPARE(AsBytes(tarvil::BytesFromPaneText(text)), AsBytes(bytes));
    QCOMPARE(tarvil::RepresentableText(text), text);
}

void PaneTextTest::lineBreaks_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("paneText");
    // Made from paneText, not from bytes, so it differs from bytes wherever a break was not CR LF.
    QTest::addColumn<std::string>("back");

    QTest::newRow("CR LF") << std::string("a\r\nb") << QStringLiteral("a\nb") << std::string("a\r\nb");
    QTest::newRow("lone LF") << std::string("a\nb") << QStringLiteral("a\nb") << std::string("a\r\nb");
    QTest::newRow("lone CR at the end") << std::string("a\r") << QStringLiteral("a\n") << std::string("a\r\n");
    QTest::newRow("LF CR is two") << std::string("\n\r") << QStringLiteral("\n\n") << std::string("\r\n\r\n");
    // Only a CR directly before an LF joins it: the first CR ends one line, the pair another.
    QTest::newRow("CR CR LF is two") << std::string("\r\r\n") << QStringLiteral("\n\n") << std::string("\r\n\r\n");
    // The explicit length keeps the bytes after the zero; without it the string would end at "ab"
    // and the row would test nothing.
    QTest::newRow("stops at a zero byte") << std::string("ab\0cd", 5) << QStringLiteral("ab") << std::string("ab");
    QTest::newRow("zero byte first") << std::string("\0ab", 3) << QString() << std::string();
}

void PaneTextTest::lineBreaks()
{
    QFETCH(std::string, bytes);
    QFETCH(QString, paneText);
    QFETCH(std::string, back);

    QCOMPARE(tarvil::PaneTextFromBytes(bytes), paneText);
    QCOMPARE(AsBytes(tarvil::BytesFromPaneText(paneText)), AsBytes(back));
}

void PaneTextTest::representable_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Russian and Latin stay") << QStringLiteral("Привет, Ёж! abc") << QStringLiteral("Привет, Ёж! abc");
    QTest::newRow("e acute") << QStringLiteral("café") << QStringLiteral("caf?");
    QTest::newRow("Chinese") << QStringLiteral("a中b") << QStringLiteral("a?b");
    // The four UTF-8 bytes are U+1F600, two QChars in the string but one question mark in the
    // result.
    QTest::newRow("surrogate pair is one character") << QString::fromUtf8("x\xF0\x9F\x98\x80y")
                                                     << QStringLiteral("x?y");
    QTest::newRow("zero dropped") << QString(QChar(0)) + QStringLiteral("z") << QStringLiteral("z");
    QTest::newRow("no-break space and U+0098 stay") << QStringLiteral("\u00A0\u0098") << QStringLiteral("\u00A0\u0098");
    QTest::newRow("euro and numero stay") << QStringLiteral("€№") << QStringLiteral("€№");
    QTest::newRow("line breaks become one each") << QStringLiteral("a\r\nb\rc\u2028d\u2029e")
                                                 << QStringLiteral("a\nb\nc\nd\ne");
}

void PaneTextTest::representable()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    QCOMPARE(tarvil::RepresentableText(typed), expected);
}

void PaneTextTest::missingCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("missing");
    // Rows with nothing missing put 0 here and in the next two columns; the test returns before
    // reading them.
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("every character fits") << QStringLiteral("Привет, Ёж!\r\n€№\u0098\u00A0") << false << 0u << 0 << 0;
    // The first missing character is the one reported: é follows c, a and f, so column 4, and the
    // emoji after it is ignored.
    QTest::newRow("e acute before an emoji") << QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80") << true << 0xE9u << 1
                                             << 4;
    QTest::newRow("an emoji is one column") << QString::fromUtf8("\xF0\x9F\x98\x80") << true << 0x1F600u << 1 << 1;
    QTest::newRow("a lone surrogate") << QStringLiteral("ab") + QChar(0xD83D) << true << 0xD83Du << 1 << 3;
    QTest::newRow("CR LF, CR, LF and separators each end a line")
        << QStringLiteral("a\r\nb\rc\nd\u2028e\u2029fg中") << true << 0x4E2Du << 6 << 3;
    QTest::newRow("a zero takes no column") << QString(QChar(0)) + QStringLiteral("aé") << true << 0xE9u << 1 << 2;
}

void PaneTextTest::missingCharacter()
{
    QFETCH(QString, text);
    QFETCH(bool, missing);
    QFETCH(uint, character);
    QFETCH(int, line);
    QFETCH(int, column);

    const std::optional<tarvil::MissingCharacter> found = tarvil::FindMissingCharacter(text);
    QCOMPARE(found.has_value(), missing);
    if (!found)
        return;
    QCOMPARE(static_cast<uint>(found->character), character);
    QCOMPARE(found->line, static_cast<std::size_t>(line));
    QCOMPARE(found->column, static_cast<std::size_t>(column));
}

// Unlike pane text, this conversion is one to one: zero, CR and LF pass through unchanged, so all
// 256 values return.
void PaneTextTest::plainWindows1251()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = tarvil::TextFromWindows1251(all);
    QCOMPARE(text.size(), qsizetype(256));
    QCOMPARE(AsBytes(tarvil::Windows1251Bytes(text)), AsBytes(all));
    // The lone CR stays as it is; ß and the emoji, both outside the code page, become one question
    // mark each.
    QCOMPARE(AsBytes(tarvil::Windows1251Bytes(QString::fromUtf8("\r\xC3\x9F\xF0\x9F\x98\x80" "z"))),
             QByteArrayLiteral("\r??z"));
}

void PaneTextTest::crLfTextComesBack_data()
{
    QTest::addColumn<std::string>("bytes");

    QTest::newRow("empty") << std::string();
    QTest::newRow("CR LF") << std::string("a\r\nb\r\n");
    QTest::newRow("every other byte") << AllBytesButLineBreaks();
}

// Bytes return exactly when they hold no zero and each line break is CR LF; rows added here must
// keep to that.
void PaneTextTest::crLfTextComesBack()
{
    QFETCH(std::string, bytes);

    QCOMPARE(AsBytes(tarvil::BytesFromPaneText(tarvil::PaneTextFromBytes(bytes))), AsBytes(bytes));
}

QTEST_APPLESS_MAIN(PaneTextTest)
#include "pane_text_test.moc"
