// What Append answers as the pieces come: a reader stops at the first false,
// so a zero byte must end the text in the piece that holds it, and nothing
// appended afterwards may add to it.

#include "cp1251.h"
#include "line_breaks.h"

#include <QTest>

class LineBreaksTest : public QObject {
    Q_OBJECT

private slots:
    void appendSaysWhetherTheTextGoesOn_data();
    void appendSaysWhetherTheTextGoesOn();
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

QTEST_APPLESS_MAIN(LineBreaksTest)
#include "line_breaks_test.moc"
