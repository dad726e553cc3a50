#include "cp1251.h"
#include "pane_text.h"

#include <QTest>

namespace {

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
    void lineBreaks_data();
    void lineBreaks();
    void representable_data();
    void representable();
    void plainWindows1251();
    void crLfTextComesBack_data();
    void crLfTextComesBack();
};

void PaneTextTest::everyNonZeroByteComesBack()
{
    const std::string bytes = AllBytesButLineBreaks() + "\r\n" + AllBytesButLineBreaks();
    const QString text = tarvil::PaneTextFromBytes(bytes);
    QCOMPARE(text.size(), qsizetype(2 * 253 + 1));
    QCOMPARE(text.at(0x98 - 3), QChar(0x0098));
    QCOMPARE(text.at(0xA0 - 3), QChar(0x00A0));
    QCOMPARE(AsBytes(tarvil::BytesFromPaneText(text)), AsBytes(bytes));
    QCOMPARE(tarvil::RepresentableText(text), text);
}

void PaneTextTest::lineBreaks_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("paneText");
    QTest::addColumn<std::string>("back");

    QTest::newRow("CR LF") << std::string("a\r\nb") << QStringLiteral("a\nb") << std::string("a\r\nb");
    QTest::newRow("lone LF") << std::string("a\nb") << QStringLiteral("a\nb") << std::string("a\r\nb");
    QTest::newRow("lone CR at the end") << std::string("a\r") << QStringLiteral("a\n") << std::string("a\r\n");
    QTest::newRow("LF CR is two") << std::string("\n\r") << QStringLiteral("\n\n") << std::string("\r\n\r\n");
    QTest::newRow("CR CR LF is two") << std::string("\r\r\n") << QStringLiteral("\n\n") << std::string("\r\n\r\n");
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

void PaneTextTest::plainWindows1251()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = tarvil::TextFromWindows1251(all);
    QCOMPARE(text.size(), qsizetype(256));
    QCOMPARE(AsBytes(tarvil::Windows1251Bytes(text)), AsBytes(all));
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

void PaneTextTest::crLfTextComesBack()
{
    QFETCH(std::string, bytes);

    QCOMPARE(AsBytes(tarvil::BytesFromPaneText(tarvil::PaneTextFromBytes(bytes))), AsBytes(bytes));
}

QTEST_APPLESS_MAIN(PaneTextTest)
#include "pane_text_test.moc"
