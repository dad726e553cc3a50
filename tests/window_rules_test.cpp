#include "cp1251.h"
#include "window_rules.h"

#include <QTest>

class WindowRulesTest : public QObject {
    Q_OBJECT

private slots:
    void inputBoxHeight_data();
    void inputBoxHeight();
    void selectAllKey_data();
    void selectAllKey();
    void errorBoxText_data();
    void errorBoxText();
    void applicationTitle_data();
    void applicationTitle();
};

void WindowRulesTest::inputBoxHeight_data()
{
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("expected");

    QTest::newRow("as designed") << 391 << 166;
    QTest::newRow("odd pixel goes below") << 392 << 166;
    QTest::newRow("one more") << 393 << 167;
    QTest::newRow("smaller than the strips, truncated toward zero") << 58 << 0;
    QTest::newRow("negative free height") << 56 << -1;
}

void WindowRulesTest::inputBoxHeight()
{
    QFETCH(int, clientHeight);
    QFETCH(int, expected);

    QCOMPARE(tarvil::InputBoxHeight(clientHeight, 40, 19), expected);
}

void WindowRulesTest::selectAllKey_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<bool>("expected");

    // With Ctrl held, X reports the Latin letter of the key as its code in
    // every layout; the key symbol says what it types in the active one.
    const int a = Qt::Key_A;
    QTest::newRow("a, US layout") << 0x61u << a << true;
    QTest::newRow("A with Shift or Caps Lock") << 0x41u << a << true;
    QTest::newRow("ф, Russian layout") << 0x6C6u << a << true;
    QTest::newRow("Ф with Shift") << 0x6E6u << a << true;
    QTest::newRow("ф as a Unicode keysym") << 0x1000444u << a << true;
    QTest::newRow("α, Greek layout") << 0x7E1u << a << false;
    QTest::newRow("ა, Georgian layout, as Unicode") << 0x10010D0u << a << false;
    QTest::newRow("а, Russian layout's F key") << 0x6C1u << int(Qt::Key_F) << false;
    QTest::newRow("ъ, last of the Russian keysyms") << 0x6DFu << int(Qt::Key_BracketRight) << false;
    QTest::newRow("q, AZERTY layout's A key") << 0x71u << a << false;
    QTest::newRow("a on AZERTY's Q key") << 0x61u << int(Qt::Key_Q) << true;
    QTest::newRow("b") << 0x62u << int(Qt::Key_B) << false;
    QTest::newRow("Control") << 0xFFE3u << int(Qt::Key_Control) << false;
    QTest::newRow("no symbol: A key code") << 0u << a << true;
    QTest::newRow("no symbol: Ф key code") << 0u << 0x0424 << true;
    QTest::newRow("no symbol: Cyrillic А") << 0u << 0x0410 << false;
    QTest::newRow("no symbol: Greek Α") << 0u << 0x0391 << false;
    QTest::newRow("no symbol: Control") << 0u << int(Qt::Key_Control) << false;
}

void WindowRulesTest::selectAllKey()
{
    QFETCH(uint, keysym);
    QFETCH(int, keyCode);
    QFETCH(bool, expected);

    QCOMPARE(tarvil::IsSelectAllKey(tarvil::LetterOfKey(keysym, keyCode)), expected);
}

void WindowRulesTest::errorBoxText_data()
{
    QTest::addColumn<std::string>("message");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("letter") << std::string("Stream write error") << std::string("Stream write error.");
    QTest::newRow("already a full stop") << std::string("Done.") << std::string("Done.");
    QTest::newRow("empty stays empty") << std::string() << std::string();
    QTest::newRow("byte below the full stop") << std::string("Why!") << std::string("Why!");
    QTest::newRow("hyphen, 45") << std::string("a-") << std::string("a-");
    QTest::newRow("slash, 47") << std::string("a/") << std::string("a/.");
    QTest::newRow("quote, 34") << std::string("file \"x\"") << std::string("file \"x\"");
    QTest::newRow("non-ASCII last byte") << std::string("\xD0\xBE") << std::string("\xD0\xBE.");
}

void WindowRulesTest::errorBoxText()
{
    QFETCH(std::string, message);
    QFETCH(std::string, expected);

    QCOMPARE(AsBytes(tarvil::ErrorBoxText(message)), AsBytes(expected));
}

void WindowRulesTest::applicationTitle_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("our program") << std::string("/usr/bin/tarvil") << std::string("tarvil");
    QTest::newRow("upper case") << std::string("/opt/TOOL.EXE") << std::string("Tool");
    QTest::newRow("from the first dot") << std::string("my.prog.bin") << std::string("my");
    QTest::newRow("first letter kept") << std::string("/x/Tarvil") << std::string("Tarvil");
    QTest::newRow("dots in the folder") << std::string("/a.b/c.d/Run") << std::string("Run");
}

void WindowRulesTest::applicationTitle()
{
    QFETCH(std::string, path);
    QFETCH(std::string, expected);

    QCOMPARE(AsBytes(tarvil::ApplicationTitle(path)), AsBytes(expected));
}

QTEST_APPLESS_MAIN(WindowRulesTest)
#include "window_rules_test.moc"
