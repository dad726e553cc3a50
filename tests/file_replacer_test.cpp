#include "file_replacer.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

void WriteWithMode(const QString &path, const QByteArray &bytes, int mode)
{
    WriteFile(path, bytes);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

int Replace(const QString &path, const QByteArray &bytes)
{
    tarvil::FileReplacer replacer(QFile::encodeName(path).toStdString());
    if (const int error = replacer.Open())
        return error;
    if (const int error = replacer.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return error;
    return replacer.Commit();
}

mode_t ModeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs `step` in a child process as an unprivileged user, since root ignores
// file rights; returns what `step` returned.
template<typename Step>
int AsUnprivilegedUser(Step step)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        ::_exit(step());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class FileReplacerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void createsANewFile();
    void replacesAnExistingFileAndKeepsItsMode();
    void followsASymbolicLink();
    void writesAHardLinkedFileInPlace();
    void refusals_data();
    void refusals();
    void failedWriteKeepsTheOldFile();
    void fullDeviceFailsTheWrite();
    void fifoWithoutReaderDoesNotBlock();
    void folderWithoutWriteRight();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString Path(const QString &name) const { return dir_->filePath(name); }
    QString Path(const char *name) const { return Path(QString::fromUtf8(name)); }
};

void FileReplacerTest::init()
{
    ::umask(022);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0777), 0);
}

void FileReplacerTest::createsANewFile()
{
    const QByteArray bytes("x\r\n\0\xFF", 5);
    QCOMPARE(Replace(Path("new.txt"), bytes), 0);
    QCOMPARE(ReadFile(Path("new.txt")), bytes);
    QCOMPARE(ModeOf(Path("new.txt")) & 07777, mode_t{0644});
    QCOMPARE(FolderEntries(dir_->path()), QStringList{QStringLiteral("new.txt")});
}

void FileReplacerTest::replacesAnExistingFileAndKeepsItsMode()
{
    WriteWithMode(Path("old.txt"), "a much longer old content", 0640);
    QCOMPARE(Replace(Path("old.txt"), "new"), 0);
    QCOMPARE(ReadFile(Path("old.txt")), QByteArray("new"));
    QCOMPARE(ModeOf(Path("old.txt")) & 07777, mode_t{0640});
    QCOMPARE(FolderEntries(dir_->path()), QStringList{QStringLiteral("old.txt")});
}

void FileReplacerTest::followsASymbolicLink()
{
    QVERIFY(QDir().mkdir(Path("real")));
    WriteFile(Path("real/target.txt"), "old");
    QVERIFY(QFile::link(Path("real/target.txt"), Path("link.txt")));

    QCOMPARE(Replace(Path("link.txt"), "new"), 0);
    QVERIFY(S_ISLNK(ModeOf(Path("link.txt"))));
    QCOMPARE(ReadFile(Path("real/target.txt")), QByteArray("new"));
    QCOMPARE(FolderEntries(Path("real")), QStringList{QStringLiteral("target.txt")});
}

void FileReplacerTest::writesAHardLinkedFileInPlace()
{
    WriteFile(Path("first.txt"), "old old old");
    QCOMPARE(::link(QFile::encodeName(Path("first.txt")).constData(),
                    QFile::encodeName(Path("second.txt")).constData()),
             0);

    tarvil::FileReplacer replacer(QFile::encodeName(Path("first.txt")).toStdString());
    QCOMPARE(replacer.Open(), 0);
    QVERIFY(replacer.GetMethod() != tarvil::FileReplacer::Method::kReplace);
    QCOMPARE(replacer.Write("new", 3), 0);
    QCOMPARE(replacer.Commit(), 0);
    QCOMPARE(ReadFile(Path("second.txt")), QByteArray("new"));
}

void FileReplacerTest::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("existingMode"); // -1: no such file yet
    QTest::addColumn<int>("expectedError");

    QTest::newRow("missing folder") << QStringLiteral("missing/out.txt") << -1 << ENOENT;
    QTest::newRow("name of a folder") << QStringLiteral("folder") << -1 << EISDIR;
    QTest::newRow("read-only file, also for root") << QStringLiteral("readonly.txt") << 0444 << EACCES;
    QTest::newRow("no rights at all") << QStringLiteral("locked.txt") << 0000 << EACCES;
}

void FileReplacerTest::refusals()
{
    QFETCH(QString, name);
    QFETCH(int, existingMode);
    QFETCH(int, expectedError);

    QVERIFY(QDir().mkdir(Path("folder")));
    if (existingMode >= 0)
        WriteWithMode(Path(name), "old", existingMode);
    const QStringList before = FolderEntries(dir_->path());

    QCOMPARE(Replace(Path(name), "new"), expectedError);
    QCOMPARE(FolderEntries(dir_->path()), before);
    if (existingMode >= 0) {
        QCOMPARE(::chmod(QFile::encodeName(Path(name)).constData(), 0644), 0);
        QCOMPARE(ReadFile(Path(name)), QByteArray("old"));
    }
}

void FileReplacerTest::failedWriteKeepsTheOldFile()
{
    WriteFile(Path("old.txt"), "precious");
    const QByteArray big(64 * 1024, 'x');

    // A file size limit stands in for a full disk.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int error = Replace(Path("old.txt"), big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    QCOMPARE(error, EFBIG);
    QCOMPARE(ReadFile(Path("old.txt")), QByteArray("precious"));
    QCOMPARE(FolderEntries(dir_->path()), QStringList{QStringLiteral("old.txt")});
}

void FileReplacerTest::fullDeviceFailsTheWrite()
{
    tarvil::FileReplacer replacer("/dev/full");
    QCOMPARE(replacer.Open(), 0);
    QVERIFY(replacer.GetMethod() != tarvil::FileReplacer::Method::kReplace);
    QCOMPARE(replacer.Write("x", 1), ENOSPC);
}

void FileReplacerTest::fifoWithoutReaderDoesNotBlock()
{
    QCOMPARE(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0644), 0);
    QCOMPARE(Replace(Path("fifo"), "x"), ENXIO);
}

void FileReplacerTest::folderWithoutWriteRight()
{
    QVERIFY(QDir().mkdir(Path("shut")));
    WriteWithMode(Path("shut/writable.txt"), "old old", 0666);
    QCOMPARE(::chmod(QFile::encodeName(Path("shut")).constData(), 0555), 0);

    const QString newFile = Path("shut/new.txt");
    const QString writable = Path("shut/writable.txt");
    QCOMPARE(AsUnprivilegedUser([&] { return Replace(newFile, "new"); }), EACCES);
    // A writable file in such a folder can only be written in place.
    QCOMPARE(AsUnprivilegedUser([&] { return Replace(writable, "new"); }), 0);
    QCOMPARE(ReadFile(writable), QByteArray("new"));
    QCOMPARE(FolderEntries(Path("shut")), QStringList{QStringLiteral("writable.txt")});
}

QTEST_GUILESS_MAIN(FileReplacerTest)
#include "file_replacer_test.moc"
