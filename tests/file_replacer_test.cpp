#include "file_replacer.h"
#include "unique_fd.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// Sets an environment variable for the time of a test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), was_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, was_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray was_;
};

// Gives a kernel setting under /proc/sys a value for the time of a test,
// where it may be written (as root).
class ScopedSysctl {
public:
    ScopedSysctl(const QString &path, const QByteArray &value)
        : path_(path), was_(ReadFile(path))
    {
        isSet_ = was_ == value || Write(value);
    }
    ~ScopedSysctl()
    {
        if (isSet_)
            Write(was_);
    }
    ScopedSysctl(const ScopedSysctl &) = delete;
    ScopedSysctl &operator=(const ScopedSysctl &) = delete;

    bool IsSet() const { return isSet_; }

private:
    bool Write(const QByteArray &value) const
    {
        QFile file(path_);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }

    QString path_;
    QByteArray was_;
    bool isSet_ = false;
};

// chattr +a or -a on a folder; false where the file system or our rights
// allow no such flag.
bool SetAppendOnly(const QString &folder, bool on)
{
    const tarvil::UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd.IsOpen() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

} // namespace

class FileReplacerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void createsANewFile();
    void replacesAnExistingFileAndKeepsItsMode();
    void followsASymbolicLink();
    void methods_data();
    void methods();
    void attributeWeMayNotSetIsKeptInPlace();
    void refusals_data();
    void refusals();
    void failedWriteKeepsTheOldFile();
    void failedOverwriteInPlacePutsTheOldFileBack();
    void fullDeviceFailsTheWrite();
    void fifoWithoutReaderDoesNotBlock();
    void folderWithoutWriteRight();
    void fileMountedOverIsWrittenInPlace();
    void writesWithoutProc();
    void othersFilesInASharedFolder_data();
    void othersFilesInASharedFolder();
    void fileMadeMeanwhileIsNotReplaced();
    void appendOnlyFolder_data();
    void appendOnlyFolder();
    void copiesLeftByAKilledWriterAreNamed_data();
    void copiesLeftByAKilledWriterAreNamed();
    void longestNames_data();
    void longestNames();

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

void FileReplacerTest::methods_data()
{
    using Method = tarvil::FileReplacer::Method;
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Method>("expected");

    QTest::newRow("new file") << QStringLiteral("none") << Method::kReplace;
    QTest::newRow("file of one name") << QStringLiteral("file") << Method::kReplace;
    QTest::newRow("second hard link") << QStringLiteral("linked") << Method::kInPlace;
    QTest::newRow("an open file under /proc/self/fd") << QStringLiteral("descriptor") << Method::kInPlace;
    QTest::newRow("a device") << QStringLiteral("/dev/null") << Method::kStream;
    QTest::newRow("a FIFO with a reader") << QStringLiteral("fifo") << Method::kStream;
}

// Each way of writing puts exactly the new bytes where the name leads.
void FileReplacerTest::methods()
{
    QFETCH(QString, setup);
    QFETCH(tarvil::FileReplacer::Method, expected);

    QString path = Path("out.txt");
    tarvil::UniqueFd held;
    if (setup != QLatin1String("none"))
        WriteFile(path, "old old old");
    if (setup == QLatin1String("linked"))
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path("second.txt")).constData()), 0);
    if (setup == QLatin1String("descriptor")) {
        held.Reset(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
        path = QStringLiteral("/proc/self/fd/%1").arg(held.Get());
    }
    if (setup == QLatin1String("/dev/null"))
        path = setup;
    if (setup == QLatin1String("fifo")) {
        path = Path("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        held.Reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }

    tarvil::FileReplacer replacer(QFile::encodeName(path).toStdString());
    QCOMPARE(replacer.Open(), 0);
    QCOMPARE(replacer.GetMethod(), expected);
    QCOMPARE(replacer.Write("new", 3), 0);
    QCOMPARE(replacer.Commit(), 0);
    if (setup == QLatin1String("fifo")) {
        char got[4] = {};
        QCOMPARE(::read(held.Get(), got, sizeof got), ssize_t{3});
        QCOMPARE(QByteArray(got, 3), QByteArray("new"));
    } else if (setup != QLatin1String("/dev/null")) {
        QCOMPARE(ReadFile(Path("out.txt")), QByteArray("new"));
    }
    if (setup == QLatin1String("linked"))
        QCOMPARE(ReadFile(Path("second.txt")), QByteArray("new"));
    const QStringList entries = FolderEntries(dir_->path());
    QCOMPARE(entries.filter(QLatin1String(".tmp")), QStringList());
    QCOMPARE(entries.filter(QLatin1String(".bak")), QStringList());
}

// A file capability (security.capability) may only be set by root: a user who
// may write such a file of their own cannot give it to a new file, so the
// replacer turns to writing in place once the new text is complete.
void FileReplacerTest::attributeWeMayNotSetIsKeptInPlace()
{
    if (::getuid() != 0)
        QSKIP("setting a file capability needs root");
    const QString path = Path("tool");
    WriteWithMode(path, "old old old", 0755);
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    // Revision 2, permitted: CAP_NET_BIND_SERVICE.
    const quint32 capability[5] = {0x02000000, 1u << 10, 0, 0, 0};
    QCOMPARE(::setxattr(QFile::encodeName(path).constData(), "security.capability", capability, sizeof capability, 0), 0);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    const std::string target = QFile::encodeName(path).toStdString();
    const int result = AsUnprivilegedUser([&] {
        tarvil::FileReplacer replacer(target);
        if (replacer.Open() != 0 || replacer.GetMethod() != tarvil::FileReplacer::Method::kReplace)
            return 1;
        if (replacer.Write("new", 3) != 0 || replacer.Commit() != 0)
            return 2;
        return replacer.GetMethod() == tarvil::FileReplacer::Method::kInPlace ? 0 : 3;
    });
    QCOMPARE(result, 0);

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t{kNobody});
    QCOMPARE(ReadFile(path), QByteArray("new"));
    QCOMPARE(FolderEntries(dir_->path()), QStringList{QStringLiteral("tool")});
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

// The new text is complete before the limit comes; the overwrite in place
// then stops at the limit, and the copy of the old file goes back.
void FileReplacerTest::failedOverwriteInPlacePutsTheOldFileBack()
{
    const QByteArray old(4096, 'o');
    WriteFile(Path("first.txt"), old);
    QCOMPARE(::link(QFile::encodeName(Path("first.txt")).constData(),
                    QFile::encodeName(Path("second.txt")).constData()),
             0);
    const QByteArray text(64 * 1024, 'n');

    tarvil::FileReplacer replacer(QFile::encodeName(Path("first.txt")).toStdString());
    QCOMPARE(replacer.Open(), 0);
    QCOMPARE(replacer.GetMethod(), tarvil::FileReplacer::Method::kInPlace);
    QCOMPARE(replacer.Write(text.constData(), static_cast<std::size_t>(text.size())), 0);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int error = replacer.Commit(); // SIGXFSZ is ignored while a replacer lives
    ::setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(error, EFBIG);
    QCOMPARE(replacer.KeptBackup(), std::string());
    QVERIFY(ReadFile(Path("first.txt")) == old);
    QVERIFY(ReadFile(Path("second.txt")) == old);
    QCOMPARE(FolderEntries(dir_->path()), (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.txt")}));
}

void FileReplacerTest::fullDeviceFailsTheWrite()
{
    tarvil::FileReplacer replacer("/dev/full");
    QCOMPARE(replacer.Open(), 0);
    QCOMPARE(replacer.GetMethod(), tarvil::FileReplacer::Method::kStream);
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

// A file bind-mounted over another cannot be renamed over ("Device or
// resource busy"): it is written in place, through the mount.
void FileReplacerTest::fileMountedOverIsWrittenInPlace()
{
    if (::getuid() != 0)
        QSKIP("a bind mount needs root; CI runs as root");
    WriteWithMode(Path("mounted.txt"), "old text", 0644);
    WriteWithMode(Path("target.txt"), "hidden", 0644);
    const QByteArray target = QFile::encodeName(Path("target.txt"));
    if (::mount(QFile::encodeName(Path("mounted.txt")).constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP("no bind mounts here");
    auto unmount = qScopeGuard([&] { ::umount2(target.constData(), MNT_DETACH); });

    QCOMPARE(Replace(Path("target.txt"), "new"), 0);
    QCOMPARE(ReadFile(Path("target.txt")), QByteArray("new"));
    unmount.dismiss();
    QCOMPARE(::umount2(target.constData(), MNT_DETACH), 0);
    QCOMPARE(ReadFile(Path("mounted.txt")), QByteArray("new"));
    QCOMPARE(ReadFile(Path("target.txt")), QByteArray("hidden"));
    QCOMPARE(FolderEntries(dir_->path()), (QStringList{QStringLiteral("mounted.txt"), QStringLiteral("target.txt")}));
}

// In a chroot or a sandbox without /proc, files are still written, new and
// replaced, and nothing is left beside them. The test unmounts /proc in a
// mount namespace of a child of its own.
void FileReplacerTest::writesWithoutProc()
{
    if (::getuid() != 0)
        QSKIP("a mount namespace needs root; CI runs as root");
    WriteWithMode(Path("old.txt"), "old", 0644);
    const QString fresh = Path("new.txt");
    const QString old = Path("old.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(254);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(253);
        const int first = Replace(fresh, "new");
        ::_exit(first != 0 ? first : Replace(old, "replaced"));
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 254)
        QSKIP("/proc cannot be unmounted here");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(ReadFile(fresh), QByteArray("new"));
    QCOMPARE(ReadFile(old), QByteArray("replaced"));
    QCOMPARE(FolderEntries(dir_->path()), (QStringList{QStringLiteral("new.txt"), QStringLiteral("old.txt")}));
}

void FileReplacerTest::othersFilesInASharedFolder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<mode_t>("planted");

    QTest::newRow("link to someone's file") << QStringLiteral("protected_symlinks") << mode_t{S_IFLNK | 0777};
    QTest::newRow("file open to all") << QStringLiteral("protected_regular") << mode_t{S_IFREG | 0666};
    QTest::newRow("FIFO open to all") << QStringLiteral("protected_fifos") << mode_t{S_IFIFO | 0666};
}

// What another user planted in a sticky folder open to all, as /tmp is: a
// link to someone's file, a file or a FIFO that the planter can read. With
// the kernel's protection on, the shell may not follow the link nor open the
// file to write, and neither may the writer.
void FileReplacerTest::othersFilesInASharedFolder()
{
    QFETCH(QString, setting);
    QFETCH(mode_t, planted);

    if (::getuid() != 0)
        QSKIP("planting a file as another user needs root; CI runs as root");
    const ScopedSysctl protection(QStringLiteral("/proc/sys/fs/") + setting, "1\n");
    if (!protection.IsSet())
        QSKIP("the protection is off here and cannot be turned on");
    WriteWithMode(Path("victim.txt"), "the victim's text", 0644);
    QVERIFY(QDir().mkdir(Path("shared")));
    QCOMPARE(::chmod(QFile::encodeName(Path("shared")).constData(), 01777), 0);
    const QByteArray plantedPath = QFile::encodeName(Path("shared/out.txt"));
    if (S_ISLNK(planted))
        QCOMPARE(::symlink(QFile::encodeName(Path("victim.txt")).constData(), plantedPath.constData()), 0);
    else if (S_ISFIFO(planted))
        QCOMPARE(::mkfifo(plantedPath.constData(), 0666), 0);
    else
        WriteWithMode(Path("shared/out.txt"), "planted", 0666);
    if (S_ISFIFO(planted))
        QCOMPARE(::chmod(plantedPath.constData(), 0666), 0);
    QCOMPARE(::lchown(plantedPath.constData(), kNobody, kNobody), 0);

    QCOMPARE(Replace(Path("shared/out.txt"), "overwritten"), EACCES);
    QCOMPARE(ReadFile(Path("victim.txt")), QByteArray("the victim's text"));
    if (S_ISREG(planted))
        QCOMPARE(ReadFile(Path("shared/out.txt")), QByteArray("planted"));
    QCOMPARE(QDir(Path("shared")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("out.txt")});
}

// Another program makes the file while the new text is being written: its
// file stays, and the writer says so rather than replacing it.
void FileReplacerTest::fileMadeMeanwhileIsNotReplaced()
{
    tarvil::FileReplacer replacer(QFile::encodeName(Path("new.txt")).toStdString());
    QCOMPARE(replacer.Open(), 0);
    WriteFile(Path("new.txt"), "theirs");
    QCOMPARE(replacer.Write("ours", 4), 0);
    QCOMPARE(replacer.Commit(), tarvil::kTargetChanged);
    QCOMPARE(ReadFile(Path("new.txt")), QByteArray("theirs"));
    QCOMPARE(FolderEntries(dir_->path()), QStringList{QStringLiteral("new.txt")});
}

void FileReplacerTest::appendOnlyFolder_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("secondLink");

    QTest::newRow("new file") << false << false;
    QTest::newRow("replaced file") << true << false;
    QTest::newRow("second hard link") << true << true;
}

// In a folder where names can be added but never removed (chattr +a), no
// temporary may ever get a name: nothing could take it away again.
void FileReplacerTest::appendOnlyFolder()
{
    QFETCH(bool, exists);
    QFETCH(bool, secondLink);

    const QString folder = Path("log");
    QVERIFY(QDir().mkdir(folder));
    const QString target = folder + QStringLiteral("/text.txt");
    if (exists)
        WriteWithMode(target, "old", 0644);
    if (secondLink)
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other")).constData()), 0);
    QVERIFY(QDir().mkdir(Path("tmp")));
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(Path("tmp")));
    if (!SetAppendOnly(folder, true))
        QSKIP("folders cannot be made append-only here (it needs root and ext4, XFS or Btrfs)");
    const auto writable = qScopeGuard([&] { SetAppendOnly(folder, false); });

    QCOMPARE(Replace(target, "new"), 0);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    QCOMPARE(FolderEntries(folder), QStringList{QStringLiteral("text.txt")});
    QCOMPARE(FolderEntries(Path("tmp")), QStringList{});
}

void FileReplacerTest::copiesLeftByAKilledWriterAreNamed_data()
{
    QTest::addColumn<bool>("secondLink");

    QTest::newRow("written in place") << true;
    QTest::newRow("renamed over") << false;
}

// A writer killed while it wrote in place leaves the copy of the old file
// beside it; the next writer names it, and leaves it be, as it may be all
// that is left of the old text. Names that only look alike are not it.
void FileReplacerTest::copiesLeftByAKilledWriterAreNamed()
{
    QFETCH(bool, secondLink);

    WriteWithMode(Path("text.txt"), "half new, half old", 0644);
    if (secondLink)
        QCOMPARE(::link(QFile::encodeName(Path("text.txt")).constData(), QFile::encodeName(Path("other")).constData()),
                 0);
    const QStringList planted{QStringLiteral(".text.txt.0a1b2c3d.bak"), QStringLiteral(".text.txt.bak"),
                              QStringLiteral(".text.txt.0A1B2C3D.bak"), QStringLiteral(".text.tx.0a1b2c3d.bak")};
    for (const QString &name : planted)
        WriteWithMode(Path(name), "old text", 0600);
    // Copies that went to the temporary folder carry the file's device and
    // inode; one of another file of the same name is not this file's.
    QVERIFY(QDir().mkdir(Path("tmp")));
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(Path("tmp")));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(Path("text.txt")).constData(), &info), 0);
    const auto farName = [&](ino_t inode) {
        return QStringLiteral("tmp/.text.txt.0a1b2c3d.%1-%2.bak").arg(info.st_dev, 0, 16).arg(inode, 0, 16);
    };
    WriteWithMode(Path(farName(info.st_ino)), "old text", 0600);
    WriteWithMode(Path(farName(info.st_ino + 1)), "another file's text", 0600);

    tarvil::FileReplacer replacer(QFile::encodeName(Path("text.txt")).toStdString());
    QCOMPARE(replacer.Open(), 0);
    QCOMPARE(replacer.Write("new", 3), 0);
    QCOMPARE(replacer.Commit(), 0);
    QCOMPARE(replacer.LeftBackups(),
             (std::vector<std::string>{QFile::encodeName(Path(".text.txt.0a1b2c3d.bak")).toStdString(),
                                       QFile::encodeName(Path(farName(info.st_ino))).toStdString()}));
    QCOMPARE(ReadFile(Path("text.txt")), QByteArray("new"));
    QCOMPARE(ReadFile(Path(".text.txt.0a1b2c3d.bak")), QByteArray("old text"));
}

void FileReplacerTest::longestNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("secondLink"); // written in place, through a copy of the old file

    const QString latin(255, u'n');
    const QString cyrillic = QString(127, u'ж') + u'x'; // 255 bytes, two a letter
    QTest::newRow("new file, 255 bytes") << latin << false << false;
    QTest::newRow("replaced file, 255 bytes") << latin << true << false;
    QTest::newRow("replaced file, Cyrillic") << cyrillic << true << false;
    QTest::newRow("second hard link, 255 bytes") << latin << true << true;
}

// The temporaries beside a file with the longest name the folder takes fit
// too: their names take what room is left of it.
void FileReplacerTest::longestNames()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, secondLink);

    const QString target = Path(name);
    if (exists)
        WriteWithMode(target, "old", 0644);
    if (secondLink)
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(Path("other")).constData()), 0);
    QCOMPARE(Replace(target, "new"), 0);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    QStringList expected{name};
    if (secondLink)
        expected << QStringLiteral("other");
    expected.sort();
    QCOMPARE(FolderEntries(dir_->path()), expected);
}

QTEST_GUILESS_MAIN(FileReplacerTest)
#include "file_replacer_test.moc"
