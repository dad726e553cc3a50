#include "child_process.h"
#include "cp1251.h"
#include "test_files.h"
#include "transform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <cstdlib>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kOldOutput = QByteArrayLiteral("the old output, kept on failure");
constexpr qsizetype kKeyLimit = qsizetype{64} << 20;
constexpr qsizetype kToolPiece = qsizetype{256} << 10;

QByteArray RandomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray Transform(const QByteArray &text, const QByteArray &key, bool decode)
{
    return AsBytes(tarvil::TransformText(text.toStdString(), key.toStdString(), decode));
}

// What a terminal showed so far, without waiting for more.
QByteArray ReadAvailable(int terminal)
{
    QByteArray bytes;
    char buffer[256];
    while (true) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0)
            return bytes;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

struct Outcome {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs the tool without a controlling terminal, optionally with a file size
// limit (whose signal the tool has to ignore by itself).
Outcome RunTool(const QStringList &arguments, const QByteArray &standardInput = {}, rlim_t fileSizeLimit = 0)
{
    QProcess process;
    process.setChildProcessModifier([fileSizeLimit] {
        ::setsid();
        if (fileSizeLimit != 0) {
            const struct rlimit limit {fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    process.start(QStringLiteral(TARVIL_CIPHER_TOOL), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(standardInput);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class CipherToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void roundTripThroughFiles();
    void pipesWhenNoFilesAreNamed();
    void keyFileIsTakenByteForByte();
    void failures_data();
    void failures();
    void acceptedKeyFiles_data();
    void acceptedKeyFiles();
    void inheritedDescriptors_data();
    void inheritedDescriptors();
    void inputAppendedToItselfIsRefused();
    void goneReaderEndsQuietly();
    void promptGivesTheEchoBack_data();
    void promptGivesTheEchoBack();
    void help();

private:
    QString Path(const char *name) const { return dir_->filePath(QString::fromUtf8(name)); }
    QStringList Expand(const QStringList &arguments) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray key_ = QByteArrayLiteral("k\x00\xFF\n\xE0 ");
    QByteArray text_;
};

void CipherToolTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QRandomGenerator random(7);
    text_ = RandomBytes(random, 1000) + QByteArray::fromStdString(Cp1251("Привет, мир!\r\nHello\n"));
    WriteFile(Path("key"), key_);
    WriteFile(Path("empty-key"), {});
    WriteFile(Path("in.txt"), text_);
    WriteFile(Path("old.txt"), kOldOutput);
    QVERIFY(QDir().mkdir(Path("folder")));
    WriteFile(Path("huge-key"), "k");
    QVERIFY(QFile::resize(Path("huge-key"), kKeyLimit + 1)); // sparse: no disk needed
}

QStringList CipherToolTest::Expand(const QStringList &arguments) const
{
    QStringList expanded;
    for (QString argument : arguments)
        expanded << argument.replace(QLatin1String("%dir"), dir_->path());
    return expanded;
}

void CipherToolTest::roundTripThroughFiles()
{
    // Larger than the tool's pieces, so the key position has to carry across them.
    QRandomGenerator random(42);
    const QByteArray text = RandomBytes(random, 9 * 1024 * 1024 + 17);
    WriteFile(Path("big.txt"), text);

    const Outcome encrypted = RunTool({QStringLiteral("--key-file"), Path("key"), Path("big.txt"), Path("old.txt")});
    QCOMPARE(encrypted.exitCode, 0);
    QCOMPARE(encrypted.standardError, QByteArray());
    const QByteArray cipherText = ReadFile(Path("old.txt"));
    QVERIFY(cipherText == Transform(text, key_, false));

    const Outcome decrypted = RunTool(
        {QStringLiteral("--decrypt"), QStringLiteral("--key-file"), Path("key"), Path("old.txt"), Path("back.txt")});
    QCOMPARE(decrypted.exitCode, 0);
    QVERIFY(ReadFile(Path("back.txt")) == text);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 7);
}

void CipherToolTest::pipesWhenNoFilesAreNamed()
{
    const Outcome outcome = RunTool({QStringLiteral("--decrypt"), QStringLiteral("--key-file=") + Path("key")}, text_);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.standardOutput, Transform(text_, key_, true));

    const Outcome dashes = RunTool({QStringLiteral("--key-file"), Path("key"), QStringLiteral("-"), QStringLiteral("-")},
                                   text_);
    QCOMPARE(dashes.standardOutput, Transform(text_, key_, false));
}

void CipherToolTest::keyFileIsTakenByteForByte()
{
    const QByteArray key = QByteArrayLiteral("  \r\n\x00key\n\n");
    WriteFile(Path("spaced-key"), key);
    const Outcome outcome = RunTool({QStringLiteral("--key-file"), Path("spaced-key")}, text_);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.standardOutput, Transform(text_, key, false));
    QVERIFY(outcome.standardOutput != Transform(text_, QByteArrayLiteral("key"), false));
}

void CipherToolTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<int>("expectedExitCode");
    QTest::addColumn<QString>("expectedMessage");

    const QString keyFile = QStringLiteral("--key-file");
    const QString key = QStringLiteral("%dir/key");
    const QString in = QStringLiteral("%dir/in.txt");
    const QString old = QStringLiteral("%dir/old.txt");

    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 0 << 2
                                    << QStringLiteral("unknown option --frobnicate");
    QTest::newRow("key file without a name") << QStringList{keyFile} << 0 << 2
                                             << QStringLiteral("--key-file needs a file name");
    QTest::newRow("three file names") << QStringList{keyFile, key, in, old, old} << 0 << 2
                                      << QStringLiteral("too many file names");
    QTest::newRow("no key and no terminal") << QStringList{in, old} << 0 << 2 << QStringLiteral("no key");
    QTest::newRow("empty key") << QStringList{keyFile, QStringLiteral("%dir/empty-key"), in, old} << 0 << 2
                               << QStringLiteral("the key is empty");
    QTest::newRow("missing key file") << QStringList{keyFile, QStringLiteral("%dir/nokey"), in, old} << 0 << 1
                                      << QStringLiteral("cannot open key file '%dir/nokey': No such file");
    QTest::newRow("missing input") << QStringList{keyFile, key, QStringLiteral("%dir/nothing"), old} << 0 << 1
                                   << QStringLiteral("cannot open '%dir/nothing': No such file");
    QTest::newRow("input is a folder") << QStringList{keyFile, key, QStringLiteral("%dir/folder"), old} << 0 << 1
                                       << QStringLiteral("cannot read '%dir/folder': Is a directory");
    QTest::newRow("key file past 64 MiB") << QStringList{keyFile, QStringLiteral("%dir/huge-key"), in, old} << 0 << 2
                                          << QStringLiteral("the key file '%dir/huge-key' is larger than 64 MiB");
    QTest::newRow("endless key file") << QStringList{keyFile, QStringLiteral("/dev/zero"), in, old} << 0 << 2
                                      << QStringLiteral("the key file '/dev/zero' is larger than 64 MiB");
    QTest::newRow("key file is a folder") << QStringList{keyFile, QStringLiteral("%dir/folder"), in, old} << 0 << 1
                                          << QStringLiteral("cannot read key file '%dir/folder': Is a directory");
    QTest::newRow("descriptor not open") << QStringList{keyFile, key, in, QStringLiteral("/dev/fd/9")} << 0 << 1
                                         << QStringLiteral("cannot create '/dev/fd/9': Bad file descriptor");
    QTest::newRow("full device") << QStringList{keyFile, key, in, QStringLiteral("/dev/full")} << 0 << 1
                                 << QStringLiteral("cannot write '/dev/full': No space left on device");
    QTest::newRow("output in a missing folder")
        << QStringList{keyFile, key, in, QStringLiteral("%dir/none/out.txt")} << 0 << 1
        << QStringLiteral("cannot create '%dir/none/out.txt': No such file");
    QTest::newRow("output file too large") << QStringList{keyFile, key, in, old} << 100 << 1
                                           << QStringLiteral("cannot write '%dir/old.txt': File too large");
}

void CipherToolTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, fileSizeLimit);
    QFETCH(int, expectedExitCode);
    QFETCH(QString, expectedMessage);

    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    const Outcome outcome = RunTool(Expand(arguments), text_, static_cast<rlim_t>(fileSizeLimit));

    QCOMPARE(outcome.exitCode, expectedExitCode);
    const QString message = QString::fromLocal8Bit(outcome.standardError);
    QVERIFY2(message.startsWith(QLatin1String("tarvil-cipher: ")), qPrintable(message));
    QVERIFY2(message.contains(Expand({expectedMessage}).constFirst()), qPrintable(message));
    QCOMPARE(message.count(QLatin1Char('\n')), 1);
    QCOMPARE(outcome.standardOutput, QByteArray());
    QCOMPARE(ReadFile(Path("old.txt")), kOldOutput);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void CipherToolTest::acceptedKeyFiles_data()
{
    QTest::addColumn<bool>("throughAFifo");
    QTest::addColumn<qsizetype>("keySize");

    // `--key-file <(pass show mail)` is how careful users pass a secret.
    QTest::newRow("a FIFO") << true << qsizetype{6};
    QTest::newRow("exactly 64 MiB") << false << kKeyLimit;
}

void CipherToolTest::acceptedKeyFiles()
{
    QFETCH(bool, throughAFifo);
    QFETCH(qsizetype, keySize);

    QRandomGenerator random(3);
    const QByteArray key = RandomBytes(random, keySize);
    const QString keyPath = Path("key-source");
    std::thread writer;
    if (throughAFifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(keyPath).constData(), 0600), 0);
        writer = std::thread([&] { WriteFile(keyPath, key); });
    } else {
        WriteFile(keyPath, key);
    }
    const Outcome outcome = RunTool({QStringLiteral("--key-file"), keyPath}, text_);
    if (writer.joinable())
        writer.join();
    QCOMPARE(outcome.standardError, QByteArray());
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.standardOutput == Transform(text_, key, false));
}

void CipherToolTest::inheritedDescriptors_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("onDescriptor5");

    QTest::newRow("-") << QStringLiteral("-") << false;
    QTest::newRow("/dev/stdout") << QStringLiteral("/dev/stdout") << false;
    QTest::newRow("/dev/fd/5") << QStringLiteral("/dev/fd/5") << true;
    QTest::newRow("/proc/self/fd/5") << QStringLiteral("/proc/self/fd/5") << true;
}

// `tool ... /dev/stdout >> log` appends to log, as the shell was asked to.
void CipherToolTest::inheritedDescriptors()
{
    QFETCH(QString, output);
    QFETCH(bool, onDescriptor5);

    const QByteArray log = QByteArrayLiteral("an earlier line\n");
    WriteFile(Path("log.txt"), log);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), Path("in.txt"), output};
    setup.standardError = Path("folder/stderr");
    const int appended = ::open(QFile::encodeName(Path("log.txt")).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    QVERIFY(appended >= 0);
    if (onDescriptor5) {
        setup.extraDescriptor = appended;
    } else {
        setup.standardOutput = Path("log.txt");
        setup.appendOutput = true;
    }
    const ChildEnd end = RunChild(setup);
    ::close(appended);

    QCOMPARE(ReadFile(Path("folder/stderr")), QByteArray());
    QCOMPARE(end, Exited(0));
    QVERIFY(ReadFile(Path("log.txt")) == log + Transform(text_, key_, false));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// `tool in.txt >> in.txt` would read its own output back without end.
void CipherToolTest::inputAppendedToItselfIsRefused()
{
    QRandomGenerator random(5);
    const QByteArray text = RandomBytes(random, 3 * kToolPiece);
    WriteFile(Path("in.txt"), text);
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), Path("in.txt")};
    setup.standardOutput = Path("in.txt");
    setup.appendOutput = true;
    setup.standardError = Path("folder/stderr");

    QCOMPARE(RunChild(setup), Exited(1));
    QCOMPARE(ReadFile(Path("folder/stderr")),
             QByteArray("tarvil-cipher: cannot write standard output: it is the input file, "
                        "written ahead of where it is read\n"));
    QVERIFY(ReadFile(Path("in.txt")) == text);
}

// `tool ... | head -c 10`: like cat, the tool ends by SIGPIPE, saying nothing.
void CipherToolTest::goneReaderEndsQuietly()
{
    int pipeEnds[2];
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), Path("in.txt")};
    setup.outputDescriptor = pipeEnds[1];
    setup.standardError = Path("folder/stderr");
    const ChildEnd end = RunChild(setup);
    ::close(pipeEnds[1]);

    QCOMPARE(end, KilledBy(SIGPIPE));
    QCOMPARE(ReadFile(Path("folder/stderr")), QByteArray());
}

void CipherToolTest::promptGivesTheEchoBack_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("Ctrl+C, SIGINT") << SIGINT;
    QTest::newRow("Ctrl+\\, SIGQUIT") << SIGQUIT;
    QTest::newRow("terminal closed, SIGHUP") << SIGHUP;
    QTest::newRow("kill, SIGTERM") << SIGTERM;
}

// A signal at the key prompt ends the tool as it would any program, and the
// terminal has its echo again.
void CipherToolTest::promptGivesTheEchoBack()
{
    QFETCH(int, signal);

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    QVERIFY(::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const auto echoes = [terminal] {
        struct termios settings {};
        return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    };
    QVERIFY(echoes());

    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), Path("in.txt"), Path("out.txt")};
    setup.terminal = QString::fromLocal8Bit(::ptsname(terminal));
    Child tool;
    QVERIFY(tool.Start(setup));
    QByteArray shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown += ReadAvailable(terminal)).contains("Key: ") && !echoes(), 60000);
    QCOMPARE(::kill(tool.Pid(), signal), 0);
    QCOMPARE(tool.Wait(), KilledBy(signal));
    QVERIFY(echoes());
    QVERIFY(!QFile::exists(Path("out.txt")));
    ::close(terminal);
}

void CipherToolTest::help()
{
    const Outcome outcome = RunTool({QStringLiteral("--help")});
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.standardOutput.startsWith("Usage: tarvil-cipher [--decrypt] --key-file FILE [INPUT [OUTPUT]]"));
    QVERIFY(outcome.standardOutput.contains("never taken from the command line"));
}

QTEST_GUILESS_MAIN(CipherToolTest)
#include "cipher_tool_test.moc"
