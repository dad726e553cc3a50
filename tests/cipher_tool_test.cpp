/*
 * Runs the command-line tool as a child process and checks its exit code, its messages and the
 * bytes and files that it leaves. init() builds a new folder of inputs, keys and odd files before
 * each test row, and rows name files there by %dir, which Expand() fills in. Simple cases go
 * through RunTool(), which feeds a pipe and returns an Outcome; those that need special
 * descriptors, limits, signals or a terminal fill in a ChildSetup themselves. Expected bytes come
 * from the library's own transform, called within the test. Many tests also compare folder
 * listings from before and after, so a file left behind counts as a failure.
 */
#include "child_process.h"
#include "cp1251.h"
#include "tarvil_version.h"
#include "test_files.h"
#include "transform.h"
#include "unique_fd.h"
#include "utf8_cipher.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <cstdlib>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// GCC says so by a macro of its own, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
// Kept in a branch of its own: a compiler without __has_feature could not parse this expression,
// even behind a defined() on the same line.
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Put into old.txt by init(), so a failed run can be shown to have left an existing output alone.
const QByteArray kOldOutput = QByteArrayLiteral("the old output, kept on failure");
// The largest key file that the tool takes, 67108864 bytes. The tests use this size, which must
// pass, and one byte more, which must not.
constexpr qsizetype kKeyLimit = qsizetype{64} << 20;
// The tool's piece size, 262144 bytes, as the tests count on it. Inputs of three pieces or more
// make the tool read again after it has written, which is where a shared file or position would
// show.
constexpr qsizetype kToolPiece = qsizetype{256} << 10;

QByteArray RandomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// The expected result for the Windows-1251 way, worked out in the test's own process by the
// library and its default engine.
QByteArray Transform(const QByteArray &text, const QByteArray &key, bool decode)
{
    return AsBytes(tarvil::TransformText(text.toStdString(), key.toStdString(), decode));
}

// The UTF-8 way, with the key as Windows-1251 bytes.
QByteArray Utf8Transform(const QByteArray &text, const QByteArray &key, bool decode)
{
    return AsBytes(tarvil::TransformUtf8Text(text.toStdString(), key.toStdString(), decode));
}

// What a key file's bytes make the key: all of them but one line break at the end.
QByteArray KeyOfFile(QByteArray bytes)
{
    // CR LF is looked for first, since such a file ends with LF too and would otherwise keep its
    // CR. One line break goes, so "key\n\n" gives "key\n".
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

// What a terminal showed so far, without waiting for more.
QByteArray ReadAvailable(int terminal)
{
    QByteArray bytes;
    char buffer[256];
    while (true) {
        // A timeout of 0 makes poll() return at once, so this can be called again and again while
        // a test waits for a prompt. Without the poll, read() would block as soon as the terminal
        // had nothing more to show.
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0)
            return bytes;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

// What a finished run left. An exit code of -1 stands for a program that did not start or that a
// signal ended, so it never equals a code that the tests expect.
struct Outcome {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program to its end without a controlling terminal, as a user's shell
// would, with the bytes given on a pipe as its standard input; optionally with
// a file size limit (whose signal the tool has to ignore by itself).
Outcome Run(const QStringList &command, const QByteArray &standardInput = {}, rlim_t fileSizeLimit = 0)
{
    // A folder apart from dir_, so the files that catch the output do not show in the listings
    // that tests compare. It goes when Run() returns, after both files have been read.
    QTemporaryDir io;
    if (!io.isValid())
        return {-1, {}, "<no temporary folder>"};
    ChildSetup setup;
    setup.command = command;
    setup.standardOutput = io.filePath(QStringLiteral("stdout"));
    setup.standardError = io.filePath(QStringLiteral("stderr"));
    setup.fileSizeLimit = fileSizeLimit;
    Child child;
    if (!child.Start(setup))
        return {};
    // Fed before the wait, because a program that reads its input to the end would not finish
    // while the pipe still had bytes to come.
    child.Input(standardInput); // a program that stops early reads none of it
    const ChildEnd end = child.Wait();
    return {end.signalled ? -1 : end.code, ReadFile(setup.standardOutput), ReadFile(setup.standardError)};
}

Outcome RunTool(const QStringList &arguments, const QByteArray &standardInput = {}, rlim_t fileSizeLimit = 0)
{
    return Run(QStringList{QStringLiteral(TARVIL_CIPHER_TOOL)} + arguments, standardInput, fileSizeLimit);
}

// Converts by the system's iconv, which knows nothing of this library and so gives a second
// opinion. Where it is not installed the marker comes back as the text, and a comparison with real
// cipher text fails rather than passes.
QByteArray Iconv(const char *from, const char *to, const QByteArray &text)
{
    const QString iconv = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    if (iconv.isEmpty())
        return "<no iconv>";
    return Run({iconv, QStringLiteral("-f"), QString::fromLatin1(from), QStringLiteral("-t"), QString::fromLatin1(to)}, text)
        .standardOutput;
}

// How often some bytes lie in a process's memory, in mappings that are
// locked and in the others.
struct PlacesInMemory {
    int locked = 0;
    int unlocked = 0;
};

// Reads the layout of another process from smaps and its contents from mem, then counts each place
// where the bytes occur. The process should be standing still meanwhile; the caller sees to that
// by letting it block on a full pipe.
PlacesInMemory FindInMemory(pid_t pid, const QByteArray &bytes)
{
    // Larger mappings are reservations (a sanitizer's shadow), not data.
    constexpr quint64 kLargestSearched = quint64{256} << 20;
    PlacesInMemory places;
    QFile layout(QStringLiteral("/proc/%1/smaps").arg(pid));
    const tarvil::UniqueFd memory(::open(QStringLiteral("/proc/%1/mem").arg(pid).toLatin1().constData(), O_RDONLY));
    if (!layout.open(QIODevice::ReadOnly) || !memory.IsOpen()) {
        // qFail() records the failure and goes on. QFAIL would also return without a value, which
        // does not compile in a function that returns one.
        QTest::qFail("cannot read the tool's memory", __FILE__, __LINE__);
        return places;
    }
    struct Mapping {
        quint64 start = 0;
        quint64 end = 0;
        bool locked = false;
    };
    std::vector<Mapping> mappings;
    // A mapping starts with a line like "7f10a000-7f10c000 rw-p ...", followed by lines of the
    // form "Name: value". A line counts as a start when the part before its first dash is a
    // hexadecimal number and a space comes after the dash; a "Locked:" line then belongs to the
    // mapping added last.
    for (const QByteArray &line : layout.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        bool isStart = false;
        const quint64 start = line.left(dash).toULongLong(&isStart, 16);
        if (isStart && dash > 0 && space > dash)
            mappings.push_back({start, line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16), false});
        else if (line.startsWith("Locked:") && !mappings.empty())
            mappings.back().locked = line.mid(7).trimmed().split(' ').value(0).toULongLong() > 0;
    }
    for (const Mapping &mapping : mappings) {
        // Addresses above INT64_MAX, such as the kernel's [vsyscall] page on x86-64, do not fit in
        // the signed off_t that pread() takes.
        if (mapping.end - mapping.start > kLargestSearched || mapping.start > quint64{INT64_MAX})
            continue;
        QByteArray contents(static_cast<qsizetype>(mapping.end - mapping.start), '\0');
        if (::pread(memory.Get(), contents.data(), static_cast<std::size_t>(contents.size()),
                    static_cast<off_t>(mapping.start)) != contents.size())
            continue; // [vvar] and the like cannot be read
        // Goes on one byte after each find rather than past it, so overlapping copies are counted
        // as well.
        for (qsizetype at = contents.indexOf(bytes); at >= 0; at = contents.indexOf(bytes, at + 1))
            ++(mapping.locked ? places.locked : places.unlocked);
    }
    return places;
}

} // namespace

// Qt Test runs initTestCase() once and init() before each row of each test. The tables are filled
// before init() makes the row's folder, which is why the rows hold %dir and not a real path.
class CipherToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTripThroughFiles();
    void pipesWhenNoFilesAreNamed();
    void keyFiles_data();
    void keyFiles();
    void utf8Texts_data();
    void utf8Texts();
    void options_data();
    void options();
    void failures_data();
    void failures();
    void acceptedKeyFiles_data();
    void acceptedKeyFiles();
    void inheritedDescriptors_data();
    void inheritedDescriptors();
    void inputAppendedToItselfIsRefused();
    void inputRewrittenByItsOwnOutput_data();
    void inputRewrittenByItsOwnOutput();
    void inputSharingItsPositionWithTheOutputIsRefused_data();
    void inputSharingItsPositionWithTheOutputIsRefused();
    void goneReaderEndsQuietly();
    void quitLeavesNoCoreWithTheKey();
    void keyOnlyInLockedMemory_data();
    void keyOnlyInLockedMemory();
    void outOfMemoryIsSaidSo();
    void twoWritersOfOneFileTakeTurns();
    void copyLeftByAKilledWriteIsNamed();
    void promptGivesTheEchoBack_data();
    void promptGivesTheEchoBack();
    void promptTakesTheTerminalsEncoding_data();
    void promptTakesTheTerminalsEncoding();
    void help();
    void version();

private:
    QString Path(const char *name) const { return dir_->filePath(QString::fromUtf8(name)); }
    // Puts the current folder's path for %dir in arguments and expected messages alike, so a
    // message can be checked with the full file name in it.
    QStringList Expand(const QStringList &arguments) const;
    // Takes the setup by value, so the arguments it appends stay out of the caller's copy. `tool`
    // and `reader` are filled in for the caller, who must keep `reader` open for as long as the
    // tool should stay blocked.
    void StartHoldingTheKey(ChildSetup setup, Child &tool, tarvil::UniqueFd &reader);

    // Replacing the folder object removes the old folder with its files, so nothing carries over
    // from one row to the next.
    std::unique_ptr<QTemporaryDir> dir_;
    tarvil::UniqueFd socket_; // bound to %dir/socket
    // Six bytes with a zero, a 0xFF and a line break inside. It ends in a space and not in a line
    // break, so the tool has to use the whole file. The literal macro keeps the zero, where a
    // plain C string would stop at it.
    QByteArray key_ = QByteArrayLiteral("k\x00\xFF\n\xE0 ");
    QByteArray text_;
    // A key in UTF-8, and the same characters as Windows-1251 bytes.
    QByteArray utf8Key_ = QByteArrayLiteral("ключ, key!");
    QByteArray cp1251Key_ = QByteArray::fromStdString(Cp1251("ключ, key!"));
    QByteArray utf8Text_ = QByteArrayLiteral("Привет, мир! Hello, world! Ёж — №5\r\n");
};

// A tool that stops before reading its input closes the pipe that feeds it:
// the write fails, and must not end the test.
void CipherToolTest::initTestCase()
{
    // An ignored signal stays ignored through exec, so goneReaderEndsQuietly also depends on
    // SIGPIPE being back at its default in the tool.
    std::signal(SIGPIPE, SIG_IGN);
}

void CipherToolTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The fixed seed gives the same 1000 bytes in each test. With the 20 bytes of words and line
    // breaks after them, text_ has 1020 bytes, more than the file size limit of 512 that one
    // failure row sets.
    QRandomGenerator random(7);
    text_ = RandomBytes(random, 1000) + QByteArray::fromStdString(Cp1251("Привет, мир!\r\nHello\n"));
    WriteFile(Path("key"), key_);
    WriteFile(Path("empty-key"), {});
    WriteFile(Path("in.txt"), text_);
    WriteFile(Path("old.txt"), kOldOutput);
    WriteFile(Path("utf8-key"), utf8Key_);
    WriteFile(Path("cp1251-key"), cp1251Key_);
    WriteFile(Path("cp1251.txt"), QByteArray::fromStdString(Cp1251("Привет, мир!\r\n")));
    // The phrase takes 21 bytes in UTF-8, so 20000 of them put the bad byte at offset 420000, in
    // the second piece of 262144. The tool has transformed good text by then and still must keep
    // the old output.
    WriteFile(Path("late-bad.txt"), QByteArray("Привет, world! ").repeated(20000) + "\xFF tail");
    // Five Russian letters of two bytes each, then the first byte of another: the text breaks off
    // at offset 10.
    WriteFile(Path("cut.txt"), QByteArray("текст\xD0"));
    WriteFile(Path("key-emoji"), QByteArray("ключ😀\n"));
    WriteFile(Path("key-cp1251"), QByteArray::fromStdString(Cp1251("ключ")));
    QVERIFY(QDir().mkdir(Path("folder")));
    QVERIFY(QFile::link(Path("key"), Path("key-link")));
    QCOMPARE(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    // Reset() also closes the socket of the test before. The new one has to stay open through the
    // test as the socket behind the file that bind() makes.
    socket_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(Path("socket"));
    // sun_path is a short fixed array. The path must be strictly shorter, so that one of the zeros
    // set above is left to end it; a long temporary folder name fails here instead of overrunning
    // the array.
    QVERIFY(static_cast<std::size_t>(socketPath.size()) < sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    QCOMPARE(::bind(socket_.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    WriteFile(Path("huge-key"), "k");
    // One byte past the limit, the smallest size that must be refused.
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
    // 36 pieces of 256 KiB and 17 bytes more, so the last piece is a short one.
    const QByteArray text = RandomBytes(random, 9 * 1024 * 1024 + 17);
    WriteFile(Path("big.txt"), text);
    // Hidden files are counted too, since the copies that the tool makes while writing have names
    // that start with a dot. old.txt exists already, so back.txt is the one file that may be
    // added.
    const qsizetype files = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size();

    const Outcome encrypted = RunTool({QStringLiteral("--key-file"), Path("key"), Path("big.txt"), Path("old.txt")});
    QCOMPARE(encrypted.exitCode, 0);
    QCOMPARE(encrypted.standardError, QByteArray());
    const QByteArray cipherText = ReadFile(Path("old.txt"));
    // Compared by == within QVERIFY, so a failure does not try to print megabytes of bytes.
    QVERIFY(cipherText == Transform(text, key_, false));

    const Outcome decrypted = RunTool(
        {QStringLiteral("--decrypt"), QStringLiteral("--key-file"), Path("key"), Path("old.txt"), Path("back.txt")});
    QCOMPARE(decrypted.exitCode, 0);
    QVERIFY(ReadFile(Path("back.txt")) == text);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), files + 1); // back.txt
}

void CipherToolTest::pipesWhenNoFilesAreNamed()
{
    const Outcome outcome = RunTool({QStringLiteral("--decrypt"), QStringLiteral("--key-file=") + Path("key")}, text_);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.standardOutput, Transform(text_, key_, true));

    // A dash stands for standard input in the first place and for standard output in the second,
    // so this run must act as the one without names does.
    const Outcome dashes = RunTool({QStringLiteral("--key-file"), Path("key"), QStringLiteral("-"), QStringLiteral("-")},
                                   text_);
    QCOMPARE(dashes.standardOutput, Transform(text_, key_, false));
}

void CipherToolTest::keyFiles_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QByteArray>("expectedKey");

    const QString w = QStringLiteral("windows-1251");
    const QString u = QStringLiteral("utf-8");
    // expectedKey is in Windows-1251 bytes in all the rows, whatever the file's encoding, because
    // the transform takes its key in that form. An encoding of utf-8 therefore tests the
    // conversion as well as the line break.
    QTest::newRow("LF at the end") << w << QByteArray("key\n") << QByteArray("key");
    QTest::newRow("CR LF at the end") << w << QByteArray("key\r\n") << QByteArray("key");
    QTest::newRow("two LFs keep one") << w << QByteArray("key\n\n") << QByteArray("key\n");
    QTest::newRow("two CR LFs keep one") << w << QByteArray("key\r\n\r\n") << QByteArray("key\r\n");
    QTest::newRow("no line break") << w << QByteArray("key") << QByteArray("key");
    QTest::newRow("a lone CR stays") << w << QByteArray("key\r") << QByteArray("key\r");
    QTest::newRow("every other byte stays") << w << QByteArrayLiteral("  \r\n\x00key\xFF\n\n")
                                            << QByteArrayLiteral("  \r\n\x00key\xFF\n");
    QTest::newRow("Windows-1251 Russian") << w << QByteArray::fromStdString(Cp1251("ключ\n"))
                                          << QByteArray::fromStdString(Cp1251("ключ"));
    // A key in UTF-8 is the window's key of the same characters.
    QTest::newRow("UTF-8 Russian") << u << QByteArray("ключ\n") << QByteArray::fromStdString(Cp1251("ключ"));
    // The mark's three bytes and one line break are dropped, so an editor that adds them does not
    // change the key.
    QTest::newRow("UTF-8 with a byte order mark and CR LF") << u << QByteArray("\xEF\xBB\xBFключ\r\n")
                                                            << QByteArray::fromStdString(Cp1251("ключ"));
    QTest::newRow("UTF-8 signs that Windows-1251 has") << u << QByteArray("№ € ё «»\n\n")
                                                       << QByteArray::fromStdString(Cp1251("№ € ё «»\n"));
}

void CipherToolTest::keyFiles()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QByteArray, expectedKey);

    WriteFile(Path("row-key"), fileBytes);
    const bool utf8 = encoding == QLatin1String("utf-8");
    // The chosen encoding holds for the key file and the text together, so the input is switched
    // with it.
    const Outcome outcome =
        RunTool({QStringLiteral("--encoding"), encoding, QStringLiteral("--key-file"), Path("row-key")}, utf8 ? utf8Text_ : text_);
    QCOMPARE(outcome.standardError, QByteArray());
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.standardOutput, utf8 ? Utf8Transform(utf8Text_, expectedKey, false) : Transform(text_, expectedKey, false));
}

void CipherToolTest::utf8Texts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("inWindows1251");

    // iconv's CP1251 has no character for 0x98, which the code page leaves empty.
    QString everyCharacter;
    // Starts at 1, so the zero byte is left out as well, which makes 254 characters. They are
    // decoded one by one and joined as UTF-16, to be written out as UTF-8 in the row below.
    for (int byte = 1; byte < 256; ++byte)
        if (byte != 0x98)
            everyCharacter += FromCp1251(std::string(1, static_cast<char>(byte)));
    QTest::newRow("Russian and Latin") << QByteArray("Привет, мир! Hello, world!\r\nЁж — №5\n") << true;
    // Longer than the tool's pieces, so characters are cut between them.
    QTest::newRow("every character of Windows-1251 but 0x98, 700 KB") << everyCharacter.repeated(1600).toUtf8() << true;
    // iconv has no Windows-1251 form for this text, so the row is checked against the library and
    // by decrypting it back, without the comparison through iconv.
    QTest::newRow("characters that Windows-1251 lacks") << QByteArray("Привет 😀 中文 αβγ ქართული ѐ мир\n") << false;
}

// Encrypting UTF-8 equals the Windows-1251 way through iconv, and decrypting
// gives the text back.
void CipherToolTest::utf8Texts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, inWindows1251);

    WriteFile(Path("utf8.txt"), text);
    const QString encoding = QStringLiteral("--encoding=utf-8");
    const Outcome encrypted =
        RunTool({encoding, QStringLiteral("--key-file"), Path("utf8-key"), Path("utf8.txt"), Path("old.txt")});
    QCOMPARE(encrypted.standardError, QByteArray());
    QCOMPARE(encrypted.exitCode, 0);
    const QByteArray cipherText = ReadFile(Path("old.txt"));
    // The library's UTF-8 transform is the first comparison. The one through iconv below takes
    // another way, by the tool's Windows-1251 mode, so an error in the UTF-8 code that both tool
    // and library share would show there.
    QVERIFY(cipherText == Utf8Transform(text, cp1251Key_, false));
    // Guards against a tool that copies its input, which the decrypting step below could not tell
    // from a working one.
    QVERIFY(cipherText != text);
    if (inWindows1251) {
        const Outcome windows1251 =
            RunTool({QStringLiteral("--key-file"), Path("cp1251-key")}, Iconv("UTF-8", "CP1251", text));
        QCOMPARE(windows1251.exitCode, 0);
        QVERIFY(cipherText == Iconv("CP1251", "UTF-8", windows1251.standardOutput));
    }

    const Outcome decrypted = RunTool({QStringLiteral("-d"), encoding, QStringLiteral("-k"), Path("utf8-key"), Path("old.txt")});
    QCOMPARE(decrypted.exitCode, 0);
    QVERIFY(decrypted.standardOutput == text);
}

void CipherToolTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<bool>("utf8");

    const QString key = QStringLiteral("%dir/key");
    const QString utf8Key = QStringLiteral("%dir/utf8-key");
    const QString in = QStringLiteral("%dir/in.txt");
    QTest::newRow("long") << QStringList{QStringLiteral("--decrypt"), QStringLiteral("--key-file"), key} << true << false;
    QTest::newRow("long with =") << QStringList{QStringLiteral("--decrypt"), QStringLiteral("--key-file=") + key} << true
                                 << false;
    // A long option may be cut to a beginning that fits no other option: --dec for --decrypt,
    // --key for --key-file.
    QTest::newRow("long, abbreviated") << QStringList{QStringLiteral("--dec"), QStringLiteral("--key=") + key} << true
                                       << false;
    QTest::newRow("short") << QStringList{QStringLiteral("-d"), QStringLiteral("-k"), key} << true << false;
    // In a bundle the option that takes a value has to come last. Here the value is the next
    // argument; in the row below it follows in the same one.
    QTest::newRow("short, bundled") << QStringList{QStringLiteral("-dk"), key} << true << false;
    QTest::newRow("short, the value attached") << QStringList{QStringLiteral("-dk") + key} << true << false;
    QTest::newRow("after the file name") << QStringList{in, QStringLiteral("-k"), key} << false << false;
    QTest::newRow("-- ends them") << QStringList{QStringLiteral("-k"), key, QStringLiteral("--"), in} << false << false;
    QTest::newRow("cp1251") << QStringList{QStringLiteral("-e"), QStringLiteral("CP1251"), QStringLiteral("-k"), key}
                            << false << false;
    QTest::newRow("-e utf-8") << QStringList{QStringLiteral("-e"), QStringLiteral("utf-8"), QStringLiteral("-k"), utf8Key}
                              << false << true;
    QTest::newRow("--encoding=UTF8") << QStringList{QStringLiteral("--encoding=UTF8"), QStringLiteral("-dk"), utf8Key}
                                     << true << true;
    QTest::newRow("-eutf8") << QStringList{QStringLiteral("-eutf8"), QStringLiteral("--key-file"), utf8Key} << false
                            << true;
}

// The options as GNU programs take them; the text is in.txt or the same bytes on standard input.
void CipherToolTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, decode);
    QFETCH(bool, utf8);

    // in.txt has to match what goes to standard input, so that a row gives the same result whether
    // it names the file or not.
    if (utf8)
        WriteFile(Path("in.txt"), utf8Text_);
    const QByteArray text = utf8 ? utf8Text_ : text_;
    const Outcome outcome = RunTool(Expand(arguments), text);
    QCOMPARE(outcome.standardError, QByteArray());
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.standardOutput, utf8 ? Utf8Transform(text, cp1251Key_, decode) : Transform(text, key_, decode));
}

void CipherToolTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<int>("expectedExitCode");
    QTest::addColumn<QString>("expectedMessage");

    // The exit code is 2 when the command line is wrong or the key cannot be used, and 1 when a
    // file cannot be opened, read or written. A missing key file is therefore 1, and one that is
    // empty or too large is 2. A file size limit of 0 sets none.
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
    // The tool would ask for the key here, but RunTool() gives it no controlling terminal to ask
    // on.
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
    // /dev/zero has no size to look up and no end, so the tool has to count what it reads and stop
    // once it is past the limit.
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
    // The limit holds for the file that takes the tool's message too: room for
    // that, though not for the text of about 1 KiB.
    QTest::newRow("output file too large") << QStringList{keyFile, key, in, old} << 512 << 1
                                           << QStringLiteral("cannot write '%dir/old.txt': File too large");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x")} << 0 << 2
                                          << QStringLiteral("unknown option -x");
    QTest::newRow("unknown encoding") << QStringList{QStringLiteral("--encoding"), QStringLiteral("latin1"), keyFile, key}
                                      << 0 << 2 << QStringLiteral("unknown encoding 'latin1'");
    QTest::newRow("encoding without a name") << QStringList{keyFile, key, QStringLiteral("-e")} << 0 << 2
                                             << QStringLiteral("--encoding needs a name");
    // open() says "No such device or address" of both, which names neither.
    QTest::newRow("a FIFO that no program reads") << QStringList{keyFile, key, in, QStringLiteral("%dir/fifo")} << 0 << 1
                                                  << QStringLiteral("cannot create '%dir/fifo': A FIFO that no program "
                                                                    "is reading");
    QTest::newRow("a socket") << QStringList{keyFile, key, in, QStringLiteral("%dir/socket")} << 0 << 1
                              << QStringLiteral("cannot create '%dir/socket': A socket, which cannot be written as a "
                                                "file");
    // Writing the cipher text there would destroy the key needed to decrypt it. The next row
    // reaches the same file by a symbolic link, so comparing names would not be enough.
    QTest::newRow("output is the key file") << QStringList{keyFile, key, in, key} << 0 << 1
                                            << QStringLiteral("cannot write '%dir/key': it is the key file");
    QTest::newRow("output is the key file by a link") << QStringList{keyFile, key, in, QStringLiteral("%dir/key-link")}
                                                      << 0 << 1
                                                      << QStringLiteral("cannot write '%dir/key-link': it is the key file");

    // Input that is not UTF-8 when UTF-8 was asked for keeps the old output.
    const QString utf8 = QStringLiteral("--encoding=utf-8");
    const QString utf8Key = QStringLiteral("%dir/utf8-key");
    QTest::newRow("Windows-1251 read as UTF-8")
        << QStringList{utf8, keyFile, utf8Key, QStringLiteral("%dir/cp1251.txt"), old} << 0 << 1
        << QStringLiteral("cannot read '%dir/cp1251.txt': invalid UTF-8 at byte offset 0");
    QTest::newRow("a bad byte past the first pieces")
        << QStringList{utf8, keyFile, utf8Key, QStringLiteral("%dir/late-bad.txt"), old} << 0 << 1
        << QStringLiteral("cannot read '%dir/late-bad.txt': invalid UTF-8 at byte offset 420000");
    QTest::newRow("UTF-8 cut at the end") << QStringList{utf8, keyFile, utf8Key, QStringLiteral("%dir/cut.txt"), old} << 0
                                          << 1 << QStringLiteral("cannot read '%dir/cut.txt': invalid UTF-8 at byte offset 10");
    // The input is text_, which starts with random bytes, so the message is checked up to the
    // offset and not with a number.
    QTest::newRow("Windows-1251 on standard input read as UTF-8") << QStringList{utf8, keyFile, utf8Key, QStringLiteral("-"), old}
                                                                  << 0 << 1 << QStringLiteral("cannot read standard input: invalid UTF-8 at byte offset");
    // The column counts characters and not bytes: the four Russian letters before the sign take
    // eight bytes, yet it is in column 5.
    QTest::newRow("key character that Windows-1251 lacks")
        << QStringList{utf8, keyFile, QStringLiteral("%dir/key-emoji"), in, old} << 0 << 2
        << QStringLiteral("the key file '%dir/key-emoji' cannot be a key: the character U+1F600 at line 1, column 5 "
                          "is not in Windows-1251");
    QTest::newRow("key file not UTF-8") << QStringList{utf8, keyFile, QStringLiteral("%dir/key-cp1251"), in, old} << 0
                                        << 2
                                        << QStringLiteral("the key file '%dir/key-cp1251' cannot be a key: invalid UTF-8 "
                                                          "at byte offset 0");
}

void CipherToolTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, fileSizeLimit);
    QFETCH(int, expectedExitCode);
    QFETCH(QString, expectedMessage);

    // Taken after init() and before the run; the entries must be the same afterwards, so a failed
    // run may leave neither an output nor a hidden copy.
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    const Outcome outcome = RunTool(Expand(arguments), text_, static_cast<rlim_t>(fileSizeLimit));

    QCOMPARE(outcome.exitCode, expectedExitCode);
    const QString message = QString::fromLocal8Bit(outcome.standardError);
    QVERIFY2(message.startsWith(QLatin1String("tarvil-cipher: ")), qPrintable(message));
    QVERIFY2(message.contains(Expand({expectedMessage}).constFirst()), qPrintable(message));
    // One line break in all: the message is a single line that ends properly, with no second error
    // after it.
    QCOMPARE(message.count(QLatin1Char('\n')), 1);
    QCOMPARE(outcome.standardOutput, QByteArray());
    // Checked in each row, also where old.txt was not the output, and the key file likewise: no
    // failure may touch either of them.
    QCOMPARE(ReadFile(Path("old.txt")), kOldOutput);
    QCOMPARE(ReadFile(Path("key")), key_);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void CipherToolTest::acceptedKeyFiles_data()
{
    QTest::addColumn<bool>("throughAFifo");
    QTest::addColumn<qsizetype>("keySize");

    // `--key-file <(pass show mail)` is how careful users pass a secret.
    QTest::newRow("a FIFO") << true << qsizetype{6};
    // The largest size that is still accepted; the failures table has the one a byte larger.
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
        // Opening a FIFO to write waits until someone opens it to read, so the key is written on a
        // thread of its own while RunTool() runs. Done in line, the test would wait for a reader
        // that it had not started yet.
        writer = std::thread([&] { WriteFile(keyPath, key); });
    } else {
        WriteFile(keyPath, key);
    }
    const Outcome outcome = RunTool({QStringLiteral("--key-file"), keyPath}, text_);
    // Joined before the comparisons, which return from the function when they fail: destroying a
    // thread that was not joined ends the whole program, and the thread still uses `key` and
    // `keyPath` by reference.
    if (writer.joinable())
        writer.join();
    QCOMPARE(outcome.standardError, QByteArray());
    QCOMPARE(outcome.exitCode, 0);
    // The key is random and could end in a line break, which the tool would drop; KeyOfFile() does
    // the same for the expected result.
    QVERIFY(outcome.standardOutput == Transform(text_, KeyOfFile(key), false));
}

void CipherToolTest::inheritedDescriptors_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("onDescriptor5");

    QTest::newRow("-") << QStringLiteral("-") << false;
    QTest::newRow("/dev/stdout") << QStringLiteral("/dev/stdout") << false;
    // The child gets the log as an extra descriptor, here number 5, while its standard output is
    // left alone. The tool has to write through that open descriptor.
    QTest::newRow("/dev/fd/5") << QStringLiteral("/dev/fd/5") << true;
    QTest::newRow("/proc/self/fd/5") << QStringLiteral("/proc/self/fd/5") << true;
    // Other names of standard output: it is the file they name that counts.
    QTest::newRow("/dev//stdout") << QStringLiteral("/dev//stdout") << false;
    QTest::newRow("/proc/thread-self/fd/1") << QStringLiteral("/proc/thread-self/fd/1") << false;
    QTest::newRow("a link to /dev/stdout") << QStringLiteral("%dir/to-stdout") << false;
    QTest::newRow("the log's own name") << QStringLiteral("%dir/log.txt") << false;
}

// `tool ... /dev/stdout >> log` appends to log, as the shell was asked to.
void CipherToolTest::inheritedDescriptors()
{
    QFETCH(QString, output);
    QFETCH(bool, onDescriptor5);

    const QByteArray log = QByteArrayLiteral("an earlier line\n");
    WriteFile(Path("log.txt"), log);
    QVERIFY(QFile::link(QStringLiteral("/dev/stdout"), Path("to-stdout")));
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), Path("in.txt"),
                     Expand({output}).constFirst()};
    // Kept in the subfolder, because a new file in the main one would change the listing compared
    // at the end.
    setup.standardError = Path("folder/stderr");
    // Opened for appending, so writes land after the earlier line. A tool that replaced the file
    // by name, or emptied it first, would lose that line.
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
    // The earlier line comes first and the cipher text after it. This holds for the log's own name
    // too: the tool must notice that the named file is its standard output already.
    QVERIFY(ReadFile(Path("log.txt")) == log + Transform(text_, key_, false));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// `tool in.txt >> in.txt` would read its own output back without end.
void CipherToolTest::inputAppendedToItselfIsRefused()
{
    QRandomGenerator random(5);
    // Several pieces long, so a tool that did not refuse would go on reading after its first write
    // and meet its own output.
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
    // Refused before anything was written: the file has not grown by even one piece.
    QVERIFY(ReadFile(Path("in.txt")) == text);
}

void CipherToolTest::inputRewrittenByItsOwnOutput_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("onStandardInput");

    QTest::newRow("Windows-1251, INPUT named") << false << false;
    QTest::newRow("Windows-1251, input on standard input") << false << true;
    QTest::newRow("UTF-8, INPUT named") << true << false;
}

// `tool -k key in.txt 1<> in.txt`: standard output is the input file, opened
// to read and write at its start, where the reading starts too. No byte is
// written over before it was read, so the file becomes the cipher text.
void CipherToolTest::inputRewrittenByItsOwnOutput()
{
    QFETCH(bool, utf8);
    QFETCH(bool, onStandardInput);

    // Pieces of the tool's size, and a part of one, pass.
    QRandomGenerator random(13);
    // The UTF-8 text is 51 bytes long, so 786432 / 51 + 1 = 15421 copies make 786471 bytes, 39
    // more than three pieces. A letter stays in its own alphabet and so keeps its length in UTF-8,
    // which keeps the output from running ahead of the input.
    const QByteArray text = utf8 ? utf8Text_.repeated(3 * kToolPiece / utf8Text_.size() + 1)
                                 : RandomBytes(random, 3 * kToolPiece + 17);
    WriteFile(Path("in.txt"), text);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    // Opened without O_TRUNC, as the shell's <> does, so the text is still there when the tool
    // starts to read.
    const tarvil::UniqueFd readWrite(::open(QFile::encodeName(Path("in.txt")).constData(), O_RDWR | O_CLOEXEC));
    QVERIFY(readWrite.IsOpen());
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"),
                     utf8 ? Path("utf8-key") : Path("key")};
    if (utf8)
        setup.command << QStringLiteral("--encoding=utf-8");
    // Standard input is opened by name and so has a position of its own, apart from the one that
    // the output moves. The test after this one has both on a single position and expects a
    // refusal.
    if (onStandardInput)
        setup.standardInput = Path("in.txt");
    else
        setup.command << Path("in.txt");
    setup.outputDescriptor = readWrite.Get();
    setup.standardError = Path("folder/stderr");

    QCOMPARE(RunChild(setup), Exited(0));
    QCOMPARE(ReadFile(Path("folder/stderr")), QByteArray());
    QVERIFY(ReadFile(Path("in.txt")) == (utf8 ? Utf8Transform(text, cp1251Key_, false) : Transform(text, key_, false)));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void CipherToolTest::inputSharingItsPositionWithTheOutputIsRefused_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("named"); // as the message names it

    QTest::newRow("standard output a copy of standard input") << QStringLiteral("-") << QByteArray("standard output");
    // The same descriptor reached by a name; the message then quotes the name that the user gave.
    QTest::newRow("OUTPUT is standard input's descriptor") << QStringLiteral("/dev/fd/0") << QByteArray("'/dev/fd/0'");
}

// `tool -k key <> in.txt >&0`: reading and writing share one position, so
// each piece would be written over the next before it is read.
void CipherToolTest::inputSharingItsPositionWithTheOutputIsRefused()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, named);

    QRandomGenerator random(17);
    const QByteArray text = RandomBytes(random, 3 * kToolPiece);
    WriteFile(Path("in.txt"), text);
    const tarvil::UniqueFd readWrite(::open(QFile::encodeName(Path("in.txt")).constData(), O_RDWR | O_CLOEXEC));
    QVERIFY(readWrite.IsOpen());
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), QStringLiteral("-"),
                     output};
    // One open file serves as both. Copies of a descriptor share their position, so reading the
    // first 256 KiB would put the first write at 256 KiB, over text not read yet.
    setup.inputDescriptor = readWrite.Get();
    setup.outputDescriptor = readWrite.Get();
    setup.standardError = Path("folder/stderr");

    QCOMPARE(RunChild(setup), Exited(1));
    QCOMPARE(ReadFile(Path("folder/stderr")),
             "tarvil-cipher: cannot write " + named + ": it is the input file, written ahead of where it is read\n");
    QVERIFY(ReadFile(Path("in.txt")) == text);
}

// `tool ... | head -c 10`: like cat, the tool ends by SIGPIPE, saying nothing.
void CipherToolTest::goneReaderEndsQuietly()
{
    // The read end is closed before the tool starts, so its first write already finds no reader.
    // O_CLOEXEC keeps the pipe's own descriptors from passing into the child beside the one set as
    // its output.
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

// Ctrl+\ (SIGQUIT) where cores are allowed leaves no core, which would hold
// the key and the text, beside the tool or with a crash collector.
// Starts the tool on a large file with its output a pipe that no one reads:
// it stops with the pipe full, holding the key.
void CipherToolTest::StartHoldingTheKey(ChildSetup setup, Child &tool, tarvil::UniqueFd &reader)
{
    // 4 MiB is far more than a pipe usually holds, so the tool cannot finish. The text is all
    // letters, which need the key.
    WriteFile(Path("large.txt"), QByteArray(4 << 20, 'a'));
    int pipeEnds[2];
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // Handed to the caller at once: were the read end closed, the tool would die of SIGPIPE
    // instead of waiting.
    reader.Reset(pipeEnds[0]);
    setup.command << Path("large.txt");
    setup.outputDescriptor = pipeEnds[1];
    // A failed check in here returns from this function alone, so callers must look at
    // QTest::currentTestFailed() before they use the tool.
    QVERIFY(tool.Start(setup));
    ::close(pipeEnds[1]);
    // Once as many bytes are queued as the pipe can hold, the tool has read its key and
    // transformed text, and its next write blocks. Waiting for that replaces a guess at how long
    // the start takes.
    const int capacity = ::fcntl(reader.Get(), F_GETPIPE_SZ);
    QVERIFY(QTest::qWaitFor(
        [&] {
            int queued = 0;
            return ::ioctl(reader.Get(), FIONREAD, &queued) == 0 && queued >= capacity;
        },
        60'000));
}

void CipherToolTest::quitLeavesNoCoreWithTheKey()
{
    if (QStringLiteral(TARVIL_CIPHER_TOOL).endsWith(QLatin1String("-emulated")))
        QSKIP("an emulator writes cores of its own");
    QTemporaryDir controlFolder;
    // Without this check the test would pass on a machine that never writes a core, and would say
    // nothing about the tool.
    if (!MachineWritesCores(controlFolder.path()))
        QSKIP("this machine writes no cores");

    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key")};
    setup.coreDumps = true;
    // A core usually goes to the working folder, so the tool runs in an empty one, where a core
    // would be the only entry.
    setup.workingFolder = Path("folder");
    Child tool;
    tarvil::UniqueFd reader;
    StartHoldingTheKey(setup, tool, reader);
    if (QTest::currentTestFailed())
        return;
    ::kill(tool.Pid(), SIGQUIT);
    const ChildEnd end = tool.Wait();
    // The tool must still die by the signal itself: leaving no core by catching SIGQUIT and
    // exiting would change what the shell sees.
    QCOMPARE(end, KilledBy(SIGQUIT));
    QCOMPARE(QDir(Path("folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void CipherToolTest::keyOnlyInLockedMemory_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("key");        // as the tool uses it
    QTest::addColumn<QByteArray>("keyAsRead");  // the key file's bytes, where they differ from the key

    // Here the file's bytes are the key itself, so there is no second form to look for, and
    // keyAsRead stays empty. In UTF-8 the two forms differ, and the one read has to be gone.
    QTest::newRow("Windows-1251") << QStringLiteral("key") << QStringLiteral("windows-1251") << key_ << QByteArray();
    QTest::newRow("UTF-8") << QStringLiteral("utf8-key") << QStringLiteral("utf-8") << cp1251Key_ << utf8Key_;
}

// While the tool works, its key lies only in memory that is locked (never
// swapped out), and the key file's bytes, once turned into the key, nowhere.
void CipherToolTest::keyOnlyInLockedMemory()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, keyAsRead);

    if (::getuid() != 0)
        QSKIP("reading the memory of a process that may not be dumped needs root; CI runs as root");
    if (QStringLiteral(TARVIL_CIPHER_TOOL).endsWith(QLatin1String("-emulated")))
        QSKIP("an emulator holds the tool's memory in its own");
    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), dir_->filePath(keyFile),
                     QStringLiteral("--encoding"), encoding};
    Child tool;
    tarvil::UniqueFd reader;
    StartHoldingTheKey(setup, tool, reader);
    if (QTest::currentTestFailed())
        return;
    // Both searches come before the tool is stopped, since its memory goes with it. The tool is
    // ended before the checks, which may return early.
    const PlacesInMemory keyPlaces = FindInMemory(tool.Pid(), key);
    const PlacesInMemory readPlaces = keyAsRead.isEmpty() ? PlacesInMemory{} : FindInMemory(tool.Pid(), keyAsRead);
    ::kill(tool.Pid(), SIGTERM);
    QCOMPARE(tool.Wait(), KilledBy(SIGTERM));

    // With no copy found the next check would hold for an empty result, so the search must first
    // prove that it can find the key.
    QVERIFY2(keyPlaces.locked + keyPlaces.unlocked > 0, "the key was not found at all: the search is broken");
    if (!kAddressSanitizer) // which makes mlock() do nothing
        QCOMPARE(keyPlaces.unlocked, 0);
    // The bytes as read may lie in neither kind of memory: being locked is not enough once they
    // have been turned into the key.
    QCOMPARE(readPlaces.locked + readPlaces.unlocked, 0);
}

// Under `ulimit -v` the tool says what ran out, not "std::bad_alloc".
void CipherToolTest::outOfMemoryIsSaidSo()
{
    if (kAddressSanitizer)
        QSKIP("the address sanitizer reserves more address space than any such limit");
    if (QStringLiteral(TARVIL_CIPHER_TOOL).endsWith(QLatin1String("-emulated")))
        QSKIP("an emulator needs the address space for itself");
    ChildSetup setup;
    // The key file of 64 MiB and a byte does not fit in 48 MiB.
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("huge-key"), Path("in.txt"),
                     Path("old.txt")};
    // The file is also past the size limit, but the memory runs out before the tool has read
    // enough to say so. Without this limit the same file gives the message about 64 MiB.
    setup.memoryLimit = rlim_t{48} << 20;
    setup.standardError = Path("folder/stderr");
    QCOMPARE(RunChild(setup), Exited(1));
    QCOMPARE(ReadFile(Path("folder/stderr")), QByteArray("tarvil-cipher: out of memory\n"));
    QCOMPARE(ReadFile(Path("old.txt")), kOldOutput);
}

// Two writing one file with two names at once (written in place) take
// turns: the file ends as one text or the other, never pieces of both.
void CipherToolTest::twoWritersOfOneFileTakeTurns()
{
    QRandomGenerator random(11);
    const QByteArray first = RandomBytes(random, 4 << 20);
    const QByteArray second = RandomBytes(random, 4 << 20);
    WriteFile(Path("first.txt"), first);
    WriteFile(Path("second.txt"), second);
    WriteFile(Path("shared.txt"), "old");
    // A hard link, so both names stand for one file. Replacing it under one name would leave the
    // other with the old text, so the tool has to write into the file itself.
    QCOMPARE(::link(QFile::encodeName(Path("shared.txt")).constData(),
                    QFile::encodeName(Path("shared-too.txt")).constData()),
             0);
    const QByteArray firstResult = Transform(first, key_, false);
    const QByteArray secondResult = Transform(second, key_, false);
    // Ten rounds give the two writers several chances to overlap. Even rounds use one name and odd
    // rounds the other, which must come to the same thing.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<Child>> writers;
        for (const QString &in : {Path("first.txt"), Path("second.txt")}) {
            ChildSetup setup;
            setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), QStringLiteral("--key-file"), Path("key"), in,
                             round % 2 == 0 ? Path("shared.txt") : Path("shared-too.txt")};
            // Held by pointer, so a Child stays where it is while the vector grows. Both are
            // started before either is waited for, or they would never write at the same time.
            writers.push_back(std::make_unique<Child>());
            QVERIFY(writers.back()->Start(setup));
        }
        for (auto &writer : writers)
            QCOMPARE(writer->Wait(), Exited(0));
        const QByteArray written = ReadFile(Path("shared.txt"));
        // Which writer comes last is open, so either result will do; a mixture of the two equals
        // neither.
        QVERIFY2(written == firstResult || written == secondResult, qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

// The copy of the old file that a write killed in place left is named by the
// next write, which still succeeds.
void CipherToolTest::copyLeftByAKilledWriteIsNamed()
{
    // Put there by hand in place of a real killed write: a dot, the output's name, eight
    // characters and .bak.
    WriteFile(Path(".old.txt.k3m9x0q2.bak"), kOldOutput);
    const Outcome outcome = RunTool(Expand({QStringLiteral("--key-file"), QStringLiteral("%dir/key"),
                                            QStringLiteral("%dir/in.txt"), QStringLiteral("%dir/old.txt")}),
                                    {});
    QCOMPARE(outcome.exitCode, 0);
    // The whole of standard error is compared, so the note must be the one thing said. It is not
    // an error: the exit code is 0 and the new output is complete.
    QCOMPARE(QString::fromLocal8Bit(outcome.standardError),
             Expand({QStringLiteral("tarvil-cipher: note: an earlier write of '%dir/old.txt' was cut short; the file "
                                    "as it was before it is kept in '%dir/.old.txt.k3m9x0q2.bak'\n")})
                 .constFirst());
    QVERIFY(ReadFile(Path("old.txt")) == Transform(text_, key_, false));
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

    // The test holds the master side and plays the person at the keyboard. O_NOCTTY keeps the
    // terminal from becoming the test's own controlling terminal.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    // The other side cannot be opened until it has been granted and unlocked, so this comes before
    // the child starts.
    QVERIFY(::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const auto echoes = [terminal] {
        struct termios settings {};
        return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    };
    // The echo has to be on at the start, or finding it on at the end would prove nothing.
    QVERIFY(echoes());

    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), Path("in.txt"), Path("out.txt")};
    setup.terminal = QString::fromLocal8Bit(::ptsname(terminal));
    Child tool;
    QVERIFY(tool.Start(setup));
    QByteArray shown;
    // The macro evaluates this again and again, and each time adds what the terminal has shown
    // since, as the prompt may come in parts. It waits for the echo to be off as well: a signal
    // sent earlier could end the tool before it had anything to give back.
    QTRY_VERIFY_WITH_TIMEOUT((shown += ReadAvailable(terminal)).contains("Key: ") && !echoes(), 60000);
    QCOMPARE(::kill(tool.Pid(), signal), 0);
    // The signal itself must end the tool, so that a shell sees what it would see of any other
    // program.
    QCOMPARE(tool.Wait(), KilledBy(signal));
    QVERIFY(echoes());
    QVERIFY(!QFile::exists(Path("out.txt")));
    ::close(terminal);
}

void CipherToolTest::promptTakesTheTerminalsEncoding_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("exitCode");
    // For exit code 0 this is the key in Windows-1251 bytes, for 2 a part of the message that
    // refuses it.
    QTest::addColumn<QByteArray>("expected"); // the key, or a part of the message

    const QByteArray utf8 = "C.UTF-8";
    QTest::newRow("UTF-8 terminal, Russian") << utf8 << QByteArray("ключ") << 0 << QByteArray::fromStdString(Cp1251("ключ"));
    QTest::newRow("UTF-8 terminal, signs") << utf8 << QByteArray("№ ё €") << 0 << QByteArray::fromStdString(Cp1251("№ ё €"));
    QTest::newRow("UTF-8 terminal, Latin") << utf8 << QByteArray("secret") << 0 << QByteArray("secret");
    QTest::newRow("UTF-8 terminal, a character Windows-1251 lacks")
        << utf8 << QByteArray("ключ😀") << 2 << QByteArray("cannot be a key: the character U+1F600");
    // ASCII reads the same in every encoding; any other byte may be any letter.
    QTest::newRow("C locale, Latin") << QByteArray("C") << QByteArray("secret") << 0 << QByteArray("secret");
    // ANSI_X3.4-1968 is the C library's name for ASCII, the encoding of the C locale. The bytes
    // typed are not ASCII there, so the tool refuses them instead of taking them for some letter.
    QTest::newRow("C locale, Russian") << QByteArray("C") << QByteArray::fromStdString(Cp1251("ключ")) << 2
                                       << QByteArray("the terminal's encoding (ANSI_X3.4-1968, locale 'C') has no "
                                                     "characters beyond ASCII; type it in a UTF-8 locale");
    // The name speaks of UTF-8, but a locale that is not installed cannot be used to read the
    // bytes. Latin letters still pass, and the row below shows that others do not.
    QTest::newRow("a locale not installed, Latin") << QByteArray("zz_ZZ.UTF-8") << QByteArray("secret") << 0
                                                   << QByteArray("secret");
    QTest::newRow("a locale not installed, Russian")
        << QByteArray("zz_ZZ.UTF-8") << QByteArray("ключ") << 2
        << QByteArray("the locale 'zz_ZZ.UTF-8' is not installed, so its characters are not known; type it in a UTF-8 "
                      "locale (such as LC_ALL=C.UTF-8) or give it with --key-file");
}

// The key typed at the prompt is read in the terminal's encoding, so it is the
// key typed in the window: a terminal whose locale is UTF-8 sends UTF-8.
void CipherToolTest::promptTakesTheTerminalsEncoding()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, typed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    QVERIFY(::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const auto echoes = [terminal] {
        struct termios settings {};
        return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    };

    ChildSetup setup;
    setup.command = {QStringLiteral(TARVIL_CIPHER_TOOL), Path("in.txt"), Path("out.txt")};
    setup.terminal = QString::fromLocal8Bit(::ptsname(terminal));
    setup.standardError = Path("folder/stderr");
    // The child takes the test's environment as it is when it starts.
    const QByteArray testLocale = qgetenv("LC_ALL");
    // LC_ALL overrides the other locale variables, so the row's locale holds whatever the machine
    // has set. It is put back before the check of `started`, which may return. Where it was not
    // set it comes back empty, which counts as not set.
    qputenv("LC_ALL", locale);
    Child tool;
    const bool started = tool.Start(setup);
    qputenv("LC_ALL", testLocale);
    QVERIFY(started);
    QByteArray shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown += ReadAvailable(terminal)).contains("Key: ") && !echoes(), 60000);
    // The line break ends the line as the Enter key would; it must not become part of the key.
    const QByteArray line = typed + '\n';
    QCOMPARE(::write(terminal, line.constData(), static_cast<std::size_t>(line.size())), static_cast<ssize_t>(line.size()));
    QCOMPARE(tool.Wait(), Exited(exitCode));
    ::close(terminal);
    if (exitCode == 0) {
        QCOMPARE(ReadFile(Path("folder/stderr")), QByteArray());
        // No --encoding is given, so text_ is handled as Windows-1251 even where the key was typed
        // in UTF-8: the terminal's locale decides how the key is read, not the encoding of the
        // text.
        QVERIFY(ReadFile(Path("out.txt")) == Transform(text_, expected, false));
    } else {
        const QByteArray message = ReadFile(Path("folder/stderr"));
        QVERIFY2(message.startsWith("tarvil-cipher: the key typed cannot be") && message.contains(expected),
                 message.constData());
        // A key that is refused must leave no output, not even an empty file.
        QVERIFY(!QFile::exists(Path("out.txt")));
    }
}

void CipherToolTest::help()
{
    const Outcome outcome = RunTool({QStringLiteral("--help")});
    QCOMPARE(outcome.exitCode, 0);
    // Every option that takes a value, as the manual page's synopsis gives them.
    QCOMPARE(outcome.standardOutput.split('\n').constFirst(),
             QByteArray("Usage: tarvil-cipher [--decrypt] [--encoding ENCODING] [--key-file FILE] [INPUT [OUTPUT]]"));
    // The help has to tell users that the key is not an argument, since a command line can be seen
    // by other users of the machine.
    QVERIFY(outcome.standardOutput.contains("never taken from the command line"));
    QVERIFY(outcome.standardOutput.contains("-e, --encoding=ENCODING"));
}

void CipherToolTest::version()
{
    const Outcome outcome = RunTool({QStringLiteral("--version")});
    QCOMPARE(outcome.exitCode, 0);
    // The version comes from the library's header, so the tool and the library cannot name
    // different ones unnoticed.
    QCOMPARE(outcome.standardOutput.split('\n').constFirst(), QByteArray("tarvil-cipher (tarvil) ") + tarvil::kVersion);
    QVERIFY(outcome.standardOutput.contains("GPL"));
    QCOMPARE(outcome.standardError, QByteArray());
}

// Unlike the other tests' main, this one makes a QCoreApplication, though still without a display.
QTEST_GUILESS_MAIN(CipherToolTest)
#include "cipher_tool_test.moc"
