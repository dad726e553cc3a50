/*
 * Feeds argument lists to the command line reader and compares the request, optional file name and
 * error text it returns, then checks the wording of the usage, help and version texts. QTest fills
 * a table in readCommandLine_data and runs readCommandLine once for each row. The column names and
 * types declared there must match the QFETCH lines, and values are streamed in column order. No
 * state passes from row to row.
 */
#include "command_line.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

using Arguments = std::vector<std::string>;
using Request = tarvil::CommandLine::Request;
// A table column stores its values through Qt's meta type system, so the column types that Qt does
// not know are declared here.
Q_DECLARE_METATYPE(Arguments)
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(Request)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void readCommandLine_data();
    void readCommandLine();
    void texts();
};

void CommandLineTest::readCommandLine_data()
{
    QTest::addColumn<Arguments>("arguments");
    QTest::addColumn<Request>("request");
    QTest::addColumn<std::optional<std::string>>("file");
    QTest::addColumn<std::string>("error");

    // The typed constants give the stream operator the exact column type; a bare std::nullopt
    // would not match the file column. For the same reason errors are std::string and not
    // literals, which QTest would store as QString.
    const std::optional<std::string> none;
    const Request window = Request::kOpenWindow;
    const Request usage = Request::kUsageError;
    QTest::newRow("no arguments") << Arguments{"tarvil"} << window << none << std::string();
    // The first argument is skipped whatever it holds, so a.txt here does not become the file.
    QTest::newRow("the program's own name is none") << Arguments{"a.txt"} << window << none << std::string();
    QTest::newRow("a file") << Arguments{"tarvil", "text.txt"} << window << std::optional<std::string>("text.txt")
                            << std::string();
    QTest::newRow("\"-\" is a name") << Arguments{"tarvil", "-"} << window << std::optional<std::string>("-")
                                     << std::string();
    // An empty name is a present value and differs from no name at all; the comparison of
    // optionals tells them apart.
    QTest::newRow("an empty name") << Arguments{"tarvil", ""} << window << std::optional<std::string>("")
                                   << std::string();
    QTest::newRow("after --, a name like an option")
        << Arguments{"tarvil", "--", "-a.txt"} << window << std::optional<std::string>("-a.txt") << std::string();
    QTest::newRow("after --, \"--help\" is a name")
        << Arguments{"tarvil", "--", "--help"} << window << std::optional<std::string>("--help") << std::string();
    // The separator itself is not a file name, so the result equals that of no arguments.
    QTest::newRow("-- and nothing") << Arguments{"tarvil", "--"} << window << none << std::string();

    QTest::newRow("--help") << Arguments{"tarvil", "--help"} << Request::kHelp << none << std::string();
    QTest::newRow("--version") << Arguments{"tarvil", "--version"} << Request::kVersion << none << std::string();
    // Before Qt takes its options out, "-platform offscreen" looks like an
    // unknown option and a file: --help still answers.
    QTest::newRow("--help after what may be Qt's options")
        << Arguments{"tarvil", "-platform", "offscreen", "a.txt", "--help"} << Request::kHelp << none << std::string();

    // After an error the file stays empty, even though a.txt is also on the line.
    QTest::newRow("an unknown option") << Arguments{"tarvil", "-x", "a.txt"} << usage << none
                                       << std::string("unknown option -x");
    QTest::newRow("the first unknown option is named") << Arguments{"tarvil", "--verbose", "-y"} << usage << none
                                                       << std::string("unknown option --verbose");
    QTest::newRow("a second file") << Arguments{"tarvil", "a.txt", "b.txt"} << usage << none
                                   << std::string("too many file names: the window opens one file");
    // Names on both sides of the separator count together: a.txt and -b.txt make two.
    QTest::newRow("a second file after --") << Arguments{"tarvil", "a.txt", "--", "-b.txt"} << usage << none
                                            << std::string("too many file names: the window opens one file");
}

void CommandLineTest::readCommandLine()
{
    QFETCH(Arguments, arguments);
    QFETCH(Request, request);
    QFETCH(std::optional<std::string>, file);
    QFETCH(std::string, error);

    const tarvil::CommandLine commandLine = tarvil::ReadCommandLine(arguments);
    QCOMPARE(commandLine.request, request);
    // File and error are compared in successful rows too, so a request must not leave stray text
    // in either.
    QCOMPARE(commandLine.file, file);
    QCOMPARE(commandLine.error, error);
}

// A usage error names the problem and the way to help, as GNU programs do.
void CommandLineTest::texts()
{
    QCOMPARE(tarvil::UsageErrorText("unknown option -x"),
             std::string("tarvil: unknown option -x\nUsage: tarvil [Qt options] [FILE]\n"
                         "Try 'tarvil --help' for more information.\n"));
    // Only the beginning is fixed here; the lines after it may change without breaking the test.
    QVERIFY(tarvil::HelpText().starts_with("Usage: tarvil [Qt options] [FILE]\n"));
    QVERIFY(tarvil::VersionText().starts_with("tarvil "));
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
