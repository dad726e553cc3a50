// The program's own options, answered before any window opens, and what
// the running program leaves behind when it is quit by a signal.

#include "child_process.h"
#include "command_line.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

class ProgramOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void quitLeavesNoCore();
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

// Ctrl+\ (SIGQUIT) where cores are allowed leaves no core, which would hold
// the key typed and the texts. The program runs as nobody, so that its
// files in /proc turning root's show that it is no longer dumpable.
void ProgramOptionsTest::quitLeavesNoCore()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    if (!MachineWritesCores(folder.path(), true))
        QSKIP("this machine writes no cores");
    for (const QString &core : QDir(folder.path()).entryList(QDir::Files))
        QVERIFY(QFile::remove(folder.filePath(core)));

    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_PROGRAM), QStringLiteral("-platform"), QStringLiteral("offscreen")};
    setup.asNobody = true;
    setup.coreDumps = true;
    setup.workingFolder = folder.path();
    Child window;
    QVERIFY(window.Start(setup));
    // Started as root, the child is root's until it runs the program as nobody.
    const QByteArray process = "/proc/" + QByteArray::number(window.Pid());
    QFile comm(QString::fromLatin1(process + "/comm"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            comm.open(QIODevice::ReadOnly);
            const bool running = comm.readAll() == "tarvil\n";
            comm.close();
            struct stat info {};
            return running && ::stat(QByteArray(process + "/environ").constData(), &info) == 0 && info.st_uid == 0;
        },
        60'000));
    ::kill(window.Pid(), SIGQUIT);
    QCOMPARE(window.Wait(), KilledBy(SIGQUIT));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_APPLESS_MAIN(ProgramOptionsTest)
#include "program_options_test.moc"
