// The program's own options, answered before any window opens.

#include "command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class ProgramOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
};

void ProgramOptionsTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");

    const QByteArray help = QByteArray::fromStdString(tarvil::HelpText());
    const QByteArray version = QByteArray::fromStdString(tarvil::VersionText());
    const QString offscreen = QStringLiteral("offscreen");
    // No X server is running: the answers must not need one.
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << help << QByteArray();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << QByteArray();
    QTest::newRow("--help after Qt's options")
        << QStringList{QStringLiteral("-platform"), offscreen, QStringLiteral("--help")} << 0 << help << QByteArray();
    // Qt's options are Qt's: the first one left over is named.
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("-platform"), offscreen, QStringLiteral("-x")} << 2
                                       << QByteArray() << QByteArray::fromStdString(tarvil::UsageErrorText("unknown option -x"));
    QTest::newRow("two files") << QStringList{QStringLiteral("-platform"), offscreen, QStringLiteral("a.txt"),
                                              QStringLiteral("b.txt")}
                               << 2 << QByteArray()
                               << QByteArray::fromStdString(
                                      tarvil::UsageErrorText("too many file names: the window opens one file"));
}

void ProgramOptionsTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);

    // A private runtime folder and a UTF-8 locale, as a desktop session
    // gives, so that Qt says nothing of its own.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARVIL_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QCOMPARE(program.readAllStandardOutput(), standardOutput);
    QCOMPARE(program.readAllStandardError(), standardError);
}

QTEST_APPLESS_MAIN(ProgramOptionsTest)
#include "program_options_test.moc"
