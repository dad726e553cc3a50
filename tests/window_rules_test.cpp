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
    void keyScan();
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
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("expected");

    QTest::newRow("A in a Latin layout") << int(Qt::Key_A) << true;
    QTest::newRow("Ф in the Russian layout") << 0x0424 << true;
    QTest::newRow("B") << int(Qt::Key_B) << false;
    QTest::newRow("Cyrillic А") << 0x0410 << false;
    QTest::newRow("Greek alpha") << 0x0391 << false;
    QTest::newRow("Control") << int(Qt::Key_Control) << false;
}

void WindowRulesTest::selectAllKey()
{
    QFETCH(int, key);
    QFETCH(bool, expected);

    QCOMPARE(tarvil::IsSelectAllKey(key), expected);
}

void WindowRulesTest::keyScan()
{
    const auto lowerEf = tarvil::KeyScan(0xF4);
    QVERIFY(lowerEf && lowerEf->key == 0x0424 && !lowerEf->shift);
    const auto upperA = tarvil::KeyScan('A');
    QVERIFY(upperA && upperA->key == Qt::Key_A && upperA->shift);
    const auto smallIo = tarvil::KeyScan(0xB8);
    QVERIFY(smallIo && smallIo->key == 0x0401 && !smallIo->shift);
    QVERIFY(!tarvil::KeyScan('1'));
    QVERIFY(!tarvil::KeyTypesAlone(Qt::Key_A, 'A'));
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
