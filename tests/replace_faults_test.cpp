// The tool's output file under every fault a user meets: each row a
// situation (owner, mode, links, folder rights, access list and attributes,
// free space, size limit, output = input, a failing flush, signal), run as
// root or as an unprivileged user, and checked for the exit status and
// message, the file's bytes, owner, mode, access list and attributes, and
// that nothing else is left in its folder or the temporary folder.

#include "child_process.h"
#include "test_files.h"
#include "transform.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/xattr.h>

namespace {

// The tool reads and writes in pieces of this size.
constexpr qsizetype kToolPiece = qsizetype{256} << 10;
constexpr qsizetype kOldSize = 100 * 1024;
constexpr qsizetype kInputSize = 2 * kToolPiece + 1000; // more than a piece, so it can be stopped between two

enum class Target { kFile, kSymlink, kDanglingSymlink, kNewFile };

struct Situation {
    bool asNobody = false;
    Target target = Target::kFile;
    mode_t mode = 0644;
    uid_t owner = 0;
    gid_t group = 0;
    bool secondLink = false;
    mode_t folderMode = 0777;
    const char *aclEntries = nullptr; // added to the old file's access list, e.g. "u:65534:rw-"
    bool attributes = false; // a user.* attribute, and a trusted.* one when run by root
    bool outputIsInput = false;
    qsizetype textSize = kInputSize; // the new text's, unless output = input
    bool fullDisk = false;
    rlim_t fileSizeLimit = 0;
    bool fsyncFails = false; // the output file's first fsync fails, as on a failing disk
};

struct Expectation {
    int exitCode = 0;
    QString message; // the end of the one line on standard error; "%out" is the output's name
    bool newText = true; // otherwise the old bytes, exactly
};

} // namespace

Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(Expectation)

namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray RandomBytes(quint32 seed, qsizetype size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray Encrypted(const QByteArray &text, const QByteArray &key)
{
    return QByteArray::fromStdString(tarvil::TransformText(text.toStdString(), key.toStdString(), false));
}

// What the tool said on standard error. An emulator that runs the tool for
// another processor adds a line of its own when a signal ends it.
QByteArray ToolMessages(const QString &path)
{
    QByteArray text = ReadFile(path);
    if (text.startsWith("qemu: uncaught target signal"))
        text.remove(0, text.indexOf('\n') + 1);
    return text;
}

QByteArray AccessList(const QString &path)
{
    acl_t acl = ::acl_get_file(Native(path).constData(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return "<none>";
    char *text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    QByteArray result(text);
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

bool AddAccessEntries(const QString &path, const QByteArray &entries)
{
    const QByteArray text = AccessList(path) + ',' + entries;
    acl_t acl = ::acl_from_text(text.constData());
    if (acl == nullptr)
        return false;
    const bool ok = ::acl_calc_mask(&acl) == 0 && ::acl_set_file(Native(path).constData(), ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);
    return ok;
}

QMap<QByteArray, QByteArray> Attributes(const QString &path)
{
    QMap<QByteArray, QByteArray> attributes;
    QByteArray names(4096, '\0');
    const ssize_t length = ::llistxattr(Native(path).constData(), names.data(), static_cast<std::size_t>(names.size()));
    for (const QByteArray &name : names.left(std::max<ssize_t>(length, 0)).split('\0')) {
        if (name.isEmpty() || name.startsWith("system.posix_acl"))
            continue;
        QByteArray value(4096, '\0');
        const ssize_t size = ::lgetxattr(Native(path).constData(), name.constData(), value.data(),
                                         static_cast<std::size_t>(value.size()));
        attributes.insert(name, value.left(std::max<ssize_t>(size, 0)));
    }
    return attributes;
}

// What a user sees of a file besides its bytes.
struct Looks {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    QByteArray accessList;
    QMap<QByteArray, QByteArray> attributes;
    bool operator==(const Looks &other) const = default;
};

Looks LooksOf(const QString &path)
{
    struct stat info {};
    ::stat(Native(path).constData(), &info);
    return {info.st_uid, info.st_gid, info.st_mode & 07777, AccessList(path), Attributes(path)};
}

char *toString(const Looks &looks)
{
    QByteArray text = "owner " + QByteArray::number(looks.owner) + ':' + QByteArray::number(looks.group) + " mode " +
                      QByteArray::number(looks.mode, 8) + " acl " + looks.accessList + " attributes";
    for (auto at = looks.attributes.cbegin(); at != looks.attributes.cend(); ++at)
        text += ' ' + at.key() + '=' + at.value();
    return qstrdup(text.constData());
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool SetMode(const QString &path, mode_t mode)
{
    return ::chmod(Native(path).constData(), mode) == 0;
}

// The first descriptor of `pid` open on a file without a name (an unnamed
// temporary) that holds at least `size` bytes; empty while there is none.
QString UnnamedFileOf(pid_t pid, qsizetype size)
{
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(descriptors).entryList(QDir::Files | QDir::System)) {
        const QString path = descriptors + QLatin1Char('/') + fd;
        struct stat info {};
        if (::stat(Native(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 0 &&
            info.st_size >= size)
            return path;
    }
    return {};
}

// The environment that preloads the library recording the tool's fsync and
// rename calls (see disk_calls.cpp); a tool built for another processor gets
// it through the emulator, which is no program of the tool's kind.
QStringList RecordingDiskCalls(const QString &log)
{
    const QString preload = QStringLiteral("LD_PRELOAD=" TARVIL_DISK_CALLS);
    const bool emulated = QStringLiteral(TARVIL_CIPHER_TOOL).endsWith(QLatin1String("-emulated"));
    return {emulated ? QStringLiteral("QEMU_SET_ENV=") + preload : preload,
            QStringLiteral("TARVIL_DISK_CALLS_LOG=") + log};
}

// A file as the recorded calls name it: DEVICE:INODE.
QByteArray Identity(const QString &path)
{
    struct stat info {};
    if (::stat(Native(path).constData(), &info) != 0)
        return "<missing>";
    return QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
           QByteArray::number(static_cast<qulonglong>(info.st_ino));
}

} // namespace

class ReplaceFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void situations_data();
    void situations();
    void interruptions_data();
    void interruptions();
    void temporaryIsPrivate_data();
    void temporaryIsPrivate();
    void newTextOnDiskBeforeItsName_data();
    void newTextOnDiskBeforeItsName();

private:
    QString Path(const QString &name) const { return dir_->filePath(name); }
    QString Path(const char *name) const { return Path(QString::fromUtf8(name)); }
    void Prepare(const Situation &situation);
    void MountFullDisk();
    ChildSetup ToolSetup(const QString &output, const Situation &situation) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString work_;   // the output's folder
    QString output_; // the name given to the tool
    QString file_;   // the file it names in the end
    QString input_;
    QByteArray key_ = QByteArrayLiteral("\xEA\xEB\xFE\xF7 key");
    QByteArray old_;
    QByteArray text_;
    bool mounted_ = false;
};

void ReplaceFaultsTest::initTestCase()
{
    ::signal(SIGPIPE, SIG_IGN); // a tool killed mid-input must not take the test along
    if (::getuid() != 0)
        QSKIP("owners, other users and mounts need root; CI runs as root");
}

void ReplaceFaultsTest::init()
{
    ::umask(022);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(SetMode(dir_->path(), 0755)); // the unprivileged user must reach the files
    for (const char *folder : {"work", "input", "tmp", "io"})
        QVERIFY(QDir(dir_->path()).mkdir(QString::fromUtf8(folder)));
    QVERIFY(SetMode(Path("tmp"), 01777));
    QVERIFY(SetMode(Path("io"), 0777));
    WriteFile(Path("input/key"), key_);
    work_ = Path("work");
    mounted_ = false;
}

void ReplaceFaultsTest::cleanup()
{
    if (mounted_)
        ::umount2(Native(work_).constData(), MNT_DETACH);
    mounted_ = false;
    if (dir_)
        SetMode(work_, 0777);
}

void ReplaceFaultsTest::MountFullDisk()
{
    if (::mount("tmpfs", Native(work_).constData(), "tmpfs", 0, "size=1m,mode=0777") != 0)
        QSKIP("a small tmpfs cannot be mounted here; the full disk is tried with /dev/full and a size limit");
    mounted_ = true;
}

// Makes the old file (or the link to it), the input, and the folder as the row says.
void ReplaceFaultsTest::Prepare(const Situation &situation)
{
    if (situation.fullDisk)
        MountFullDisk();
    old_ = RandomBytes(1, kOldSize);
    file_ = work_ + QStringLiteral("/out.txt");
    output_ = file_;
    if (situation.target == Target::kSymlink || situation.target == Target::kDanglingSymlink) {
        output_ = work_ + QStringLiteral("/link.txt");
        QVERIFY(QFile::link(QStringLiteral("out.txt"), output_));
    }
    if (situation.target == Target::kFile || situation.target == Target::kSymlink) {
        WriteFile(file_, old_);
        QCOMPARE(::chown(Native(file_).constData(), situation.owner, situation.group), 0);
        QVERIFY(SetMode(file_, situation.mode));
        if (situation.aclEntries != nullptr)
            QVERIFY(AddAccessEntries(file_, situation.aclEntries));
        if (situation.attributes) {
            QCOMPARE(::setxattr(Native(file_).constData(), "user.tag", "blue", 4, 0), 0);
            if (!situation.asNobody)
                QCOMPARE(::setxattr(Native(file_).constData(), "trusted.tag", "root's", 6, 0), 0);
        }
        if (situation.secondLink)
            QCOMPARE(::link(Native(file_).constData(), Native(work_ + QStringLiteral("/second.txt")).constData()), 0);
    }
    if (situation.fullDisk) {
        QFile filler(work_ + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    text_ = situation.outputIsInput ? old_ : RandomBytes(2, situation.textSize);
    input_ = situation.outputIsInput ? output_ : Path("input/in.txt");
    if (!situation.outputIsInput)
        WriteFile(input_, text_);
}

ChildSetup ReplaceFaultsTest::ToolSetup(const QString &output, const Situation &situation) const
{
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("input/key"), input_, output};
    setup.asNobody = situation.asNobody;
    setup.fileSizeLimit = situation.fileSizeLimit;
    setup.temporaryFolder = Path("tmp");
    setup.standardError = Path("io/stderr");
    if (situation.fsyncFails)
        setup.environment = RecordingDiskCalls(Path("io/calls"))
                            << QStringLiteral("TARVIL_FAILING_FSYNC=") + file_;
    return setup;
}

void ReplaceFaultsTest::situations_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<Expectation>("expected");

    const Expectation done;
    const Expectation refused{1, QStringLiteral("cannot create '%out': Permission denied"), false};
    const Expectation noSpace{1, QStringLiteral("cannot write '%out': No space left on device"), false};
    const Expectation tooLarge{1, QStringLiteral("cannot write '%out': File too large"), false};
    const Expectation ioError{1, QStringLiteral("cannot write '%out': Input/output error"), false};

    QTest::newRow("root: plain file") << Situation{} << done;
    QTest::newRow("root: output = input") << Situation{.outputIsInput = true} << done;
    QTest::newRow("root: another user's file, 0640")
        << Situation{.mode = 0640, .owner = kNobody, .group = kNobody} << done;
    QTest::newRow("root: set-user and set-group bits of another user")
        << Situation{.mode = 06755, .owner = kNobody, .group = kNobody} << done;
    QTest::newRow("root: access list and attributes")
        << Situation{.mode = 0640, .aclEntries = "u:65534:rw-,g:65534:r--", .attributes = true} << done;
    QTest::newRow("root: second hard link") << Situation{.secondLink = true} << done;
    QTest::newRow("root: second hard link, output = input")
        << Situation{.secondLink = true, .outputIsInput = true} << done;
    QTest::newRow("root: symbolic link") << Situation{.target = Target::kSymlink} << done;
    QTest::newRow("root: symbolic link, output = input")
        << Situation{.target = Target::kSymlink, .outputIsInput = true} << done;
    QTest::newRow("root: dangling symbolic link") << Situation{.target = Target::kDanglingSymlink} << done;
    QTest::newRow("root: new file") << Situation{.target = Target::kNewFile} << done;
    QTest::newRow("root: read-only file") << Situation{.mode = 0444} << refused;
    QTest::newRow("root: size limit") << Situation{.fileSizeLimit = kOldSize + 4096} << tooLarge;
    QTest::newRow("root: size limit, second hard link")
        << Situation{.secondLink = true, .fileSizeLimit = kOldSize + 4096} << tooLarge;
    QTest::newRow("root: size limit below the old file, output = input, second hard link")
        << Situation{.secondLink = true, .outputIsInput = true, .fileSizeLimit = kOldSize / 2} << tooLarge;
    QTest::newRow("root: full disk") << Situation{.fullDisk = true} << noSpace;
    QTest::newRow("root: full disk, output = input") << Situation{.outputIsInput = true, .fullDisk = true} << noSpace;
    QTest::newRow("root: full disk, second hard link") << Situation{.secondLink = true, .fullDisk = true} << noSpace;
    QTest::newRow("root: full disk, second hard link, output = input")
        << Situation{.secondLink = true, .outputIsInput = true, .fullDisk = true} << done;
    QTest::newRow("root: empty text, second hard link") << Situation{.secondLink = true, .textSize = 0} << done;
    // The flush fails once the new text is in place, the file cut to it: the
    // copy puts back all of the old file, past the new text's end too.
    QTest::newRow("root: fsync fails, shorter text, second hard link")
        << Situation{.secondLink = true, .textSize = kOldSize / 2, .fsyncFails = true} << ioError;
    QTest::newRow("root: fsync fails, longer text, second hard link")
        << Situation{.secondLink = true, .fsyncFails = true} << ioError;

    QTest::newRow("user: own file") << Situation{.asNobody = true, .owner = kNobody, .group = kNobody} << done;
    QTest::newRow("user: own file, set-user and set-group bits, attribute")
        << Situation{.asNobody = true, .mode = 06755, .owner = kNobody, .group = kNobody, .attributes = true} << done;
    QTest::newRow("user: own file in a folder shut to them")
        << Situation{.asNobody = true, .owner = kNobody, .group = kNobody, .folderMode = 0555} << done;
    QTest::newRow("user: root's writable file, output = input")
        << Situation{.asNobody = true, .mode = 0666, .outputIsInput = true} << done;
    QTest::newRow("user: root's file through its access list, attribute")
        << Situation{.asNobody = true, .mode = 0640, .aclEntries = "u:65534:rw-", .attributes = true} << done;
    QTest::newRow("user: root's writable file in a shut folder, output = input")
        << Situation{.asNobody = true, .mode = 0666, .folderMode = 0555, .outputIsInput = true} << done;
    QTest::newRow("user: root's writable file, second hard link")
        << Situation{.asNobody = true, .mode = 0666, .secondLink = true} << done;
    QTest::newRow("user: empty text, root's writable file in a shut folder")
        << Situation{.asNobody = true, .mode = 0666, .folderMode = 0555, .textSize = 0} << done;
    // The copy of the old file goes to the temporary folder then.
    QTest::newRow("user: fsync fails, shorter text, root's writable file in a shut folder")
        << Situation{.asNobody = true, .mode = 0666, .folderMode = 0555, .textSize = kOldSize / 2, .fsyncFails = true}
        << ioError;
    QTest::newRow("user: new file in a folder they may write but not list")
        << Situation{.asNobody = true, .target = Target::kNewFile, .folderMode = 0733} << done;
    QTest::newRow("user: own file in a folder they may write but not list")
        << Situation{.asNobody = true, .owner = kNobody, .group = kNobody, .folderMode = 0733} << done;
    QTest::newRow("user: root's file they may not write") << Situation{.asNobody = true} << refused;
    QTest::newRow("user: a file they may write but not read")
        << Situation{.asNobody = true, .mode = 0622} << refused;
    QTest::newRow("user: new file in a shut folder")
        << Situation{.asNobody = true, .target = Target::kNewFile, .folderMode = 0555} << refused;
}

void ReplaceFaultsTest::situations()
{
    QFETCH(Situation, situation);
    QFETCH(Expectation, expected);

    Prepare(situation);
    if (QTest::currentTestFailed())
        return;
    const bool existed = QFile::exists(file_);
    const Looks before = existed ? LooksOf(file_) : Looks{};
    QStringList entries = Entries(work_);
    if (!existed && expected.newText)
        entries = Entries(work_) << QStringLiteral("out.txt");
    entries.sort();
    QVERIFY(SetMode(work_, situation.folderMode));

    const ChildEnd end = RunChild(ToolSetup(output_, situation));
    QVERIFY(SetMode(work_, 0777));

    QCOMPARE(end, Exited(expected.exitCode));
    const QByteArray message = ReadFile(Path("io/stderr"));
    if (expected.message.isEmpty()) {
        QCOMPARE(message, QByteArray());
    } else {
        QVERIFY2(message.startsWith("tarvil-cipher: ") && message.count('\n') == 1, message.constData());
        QVERIFY2(message.trimmed().endsWith(expected.message.replace(QLatin1String("%out"), output_).toUtf8()),
                 message.constData());
    }
    if (existed || expected.newText)
        QVERIFY(ReadFile(file_) == (expected.newText ? Encrypted(text_, key_) : old_));
    else
        QVERIFY(!QFile::exists(file_));
    if (existed)
        QCOMPARE(LooksOf(file_), before);
    else if (expected.newText)
        QCOMPARE(LooksOf(file_).mode, mode_t{0644});
    if (situation.secondLink)
        QVERIFY(ReadFile(work_ + QStringLiteral("/second.txt")) == ReadFile(file_));
    if (situation.target == Target::kSymlink || situation.target == Target::kDanglingSymlink)
        QVERIFY(QFileInfo(output_).isSymLink());
    QCOMPARE(Entries(work_), entries);
    QCOMPARE(Entries(Path("tmp")), QStringList());
}

void ReplaceFaultsTest::interruptions_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<int>("signal");

    const Situation replaced;
    const Situation linked{.secondLink = true};
    const Situation shut{.asNobody = true, .mode = 0666, .folderMode = 0555};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        const QByteArray name = QByteArray(::sigabbrev_np(signal));
        QTest::addRow("replaced file, SIG%s", name.constData()) << replaced << signal;
        QTest::addRow("second hard link, SIG%s", name.constData()) << linked << signal;
        QTest::addRow("user's file in a shut folder, SIG%s", name.constData()) << shut << signal;
    }
}

// The signal comes while the tool waits for the rest of its input, with a
// piece of the new text already in its temporary file.
void ReplaceFaultsTest::interruptions()
{
    QFETCH(Situation, situation);
    QFETCH(int, signal);

    Prepare(situation);
    if (QTest::currentTestFailed())
        return;
    const Looks before = LooksOf(file_);
    const QStringList entries = Entries(work_);
    QVERIFY(SetMode(work_, situation.folderMode));

    input_ = QStringLiteral("-");
    Child tool;
    QVERIFY(tool.Start(ToolSetup(output_, situation)));
    QVERIFY(tool.Input(text_.left(kToolPiece + 1024)));
    QTRY_VERIFY_WITH_TIMEOUT(!UnnamedFileOf(tool.Pid(), kToolPiece).isEmpty(), 60000);
    QCOMPARE(::kill(tool.Pid(), signal), 0);
    const ChildEnd end = tool.Wait();
    QVERIFY(SetMode(work_, 0777));

    QCOMPARE(end, KilledBy(signal));
    QCOMPARE(ToolMessages(Path("io/stderr")), QByteArray());
    QVERIFY(ReadFile(file_) == old_);
    QCOMPARE(LooksOf(file_), before);
    QCOMPARE(Entries(work_), entries);
    QCOMPARE(Entries(Path("tmp")), QStringList());
}

void ReplaceFaultsTest::temporaryIsPrivate_data()
{
    QTest::addColumn<Situation>("situation");

    QTest::newRow("a private file replaced") << Situation{.mode = 0600};
    QTest::newRow("a new file") << Situation{.target = Target::kNewFile};
    QTest::newRow("a hard-linked file written in place") << Situation{.mode = 0600, .secondLink = true};
}

// Even with a umask that hides nothing, no one else may read the new text
// while it is being written: the temporary file is private from the start.
void ReplaceFaultsTest::temporaryIsPrivate()
{
    QFETCH(Situation, situation);

    Prepare(situation);
    if (QTest::currentTestFailed())
        return;
    input_ = QStringLiteral("-");
    ChildSetup setup = ToolSetup(output_, situation);
    setup.umask = 0;
    Child tool;
    QVERIFY(tool.Start(setup));
    QVERIFY(tool.Input(text_.left(kToolPiece + 1024)));
    QTRY_VERIFY_WITH_TIMEOUT(!UnnamedFileOf(tool.Pid(), kToolPiece).isEmpty(), 60000);

    struct stat temporary {};
    QCOMPARE(::stat(Native(UnnamedFileOf(tool.Pid(), kToolPiece)).constData(), &temporary), 0);
    QCOMPARE(temporary.st_mode & 0077, mode_t{0});
    for (const QString &folder : {work_, Path("tmp")})
        for (const QString &name : Entries(folder))
            if (name != QLatin1String("out.txt") && name != QLatin1String("second.txt"))
                QFAIL(qPrintable(QStringLiteral("a name in the folder while writing: ") + name));

    QVERIFY(tool.Input(text_.mid(kToolPiece + 1024)));
    QCOMPARE(tool.Wait(), Exited(0));
    QVERIFY(ReadFile(file_) == Encrypted(text_, key_));
}

void ReplaceFaultsTest::newTextOnDiskBeforeItsName_data()
{
    QTest::addColumn<Situation>("situation");

    QTest::newRow("new file") << Situation{.target = Target::kNewFile};
    QTest::newRow("replaced file") << Situation{};
    QTest::newRow("file behind a symbolic link") << Situation{.target = Target::kSymlink};
    QTest::newRow("user: own file") << Situation{.asNobody = true, .owner = kNobody, .group = kNobody};
}

// Whenever the power fails, the name gives the old text or all of the new:
// the new file is flushed before it takes the name, and the folder, which
// holds the name, after.
void ReplaceFaultsTest::newTextOnDiskBeforeItsName()
{
    QFETCH(Situation, situation);

    Prepare(situation);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(SetMode(work_, situation.folderMode));
    ChildSetup setup = ToolSetup(output_, situation);
    setup.environment = RecordingDiskCalls(Path("io/calls"));
    QCOMPARE(RunChild(setup), Exited(0));
    QVERIFY(ReadFile(file_) == Encrypted(text_, key_));

    // The calls that succeeded, told by what they did to the file and its folder.
    const QByteArray file = Identity(file_);
    const QByteArray folder = Identity(work_);
    const QByteArray name = folder + "/out.txt";
    QStringList steps;
    for (const QByteArray &line : ReadFile(Path("io/calls")).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3 || parts.at(1) != "0")
            continue;
        const bool flush = parts.at(0) == "fsync" || parts.at(0) == "fdatasync";
        if (flush && parts.at(2) == file)
            steps << QStringLiteral("file flushed");
        else if (flush && parts.at(2) == folder)
            steps << QStringLiteral("folder flushed");
        else if (!flush && parts.size() == 4 && parts.at(2) == file && parts.at(3) == name)
            steps << QStringLiteral("file named");
    }
    const QByteArray seen = steps.join(QStringLiteral(", ")).toUtf8();
    const qsizetype named = steps.indexOf(QStringLiteral("file named"));
    QVERIFY2(named >= 0, seen.constData());
    QVERIFY2(steps.lastIndexOf(QStringLiteral("file flushed"), named) >= 0, seen.constData());
    QVERIFY2(steps.indexOf(QStringLiteral("folder flushed"), named) > named, seen.constData());
}

QTEST_GUILESS_MAIN(ReplaceFaultsTest)
#include "replace_faults_test.moc"
