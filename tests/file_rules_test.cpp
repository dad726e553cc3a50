#include "file_rules.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

using Arguments = std::vector<std::string>;
Q_DECLARE_METATYPE(Arguments)
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(tarvil::TextEncoding)
Q_DECLARE_METATYPE(tarvil::EncodingChoice)

class FileRulesTest : public QObject {
    Q_OBJECT

private slots:
    void fileToOpen_data();
    void fileToOpen();
    void loadedEncoding_data();
    void loadedEncoding();
};

void FileRulesTest::fileToOpen_data()
{
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<std::optional<std::string>>("file");

    const std::optional<std::string> none;
    QTest::newRow("no arguments") << Arguments{"tarvil"} << none;
    QTest::newRow("a file") << Arguments{"tarvil", "text.txt"} << std::optional<std::string>("text.txt");
    QTest::newRow("the first of two") << Arguments{"tarvil", "a.txt", "b.txt"} << std::optional<std::string>("a.txt");
    QTest::newRow("an unknown option is passed over") << Arguments{"tarvil", "--verbose", "a.txt"}
                                                      << std::optional<std::string>("a.txt");
    QTest::newRow("only options") << Arguments{"tarvil", "-x", "--y"} << none;
    QTest::newRow("\"-\" is a name") << Arguments{"tarvil", "-"} << std::optional<std::string>("-");
    QTest::newRow("after --, a name like an option") << Arguments{"tarvil", "--", "-a.txt"}
                                                     << std::optional<std::string>("-a.txt");
    QTest::newRow("after --, \"--\" itself") << Arguments{"tarvil", "--", "--"} << std::optional<std::string>("--");
    QTest::newRow("-- and nothing") << Arguments{"tarvil", "--"} << none;
    QTest::newRow("the program's own name is none") << Arguments{"a.txt"} << none;
    QTest::newRow("an empty name") << Arguments{"tarvil", ""} << std::optional<std::string>("");
}

void FileRulesTest::fileToOpen()
{
    QFETCH(Arguments, arguments);
    QFETCH(std::optional<std::string>, file);

    QCOMPARE(tarvil::FileToOpen(arguments), file);
}

// A loaded text's encoding shows in the status line, and the text is saved
// back in it unless the user chooses otherwise.
void FileRulesTest::loadedEncoding_data()
{
    QTest::addColumn<tarvil::TextEncoding>("loaded");
    QTest::addColumn<QString>("status");
    QTest::addColumn<tarvil::EncodingChoice>("saveChoice");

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
    QCOMPARE(tarvil::EncodingToSave(saveChoice), loaded);
}

QTEST_APPLESS_MAIN(FileRulesTest)
#include "file_rules_test.moc"
