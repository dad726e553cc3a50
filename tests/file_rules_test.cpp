/*
 * Checks the small rules that tie a loaded text's encoding to the form around it: the status text,
 * the save choice that follows a load, and the encoding that choice leads to. Qt Test calls the
 * data slot first, then the test slot once for each row.
 */
#include "file_rules.h"

#include <QTest>

Q_DECLARE_METATYPE(tarvil::TextEncoding)
Q_DECLARE_METATYPE(tarvil::EncodingChoice)

class FileRulesTest : public QObject {
    Q_OBJECT

private slots:
    void loadedEncoding_data();
    void loadedEncoding();
};

// A loaded text's encoding shows in the status line, and the text is saved
// back in it unless the user chooses otherwise.
void FileRulesTest::loadedEncoding_data()
{
    QTest::addColumn<tarvil::TextEncoding>("loaded");
    QTest::addColumn<QString>("status");
    QTest::addColumn<tarvil::EncodingChoice>("saveChoice");

    // Windows-1251 is the unmarked case: its status text is empty.
    QTest::newRow("Windows-1251") << tarvil::TextEncoding::Windows1251 << QString()
                                  << tarvil::EncodingChoice::Windows1251;
    QTest::newRow("UTF-8") << tarvil::TextEncoding::Utf8 << QStringLiteral("UTF-8") << tarvil::EncodingChoice::Utf8;
}

void FileRulesTest::loadedEncoding()
{
    QFETCH(tarvil::TextEncoding, loaded);
    QFETCH(QString, status);
    QFETCH(tarvil::EncodingChoice, saveChoice);

    QCOMPARE(QString::fromStdString(tarvil::EncodingStatusText(loaded)), status);
    QCOMPARE(tarvil::SaveChoiceAfterLoad(loaded), saveChoice);
    // Closes the circle: the choice made from an encoding must lead back to it.
    QCOMPARE(tarvil::EncodingToSave(saveChoice), loaded);
}

QTEST_APPLESS_MAIN(FileRulesTest)
#include "file_rules_test.moc"
