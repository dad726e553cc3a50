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
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QByteArray kOldOutput = QByteArrayLiteral("the old output, kept on failure");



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

struct Outcome {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs the tool without a controlling terminal, optionally with a file size limit.
Outcome RunTool(const QStringList &arguments, const QByteArray &standardInput = {}, rlim_t fileSizeLimit = 0)
{
    QProcess process;
    process.setChildProcessModifier([fileSizeLimit] {
        ::setsid();
        if (fileSizeLimit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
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
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 6);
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

void CipherToolTest::help()
{
    const Outcome outcome = RunTool({QStringLiteral("--help")});
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.standardOutput.startsWith("Usage: tarvil-cipher [--decrypt] --key-file FILE [INPUT [OUTPUT]]"));
    QVERIFY(outcome.standardOutput.contains("never taken from the command line"));
}

QTEST_GUILESS_MAIN(CipherToolTest)
#include "cipher_tool_test.moc"
