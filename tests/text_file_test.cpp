/*
 * Checks how text files are loaded and saved by writing real files into a temporary folder and
 * comparing bytes, reported encodings and whole error messages. Qt Test runs each slot ending in
 * _data once to fill a table, then for each row calls init(), which makes a new folder, and the
 * slot of the same name without the suffix. That slot fetches the row's columns, prepares files,
 * calls tarvil::LoadTextFile or tarvil::SaveTextFile and compares the outcome. Rows share no
 * files, so they can run in any order, but a slot that changes process limits, mounts or folder
 * rights must put them back itself.
 */
#include "cp1251.h"
#include "test_files.h"
#include "line_breaks.h"
#include "encodings.h"
#include "text_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The user and group id the forked child of saveIntoAFolderWithoutWriteRight takes when the tests
// run as root.
constexpr uid_t kNobody = 65534;



// Bytes 1 to 255 but CR and LF: every character a pane holds, line breaks aside.
std::string EveryCharacterButLineBreaks()
{
    std::string all;
    // Zero is left out because a zero byte ends a loaded text. The 255 other values less CR and LF
    // make 253 characters.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    return all;
}

// Gives a path as the bytes that the loader and the POSIX calls take. The string is returned by
// value, so a pointer from c_str() on the result lasts just to the end of the call it is passed
// to.
std::string Native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// A file of `line` `repeats` times, then `tail`.
void WriteRepeated(const QString &path, const QByteArray &line, qsizetype repeats, const QByteArray &tail = {})
{
    // A failing QVERIFY returns from this helper and not from the test that called it, so callers
    // look at QTest::currentTestFailed() before they use the file. The destructor flushes and
    // closes it, so the file is complete on return.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray chunk = line.repeated(qsizetype{1} << 20);
    // Both the chunk and the whole are whole numbers of lines, so the shortened last write also
    // ends at a line's end. For 67 108 865 times "a", 64 writes of 1 MiB are followed by one of a
    // single byte, and then left is negative.
    for (qsizetype left = repeats * line.size(); left > 0; left -= chunk.size())
        QVERIFY(file.write(chunk.constData(), std::min(left, chunk.size())) > 0);
    // An empty tail writes 0 bytes, which equals its size and passes.
    QCOMPARE(file.write(tail), tail.size());
}

// The bytes this thread has read from files so far, or -1 where the kernel
// does not count them.
qint64 BytesReadByThisThread()
{
    // The kernel's rchar figure counts the bytes handed out by read calls whether or not they came
    // from the page cache, so a file written a moment ago still counts in full when it is read.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The prefix "rchar: " is seven characters long, so mid(7) starts at the number.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

QStringList OpenDescriptors()
{
    // QDir::System keeps entries that lead to FIFOs, sockets and devices; without it a FIFO left
    // open would not show. The descriptor used for the listing itself takes the lowest free
    // number, so two listings are equal when nothing was left open in between.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

// The message a load or save throws, or "" when it succeeds.
template<typename Step>
QString ErrorOf(Step step)
{
    // Just tarvil::TextFileError and types derived from it become text. Other exceptions pass on
    // to the test and fail it. A QCOMPARE inside step returns from step alone, so the caller's
    // code after ErrorOf still runs.
    try {
        step();
    } catch (const tarvil::TextFileError &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Needed before these types can be table columns for addColumn and QFETCH, and it has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(tarvil::EncodingChoice)
Q_DECLARE_METATYPE(tarvil::TextEncoding)

class TextFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: init runs before each row, and a slot with the suffix
    // _data supplies the rows for its namesake. Renaming one of a pair alone leaves the test
    // without its table.
    void init();
    void normaliseInAnyPieces_data();
    void normaliseInAnyPieces();
    void load_data();
    void load();
    void loadRefusals_data();
    void loadRefusals();
    void loadFailures_data();
    void loadFailures();
    void deviceOfEndlessZerosLoadsEmpty();
    void progressAndStop_data();
    void progressAndStop();
    void fileGrowingWhileReadLoadsWhole_data();
    void fileGrowingWhileReadLoadsWhole();
    void textShorterThanItsFileKeepsNoSparePages_data();
    void textShorterThanItsFileKeepsNoSparePages();
    void capacity_data();
    void capacity();
    void loadStopsReadingOncePastTheCapacity_data();
    void loadStopsReadingOncePastTheCapacity();
    void saveWritesExactlyTheBytes_data();
    void saveWritesExactlyTheBytes();
    void saveFailures_data();
    void saveFailures();
    void saveReportsAFailedLastStep();
    void saveIntoAFolderWithoutWriteRight();

private:
    // Valid after init() has run, so the _data slots cannot use it: they run before the row's
    // folder exists. Tables that need the folder hold a placeholder instead.
    QString Path(const char *name) const { return dir_->filePath(QString::fromUtf8(name)); }
    // Owns the folder of the current row; its destructor removes the folder with all that is in
    // it.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TextFileTest::init()
{
    // The assignment also destroys the previous row's folder, so names such as in.txt start out
    // absent each time.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TextFileTest::normaliseInAnyPieces_data()
{
    QTest::addColumn<std::string>("input");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("LF") << std::string("a\nb") << std::string("a\r\nb");
    QTest::newRow("CR LF stays") << std::string("a\r\nb") << std::string("a\r\nb");
    QTest::newRow("lone CR at the end") << std::string("a\r") << std::string("a\r\n");
    // The order matters: CR LF is one break, but LF followed by CR is a break and then a lone CR,
    // which is another.
    QTest::newRow("LF CR is two") << std::string("\n\r") << std::string("\r\n\r\n");
    // The first CR stands alone and the second pairs with the LF, so three bytes become two breaks
    // and not three.
    QTest::newRow("CR CR LF is two") << std::string("\r\r\n") << std::string("\r\n\r\n");
    // 0x98 is the one byte to which Windows-1251 assigns no character; it must pass through like
    // the others.
    QTest::newRow("other bytes untouched") << std::string("\t\xA0\x98\xFF") << std::string("\t\xA0\x98\xFF");
    // The length is given because a string made from the literal alone would stop at its zero
    // byte.
    QTest::newRow("ends at a zero") << std::string("ab\0\ncd", 6) << std::string("ab");
    // The zero ends the text right after a CR, which must still be completed to CR LF.
    QTest::newRow("CR before the zero") << std::string("a\r\0b", 4) << std::string("a\r\n");
    QTest::newRow("empty") << std::string() << std::string();
}

void TextFileTest::normaliseInAnyPieces()
{
    QFETCH(std::string, input);
    QFETCH(std::string, expected);

    // Runs the input in each piece size from one byte up to the whole, so that a break is cut at
    // each possible place: with size 2, "a\r\nb" arrives as "a\r" and "\nb". The lower bound of 1
    // gives the empty input one round, in which Finish is called without any Append.
    for (std::size_t pieceSize = 1; pieceSize <= std::max<std::size_t>(1, input.size()); ++pieceSize) {
        tarvil::LineBreakNormaliser normaliser;
        std::string out;
        // A false from Append ends the feeding, and Finish is called in either case. Both take the
        // same out, which gathers the text over all the pieces.
        for (std::size_t at = 0; at < input.size(); at += pieceSize)
            if (!normaliser.Append(std::string_view(input).substr(at, pieceSize), out))
                break;
        normaliser.Finish(out);
        QCOMPARE(AsBytes(out), AsBytes(expected));
    }
}

void TextFileTest::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<tarvil::EncodingChoice>("choice");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<tarvil::TextEncoding>("encoding");

    using tarvil::EncodingChoice;
    constexpr auto automatic = EncodingChoice::Automatic;
    constexpr auto cp1251 = EncodingChoice::Windows1251;
    constexpr auto utf8 = EncodingChoice::Utf8;
    constexpr auto asCp1251 = tarvil::TextEncoding::Windows1251;
    constexpr auto asUtf8 = tarvil::TextEncoding::Utf8;
    // Turns a UTF-8 literal of this source into Windows-1251 bytes: "Ж" is D0 96 in the source and
    // the single byte C6 after it.
    const auto cp = [](const char *text) { return QByteArray::fromStdString(Cp1251(text)); };
    // The UTF-8 byte order mark. A load that reads the file as UTF-8 drops it from the text; a
    // load as Windows-1251 keeps its three bytes.
    const QByteArray mark = QByteArrayLiteral("\xEF\xBB\xBF");
    // A piece of the file is read at a time: a character across two pieces.
    const QByteArray firstPiece(1 << 20, 'a');

    // ASCII bytes are the same in both encodings, and the guess then reports Windows-1251. It
    // takes a mark or a valid character beyond ASCII to make it UTF-8.
    QTest::newRow("a LF b") << QByteArrayLiteral("a\nb") << automatic << QByteArrayLiteral("a\r\nb") << asCp1251;
    QTest::newRow("empty file") << QByteArray() << automatic << QByteArray() << asCp1251;
    QTest::newRow("zero byte ends the text") << QByteArray("ab\0cd", 5) << automatic << QByteArrayLiteral("ab")
                                             << asCp1251;
    // The literal is split because the "a" would otherwise be taken as a further hex digit of
    // \xFE. The six bytes are FF FE 61 00 62 00, so the text ends before the fourth.
    QTest::newRow("UTF-16 stops at its first zero") << QByteArray("\xFF\xFE" "a\0b\0", 6) << automatic
                                                    << QByteArrayLiteral("\xFF\xFE" "a") << asCp1251;
    QTest::newRow("Windows-1251 text") << cp("Привет,\rмир\n") << automatic << cp("Привет,\r\nмир\r\n") << asCp1251;
    QTest::newRow("ASCII only") << QByteArrayLiteral("plain\r\n") << automatic << QByteArrayLiteral("plain\r\n")
                                << asCp1251;

    QTest::newRow("UTF-8 with Cyrillic") << QByteArray("Привет,\rмир\n") << automatic << cp("Привет,\r\nмир\r\n")
                                         << asUtf8;
    // Each byte value must come back from its UTF-8 form, also 0x98, for which Utf8FromWindows1251
    // has to make something that loads as 0x98 again.
    QTest::newRow("UTF-8, every Windows-1251 character")
        << QByteArray::fromStdString(tarvil::Utf8FromWindows1251(EveryCharacterButLineBreaks())) << automatic
        << QByteArray::fromStdString(EveryCharacterButLineBreaks()) << asUtf8;
    QTest::newRow("mark, then UTF-8") << QByteArray(mark + "Жx") << automatic << cp("Жx") << asUtf8;
    QTest::newRow("mark and ASCII") << QByteArray(mark + "x") << automatic << QByteArrayLiteral("x") << asUtf8;
    // No text is left after the mark, yet the encoding is still reported as UTF-8, so the mark
    // alone settles it.
    QTest::newRow("mark alone") << mark << automatic << QByteArray() << asUtf8;
    // FF occurs in no valid UTF-8, but it lies after the zero byte and so must not turn the guess
    // to Windows-1251.
    QTest::newRow("UTF-8 up to a zero, any bytes after") << QByteArray("Ж\0\xFF", 4) << automatic << cp("Ж")
                                                         << asUtf8;
    // One byte less than a piece comes first, so D0 is the last byte of the first piece and 96 the
    // first of the second. The decoder has to carry the half character over.
    QTest::newRow("UTF-8 character across two pieces") << QByteArray(firstPiece.left(firstPiece.size() - 1) + "Ж") << automatic
                                                       << QByteArray(firstPiece.left(firstPiece.size() - 1) + cp("Ж")) << asUtf8;

    // Windows-1251 bytes that are UTF-8 by chance: "РђР±" is UTF-8 "Аб".
    QTest::newRow("valid UTF-8 by chance, guessed") << cp("РђР±") << automatic << cp("Аб") << asUtf8;
    // The same bytes as in the row above, D0 90 D0 B1, stay four characters when the encoding is
    // chosen, because nothing is guessed then.
    QTest::newRow("valid UTF-8 by chance, as Windows-1251") << cp("РђР±") << cp1251 << cp("РђР±") << asCp1251;
    QTest::newRow("mark, as Windows-1251") << QByteArray(mark + "x") << cp1251 << QByteArray(mark + "x") << asCp1251;
    QTest::newRow("ASCII as UTF-8") << QByteArrayLiteral("a\nb") << utf8 << QByteArrayLiteral("a\r\nb") << asUtf8;
    // The character é has no place in Windows-1251 and is refused in a UTF-8 load. Read as
    // Windows-1251, its bytes C3 A9 are just two characters.
    QTest::newRow("UTF-8 with a missing character, as Windows-1251")
        << QByteArray("é\n") << cp1251 << QByteArray("é\r\n") << asCp1251;

    // One invalid byte makes the whole file Windows-1251, so the "Ж" before it, valid by itself,
    // must come out as its two bytes D0 96 and not as C6.
    QTest::newRow("a byte no UTF-8 has") << QByteArray("Ж\n\xFF") << automatic << QByteArray("Ж\r\n\xFF") << asCp1251;
    // D0 opens a character of two bytes, so that it is invalid shows at the end of the file and
    // not before.
    QTest::newRow("character cut short at the end") << QByteArray("ab\xD0") << automatic << QByteArray("ab\xD0")
                                                    << asCp1251;
    // C0 AF would be "/" spelt in two bytes, which UTF-8 forbids.
    QTest::newRow("overlong form") << QByteArray("Ж\xC0\xAF") << automatic << QByteArray("Ж\xC0\xAF") << asCp1251;
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 may not hold.
    QTest::newRow("surrogate") << QByteArray("Ж\xED\xA0\x80") << automatic << QByteArray("Ж\xED\xA0\x80") << asCp1251;
    // A file guessed as UTF-8 is refused for é, but the FF after it shows that it is not UTF-8 at
    // all. The refusal must therefore wait until the rest has been checked.
    QTest::newRow("missing character, then invalid UTF-8") << QByteArray("é\xFF") << automatic << QByteArray("é\xFF")
                                                            << asCp1251;
    // The FF comes after 1 048 579 bytes, in the second piece, when the first has already passed
    // as UTF-8. The text made so far must be replaced by the file's own bytes.
    QTest::newRow("invalid UTF-8 in a later piece") << QByteArray(QByteArray("Ж\n") + firstPiece + "\xFF\n") << automatic
                                                    << QByteArray(QByteArray("Ж\r\n") + firstPiece + "\xFF\r\n") << asCp1251;
    // Windows-1251 lines over more pieces, not UTF-8 from the first piece on
    // or from the second: every byte of them, to the end.
    const QByteArray lines = QByteArray::fromStdString(EveryCharacterButLineBreaks() + "\r\n").repeated(10000);
    // A line is 253 characters and CR LF, 255 bytes; 10 000 of them are 2 550 000 bytes, which
    // take three pieces of 1 MiB.
    QTest::newRow("guessed Windows-1251 over several pieces") << lines << automatic << lines << asCp1251;
    QTest::newRow("guessed Windows-1251 in the second piece, more pieces after")
        << QByteArray(firstPiece + "\n" + lines) << automatic << QByteArray(firstPiece + "\r\n" + lines) << asCp1251;
}

void TextFileTest::load()
{
    QFETCH(QByteArray, file);
    QFETCH(tarvil::EncodingChoice, choice);
    QFETCH(QByteArray, expected);
    QFETCH(tarvil::TextEncoding, encoding);

    WriteFile(Path("in.txt"), file);
    // No row here may be refused: an exception from the loader leaves the slot and fails the row.
    const tarvil::LoadedText loaded = tarvil::LoadTextFile(Native(Path("in.txt")), choice);
    QCOMPARE(AsBytes(loaded.View()), expected);
    QCOMPARE(loaded.encoding, encoding);
}

void TextFileTest::loadRefusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<tarvil::EncodingChoice>("choice");
    QTest::addColumn<QString>("message");

    // The row's folder is not known yet, so loadRefusals puts the path in place of %path. The
    // numbers go in first through arg(), which ignores %path, so a path that held a percent sign
    // and a digit could not be altered by it.
    const QString notUtf8 = QStringLiteral("Cannot load file \"%path\" as UTF-8. Invalid UTF-8 at byte offset %1. "
                                           "Choosing \"Windows-1251\" in the open dialog loads the file's bytes as "
                                           "they are");
    const QString missing = QStringLiteral("Cannot load file \"%path\". The character %1 at line %2, column %3 is not "
                                           "in Windows-1251. Choosing \"Windows-1251\" in the open dialog loads the "
                                           "file's bytes as they are");
    using tarvil::EncodingChoice;
    // The offset is that of the first byte of the bad sequence: "a" is 0, "b" is 1 and the
    // unfinished D0 is 2.
    QTest::newRow("UTF-8 chosen, cut short") << QByteArray("ab\xD0") << EncodingChoice::Utf8 << notUtf8.arg(2);
    // "Пр" is CF F0 in Windows-1251. CF opens a character of two bytes, F0 cannot continue it, so
    // the very first byte is at fault.
    QTest::newRow("UTF-8 chosen, Windows-1251 bytes") << QByteArray::fromStdString(Cp1251("Привет"))
                                                      << EncodingChoice::Utf8 << notUtf8.arg(0);
    // The zero byte ends the text in the piece that holds both.
    QTest::newRow("UTF-8 chosen, a missing character, then invalid, then zero")
        << QByteArray("\xC3\xA9\xD0\x01\0x", 6) << EncodingChoice::Utf8 << notUtf8.arg(2);
    // The three bytes of the mark and the "x" come before FF, which gives offset 4. The mark also
    // settles the encoding, so an invalid byte is an error here and not a reason to fall back to
    // Windows-1251.
    QTest::newRow("mark, then invalid, counted from the file's start")
        << QByteArray("\xEF\xBB\xBFx\xFF") << EncodingChoice::Automatic << notUtf8.arg(4);
    // Columns count characters from 1: three letters and a space make é the fifth, though seven
    // bytes precede it on its line.
    QTest::newRow("missing character on the second line") << QByteArray("Привет\nмир é!") << EncodingChoice::Automatic
                                                           << missing.arg(QStringLiteral("U+00E9")).arg(2).arg(5);
    QTest::newRow("CR LF and CR end lines, a tab is a column")
        << QByteArray("a\r\nb\r\t\xF0\x9F\x98\x80") << EncodingChoice::Automatic
        << missing.arg(QStringLiteral("U+1F600")).arg(3).arg(2);
    QTest::newRow("after the mark: the mark is no column")
        << QByteArray("\xEF\xBB\xBF\xC3\xA9") << EncodingChoice::Automatic << missing.arg(QStringLiteral("U+00E9")).arg(1).arg(1);
    // The mark is dropped just at the start of the file. The same three bytes after "Ж" are the
    // character U+FEFF, at column 2.
    QTest::newRow("a second mark is a character") << QByteArray("\xEF\xBB\xBFЖ\xEF\xBB\xBF") << EncodingChoice::Utf8
                                                  << missing.arg(QStringLiteral("U+FEFF")).arg(1).arg(2);
}

void TextFileTest::loadRefusals()
{
    QFETCH(QByteArray, file);
    QFETCH(tarvil::EncodingChoice, choice);
    QFETCH(QString, message);

    WriteFile(Path("in.txt"), file);
    // The returned text is dropped, since what matters is the message. If the load succeeds,
    // ErrorOf gives an empty string and the comparison fails.
    QCOMPARE(ErrorOf([&] { tarvil::LoadTextFile(Native(Path("in.txt")), choice); }),
             message.replace(QLatin1String("%path"), Path("in.txt")));
}

void TextFileTest::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << QStringLiteral("missing.txt") << QStringLiteral("No such file or directory");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    // Opening a FIFO to read normally waits for a writer. None exists here, so a load that waited
    // would hang the test instead of failing it.
    QTest::newRow("a FIFO, without blocking") << QStringLiteral("fifo") << QStringLiteral("Not a regular file");
}

void TextFileTest::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(Native(Path("fifo")).c_str(), 0644), 0);
    const QString path = dir_->filePath(name);
    // Taken after the folder and the FIFO are made, so that a difference later can come from the
    // load alone.
    const QStringList descriptors = OpenDescriptors();
    QCOMPARE(ErrorOf([&] { tarvil::LoadTextFile(Native(path), tarvil::EncodingChoice::Automatic); }),
             QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    QCOMPARE(OpenDescriptors(), descriptors); // a refusal closes what it opened
}

void TextFileTest::deviceOfEndlessZerosLoadsEmpty()
{
    // A character device is accepted, unlike the FIFO in loadFailures. It reports no useful size
    // and has no end, so the load can finish just because the first zero byte ends the text.
    const tarvil::LoadedText loaded = tarvil::LoadTextFile("/dev/zero", tarvil::EncodingChoice::Automatic);
    QCOMPARE(AsBytes(loaded.View()), QByteArray());
}

void TextFileTest::progressAndStop_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<tarvil::EncodingChoice>("choice");

    using tarvil::EncodingChoice;
    QTest::newRow("Windows-1251") << QByteArray::fromStdString(Cp1251("ж\n")) << EncodingChoice::Windows1251;
    QTest::newRow("guessed, ASCII") << QByteArrayLiteral("ab\r\n") << EncodingChoice::Automatic;
    QTest::newRow("guessed, UTF-8") << QByteArrayLiteral("Ж\n") << EncodingChoice::Automatic;
    // E6 0A is not valid UTF-8, so the guess changes in the first piece. The reported progress may
    // not step back because of it.
    QTest::newRow("guessed, Windows-1251") << QByteArray::fromStdString(Cp1251("ж\n")) << EncodingChoice::Automatic;
    QTest::newRow("UTF-8") << QByteArrayLiteral("Ж\n") << EncodingChoice::Utf8;
}

// Progress counts up to the file's size; a load told to stop reads no
// further piece and ends with LoadCancelled.
void TextFileTest::progressAndStop()
{
    QFETCH(QByteArray, line);
    QFETCH(tarvil::EncodingChoice, choice);

    // Larger than the page warmer goes ahead of the writing, so that a stop
    // finds it waiting.
    const qsizetype size = (qsizetype{3} << 22) / line.size() * line.size(); // 12 MiB or so
    WriteRepeated(Path("in.txt"), line, size / line.size());
    if (QTest::currentTestFailed())
        return;
    std::vector<std::size_t> reported;
    std::size_t totalTold = 0;
    // Returning true lets the load go on. The values gathered here are used again below, to check
    // where the stopped load ended.
    const auto follow = [&](std::size_t read, std::size_t total) {
        totalTold = total;
        reported.push_back(read);
        return true;
    };
    QVERIFY(tarvil::LoadTextFile(Native(Path("in.txt")), choice, follow).bytes.size() != 0);
    QCOMPARE(totalTold, std::size_t(size));
    // Equal neighbours are allowed, so a piece may be reported twice, but a value may not fall.
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    QCOMPARE(reported.back(), std::size_t(size));
    QVERIFY(reported.size() >= 4); // in pieces, not once at the end

    std::size_t calls = 0;
    std::size_t readWhenStopped = 0;
    const auto stopAtTheSecond = [&](std::size_t read, std::size_t) {
        readWhenStopped = read;
        // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and stops.
        return ++calls < 2;
    };
    QVERIFY_THROWS_EXCEPTION(tarvil::LoadCancelled,
                             tarvil::LoadTextFile(Native(Path("in.txt")), choice, stopAtTheSecond));
    // Exactly two calls: after the answer to stop, the loader may not ask again. The count it
    // stopped at is the second one of the full load, so both loads went through the file in the
    // same steps.
    QCOMPARE(calls, std::size_t(2));
    QCOMPARE(readWhenStopped, reported[1]);
}

void TextFileTest::capacity_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qsizetype>("repeats");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<tarvil::EncodingChoice>("choice");
    QTest::addColumn<bool>("fits");

    using tarvil::EncodingChoice;
    // 67 108 864 bytes of text, line breaks counted as CR LF. It has to agree with the loader's
    // own limit, and loadStopsReadingOncePastTheCapacity_data repeats it.
    constexpr qsizetype kCapacity = qsizetype{64} << 20;
    const QByteArray none;
    // The size is given because the array would otherwise be empty, ending at its leading zero.
    const QByteArray zeroThenMore("\0more", 5);
    const QByteArray cyrillic("Ж");
    const QByteArray euro("€");
    QTest::newRow("exactly the capacity") << QByteArrayLiteral("a") << kCapacity << none << EncodingChoice::Windows1251
                                          << true;
    QTest::newRow("one byte more") << QByteArrayLiteral("a") << kCapacity + 1 << none << EncodingChoice::Windows1251
                                   << false;
    // 33 554 433 line feeds, little more than half the capacity as a file, become 67 108 866 bytes
    // of CR LF, two too many.
    QTest::newRow("line breaks grow past it") << QByteArrayLiteral("\n") << kCapacity / 2 + 1 << none
                                              << EncodingChoice::Windows1251 << false;
    QTest::newRow("far larger file") << QByteArrayLiteral("b") << kCapacity + (qsizetype{16} << 20) << none
                                     << EncodingChoice::Windows1251 << false;
    // Reading stops at the zero byte, but the text before it is already too
    // long: the check must come while reading, not only at the end.
    QTest::newRow("exactly the capacity, then a zero byte") << QByteArrayLiteral("a") << kCapacity << zeroThenMore
                                                            << EncodingChoice::Windows1251 << true;
    QTest::newRow("over the capacity, then a zero byte") << QByteArrayLiteral("a") << kCapacity + 1 << zeroThenMore
                                                         << EncodingChoice::Windows1251 << false;
    // The capacity counts the pane's bytes, not the file's.
    QTest::newRow("guessed: ASCII, one byte more") << QByteArrayLiteral("a") << kCapacity + 1 << none
                                                   << EncodingChoice::Automatic << false;
    QTest::newRow("guessed: line breaks grow past it") << QByteArrayLiteral("\n") << kCapacity / 2 + 1 << none
                                                       << EncodingChoice::Automatic << false;
    // The file is 128 MiB, twice the capacity, but each character becomes one byte of text, so it
    // just fits.
    QTest::newRow("UTF-8 of two bytes a character, exactly the capacity")
        << cyrillic << kCapacity << none << EncodingChoice::Automatic << true;
    QTest::newRow("UTF-8 of two bytes a character, one more") << cyrillic << kCapacity + 1 << none
                                                              << EncodingChoice::Automatic << false;
    // Here the file is 192 MiB for a text of 64 MiB, so a limit on the file's size would refuse it
    // wrongly.
    QTest::newRow("UTF-8 of three bytes a character, exactly the capacity")
        << euro << kCapacity << none << EncodingChoice::Utf8 << true;
    QTest::newRow("UTF-8 of three bytes a character, one more") << euro << kCapacity + 1 << none
                                                                << EncodingChoice::Utf8 << false;
}

void TextFileTest::capacity()
{
    QFETCH(QByteArray, line);
    QFETCH(qsizetype, repeats);
    QFETCH(QByteArray, tail);
    QFETCH(tarvil::EncodingChoice, choice);
    QFETCH(bool, fits);

    WriteRepeated(Path("big.txt"), line, repeats, tail);
    if (QTest::currentTestFailed())
        return;
    const QString error = ErrorOf([&] {
        const tarvil::LoadedText loaded = tarvil::LoadTextFile(Native(Path("big.txt")), choice);
        // In the rows that fit, a line becomes one byte of text, so the size equals repeats. In
        // the others the load throws before this comparison is reached; should it not throw, the
        // message below is empty and fails.
        QCOMPARE(loaded.bytes.size(), std::size_t(repeats));
    });
    QCOMPARE(error, fits ? QString() : QStringLiteral("Text exceeds memo capacity"));
}

void TextFileTest::loadStopsReadingOncePastTheCapacity_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<tarvil::EncodingChoice>("choice");
    QTest::addColumn<qsizetype>("bytesForTheCapacity");

    using tarvil::EncodingChoice;
    constexpr qsizetype kCapacity = qsizetype{64} << 20;
    QTest::newRow("Windows-1251 chosen") << QByteArrayLiteral("a") << EncodingChoice::Windows1251 << kCapacity;
    // Each LF of the file makes two bytes of text, so 32 MiB of file already fill the pane.
    QTest::newRow("line breaks that grow, Windows-1251 chosen") << QByteArrayLiteral("\n")
                                                                << EncodingChoice::Windows1251 << kCapacity / 2;
    QTest::newRow("guessed Windows-1251") << QByteArray::fromStdString(Cp1251("ж")) << EncodingChoice::Automatic
                                          << kCapacity;
    // An ASCII byte takes one byte of text in either encoding, so the loader can refuse the file
    // at the capacity although it has not settled the guess.
    QTest::newRow("guessed, ASCII that may yet be UTF-8") << QByteArrayLiteral("a") << EncodingChoice::Automatic
                                                          << kCapacity;
    QTest::newRow("UTF-8 chosen") << QByteArrayLiteral("a") << EncodingChoice::Utf8 << kCapacity;
}

// A file that goes on far past the capacity, as a source that never ends
// would, is refused without being read to its end: the loader reads on at
// most a few of its pieces (a megabyte each) past the bytes that make the
// pane's capacity.
void TextFileTest::loadStopsReadingOncePastTheCapacity()
{
    QFETCH(QByteArray, line);
    QFETCH(tarvil::EncodingChoice, choice);
    QFETCH(qsizetype, bytesForTheCapacity);

    // The file goes on four times as far as reading may. For the row of line feeds the file is 48
    // MiB and at most 36 MiB may be read, so a loader that reads to the end is well over the
    // bound.
    constexpr qsizetype kFurther = qsizetype{16} << 20;
    constexpr qsizetype kReadOnAtMost = qsizetype{4} << 20;
    WriteRepeated(Path("long.txt"), line, bytesForTheCapacity + kFurther);
    if (QTest::currentTestFailed())
        return;
    // Taken after the file is written, so that the difference covers the load. Reading the counter
    // itself adds a few bytes, which the allowance easily takes in.
    const qint64 readBefore = BytesReadByThisThread();
    if (readBefore < 0)
        QSKIP("the kernel counts no bytes read here");
    const QString error = ErrorOf([&] { tarvil::LoadTextFile(Native(Path("long.txt")), choice); });
    const qint64 read = BytesReadByThisThread() - readBefore;
    QCOMPARE(error, QStringLiteral("Text exceeds memo capacity"));
    QVERIFY2(read <= bytesForTheCapacity + kReadOnAtMost, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
}

void TextFileTest::fileGrowingWhileReadLoadsWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<tarvil::EncodingChoice>("choice");
    QTest::addColumn<QByteArray>("expectedLine");

    using tarvil::EncodingChoice;
    const QByteArray cp1251 = QByteArray::fromStdString(Cp1251("ж\r\n"));
    QTest::newRow("Windows-1251") << cp1251 << EncodingChoice::Windows1251 << cp1251;
    // Three bytes of UTF-8 with a bare LF become three bytes of text, C6 0D 0A, so file and text
    // grow at the same rate.
    QTest::newRow("guessed, UTF-8") << QByteArrayLiteral("Ж\n") << EncodingChoice::Automatic
                                    << QByteArray::fromStdString(Cp1251("Ж\r\n"));
    QTest::newRow("guessed, Windows-1251, read again") << cp1251 << EncodingChoice::Automatic << cp1251;
}

// The text's room, and the pages put in ahead of the writing, follow the
// file's size when opened: a file that grows to seven times that as it is
// read still loads whole, its text moved to a larger room on the way.
void TextFileTest::fileGrowingWhileReadLoadsWhole()
{
    QFETCH(QByteArray, line);
    QFETCH(tarvil::EncodingChoice, choice);
    QFETCH(QByteArray, expectedLine);

    constexpr qsizetype kOpenedSize = qsizetype{2} << 20;
    // All the lines are 3 bytes long, so this is 699 050 lines. Each call of grow adds 349 525
    // more, just under 1 MiB, and twelve calls reach the limit of 4 194 300.
    const qsizetype repeats = kOpenedSize / line.size();
    WriteRepeated(Path("growing.txt"), line, repeats);
    if (QTest::currentTestFailed())
        return;
    QFile file(Path("growing.txt"));
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray more = line.repeated(repeats / 2);
    qsizetype written = 0;
    // Called between pieces, it lengthens the file while the loader still has it open. The limit
    // is needed because growth without an end would keep the loader reading until the capacity was
    // passed.
    const auto grow = [&](std::size_t, std::size_t) {
        if (written < 6 * repeats) {
            file.write(more);
            // QFile holds small writes back in its buffer; without the flush the loader could meet
            // the end of the file before the new lines are there.
            file.flush();
            written += repeats / 2;
        }
        return true;
    };
    const tarvil::LoadedText loaded = tarvil::LoadTextFile(Native(Path("growing.txt")), choice, grow);
    // Counts the lines really appended, so the comparison holds also if grow was called fewer
    // times than the limit allows.
    QCOMPARE(AsBytes(loaded.View()), expectedLine.repeated(repeats + written));
}

void TextFileTest::textShorterThanItsFileKeepsNoSparePages_data()
{
    QTest::addColumn<tarvil::EncodingChoice>("choice");

    QTest::newRow("UTF-8") << tarvil::EncodingChoice::Utf8;
    QTest::newRow("guessed") << tarvil::EncodingChoice::Automatic;
}

// The pages put in ahead of the writing, for as many bytes as the file held,
// are given back past the text: a UTF-8 file of Russian letters makes a text
// of half its size, which would otherwise keep the rest taken for as long
// as it is shown.
void TextFileTest::textShorterThanItsFileKeepsNoSparePages()
{
    QFETCH(tarvil::EncodingChoice, choice);

    // 36 letters of two bytes, six spaces and LF are 79 bytes in the file and, with CR LF, 44 in
    // the text. About 7 MiB of the room for a 16 MiB file are thus left over.
    const QByteArray line = QStringLiteral("Съешь же ещё этих мягких французских булок\n").toUtf8();
    const qsizetype repeats = (qsizetype{16} << 20) / line.size();
    WriteRepeated(Path("russian.txt"), line, repeats);
    if (QTest::currentTestFailed())
        return;
    const tarvil::LoadedText loaded = tarvil::LoadTextFile(Native(Path("russian.txt")), choice);
    QCOMPARE(loaded.encoding, tarvil::TextEncoding::Utf8);

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto textEnd = reinterpret_cast<std::uintptr_t>(loaded.bytes.data() + loaded.bytes.size());
    // Rounds up to a page boundary, since the page with the last byte of the text must stay. With
    // pages of 4096, an end at 4097 gives 8192 and an end at 4096 stays. The mask works because a
    // page size is a power of two.
    const std::uintptr_t spare = (textEnd + page - 1) & ~(page - 1);
    const auto fileEnd = reinterpret_cast<std::uintptr_t>(loaded.bytes.data()) + static_cast<std::uintptr_t>(line.size() * repeats);
    // The differences below are unsigned and would wrap to a huge length if the text reached past
    // this point.
    QVERIFY(fileEnd > spare);
    std::vector<unsigned char> resident((fileEnd - spare + page - 1) / page);
    // mincore wants an address on a page boundary, which spare is, and fails for a range that is
    // not mapped. The 0 therefore also says that the room is still reserved, with just its pages
    // given back.
    QCOMPARE(mincore(reinterpret_cast<void *>(spare), fileEnd - spare, resident.data()), 0);
    // Bit 0 tells whether the page is in memory; the other bits carry no defined meaning and are
    // masked out.
    QCOMPARE(std::count_if(resident.begin(), resident.end(), [](unsigned char in) { return (in & 1) != 0; }), 0);
}

void TextFileTest::saveWritesExactlyTheBytes_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<tarvil::TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("expected");

    constexpr auto cp1251 = tarvil::TextEncoding::Windows1251;
    constexpr auto utf8 = tarvil::TextEncoding::Utf8;
    // Unlike EveryCharacterButLineBreaks this holds LF and CR too, and in rising order they stand
    // apart as lone breaks. Saving must write them as they are and not turn them into CR LF.
    const QByteArray every = QByteArray::fromStdString([] {
        std::string all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        return all;
    }());
    QTest::newRow("x CR LF, new file") << QByteArray() << QByteArrayLiteral("x\r\n") << cp1251
                                       << QByteArrayLiteral("x\r\n");
    QTest::newRow("no final line break added") << QByteArray() << QByteArrayLiteral("x\r\ny") << cp1251
                                               << QByteArrayLiteral("x\r\ny");
    QTest::newRow("longer old file replaced") << QByteArrayLiteral("a much longer old text") << QByteArrayLiteral("new")
                                              << cp1251 << QByteArrayLiteral("new");
    // Saving an empty text must still empty the file that is there, not leave the old one.
    QTest::newRow("empty text, empty file") << QByteArrayLiteral("old") << QByteArray() << cp1251 << QByteArray();
    QTest::newRow("every byte") << QByteArray() << every << cp1251 << every;
    QTest::newRow("UTF-8: CR LF kept, no mark") << QByteArray() << QByteArray::fromStdString(Cp1251("Ж\r\n€"))
                                                << utf8 << QByteArray("Ж\r\n€");
    QTest::newRow("UTF-8: every byte") << QByteArrayLiteral("old") << every << utf8
                                       << QByteArray::fromStdString(tarvil::Utf8FromWindows1251(every.toStdString()));
    // Written a few megabytes at a time.
    const QByteArray large = every.repeated((qsizetype{9} << 20) / every.size());
    QTest::newRow("every byte, several pieces") << QByteArrayLiteral("old") << large << cp1251 << large;
    QTest::newRow("UTF-8: every byte, several pieces")
        << QByteArray() << large << utf8 << QByteArray::fromStdString(tarvil::Utf8FromWindows1251(large.toStdString()));
}

void TextFileTest::saveWritesExactlyTheBytes()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);
    QFETCH(tarvil::TextEncoding, encoding);
    QFETCH(QByteArray, expected);

    // An empty old column means that no file exists before the save, not that an empty one does.
    if (!old.isEmpty())
        WriteFile(Path("out.txt"), old);
    std::vector<std::size_t> written;
    tarvil::SaveTextFile(Native(Path("out.txt")), bytes.toStdString(), encoding,
                         [&](std::size_t done, std::size_t) { written.push_back(done); });
    QCOMPARE(ReadFile(Path("out.txt")), expected);
    QVERIFY(std::is_sorted(written.begin(), written.end()));
    // Progress counts the bytes of the text given, also for UTF-8, where the file becomes longer
    // than that. For an empty text the callback need not be called at all.
    QCOMPARE(written.empty() ? 0 : written.back(), std::size_t(bytes.size()));
}

void TextFileTest::saveFailures_data()
{
    QTest::addColumn<QString>("target");
    // In bytes; 0 leaves the limit of the process as it is.
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing folder") << QStringLiteral("%dir/none/out.txt") << 0
                                    << QStringLiteral("Cannot create file \"%dir/none/out.txt\". No such file or directory");
    QTest::newRow("read-only file") << QStringLiteral("%dir/readonly.txt") << 0
                                    << QStringLiteral("Cannot create file \"%dir/readonly.txt\". Permission denied");
    QTest::newRow("name of a folder") << QStringLiteral("%dir/folder") << 0
                                      << QStringLiteral("Cannot create file \"%dir/folder\". Is a directory");
    // Opening a FIFO to write normally waits for a reader, so the save must find out without
    // waiting that there is none.
    QTest::newRow("a FIFO that no program reads")
        << QStringLiteral("%dir/fifo") << 0
        << QStringLiteral("Cannot create file \"%dir/fifo\". A FIFO that no program is reading");
    // Opening /dev/full succeeds and writes to it fail as on a full disk, so the error comes from
    // writing and not from creating.
    QTest::newRow("full disk, small text") << QStringLiteral("/dev/full") << 0
                                           << QStringLiteral("Stream write error.\nNo space left on device");
    QTest::newRow("file size limit, large text") << QStringLiteral("%dir/old.txt") << 4096
                                                 << QStringLiteral("Stream write error.\nFile too large");
    // This file has a second name, so putting a new file in its place would part the two names. It
    // has to keep its old text when the save fails, like the file with one name.
    QTest::newRow("file size limit, second hard link") << QStringLiteral("%dir/linked.txt") << 4096
                                                       << QStringLiteral("Stream write error.\nFile too large");
}

void TextFileTest::saveFailures()
{
    QFETCH(QString, target);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, expected);
    target.replace(QLatin1String("%dir"), dir_->path());
    expected.replace(QLatin1String("%dir"), dir_->path());

    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    WriteFile(Path("old.txt"), "old text");
    WriteFile(Path("linked.txt"), "old text");
    QCOMPARE(::link(Native(Path("linked.txt")).c_str(), Native(Path("linked2.txt")).c_str()), 0);
    WriteFile(Path("readonly.txt"), "old text");
    QCOMPARE(::chmod(Native(Path("readonly.txt")).c_str(), 0444), 0);
    QCOMPARE(::mkfifo(Native(Path("fifo")).c_str(), 0600), 0);
    // Hidden entries are included, so that a temporary file with a leading dot left behind by a
    // failed save would show in the second listing.
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    const std::string large(1 << 20, 'x');

    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // A write past the file size limit raises SIGXFSZ, which by default ends the process. When it
    // is ignored, the write fails with "File too large" instead, which is what the rows expect.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (fileSizeLimit != 0) {
        // Lowers the soft limit and keeps the hard one, because an unprivileged process could not
        // raise a hard limit again afterwards.
        const struct rlimit limit {static_cast<rlim_t>(fileSizeLimit), saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // No check may stand between setting the limit and putting it back: a failing QCOMPARE returns
    // at once and would leave the limit on for later tests.
    const QString error = ErrorOf([&] { tarvil::SaveTextFile(Native(target), large); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    QCOMPARE(error, expected);
    // Checked for each row, whatever its target: a failed save leaves the old text in all four
    // files, under both names of the linked one.
    for (const char *name : {"old.txt", "linked.txt", "linked2.txt", "readonly.txt"})
        QCOMPARE(ReadFile(Path(name)), QByteArrayLiteral("old text"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TextFileTest::saveReportsAFailedLastStep()
{
    // A second hard link is written in place: the new text is made complete
    // in the temporary folder first, so on a full disk only the last step,
    // taking the room on the disk, fails. That must not pass for a save.
    if (::getuid() != 0)
        QSKIP("mounting a small disk needs root; CI runs as root");
    const QString disk = Path("disk");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("disk")));
    if (::mount("tmpfs", Native(disk).c_str(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("a small tmpfs cannot be mounted here");
    // Unmounts on each way out, also when a check below fails, because the temporary folder cannot
    // be removed while a disk is mounted in it. MNT_DETACH takes the disk out of the tree even if
    // a file on it is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(Native(disk).c_str(), MNT_DETACH); });
    const QString linked = disk + QStringLiteral("/linked.txt");
    WriteFile(linked, "old text");
    QCOMPARE(::link(Native(linked).c_str(), Native(disk + QStringLiteral("/linked2.txt")).c_str()), 0);
    QFile filler(disk + QStringLiteral("/filler"));
    // Unbuffered, so that the result of each write tells at once whether the disk took the block,
    // rather than whether a buffer did.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    // Ends at the first block that is not taken whole, which is when the disk is full.
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    // 256 KiB would fit on an empty disk of 1 MiB, so it is the filler that makes the save fail.
    const QString error = ErrorOf([&] { tarvil::SaveTextFile(Native(linked), std::string(256 << 10, 'x')); });
    QCOMPARE(error, QStringLiteral("Stream write error.\nNo space left on device"));
    QCOMPARE(ReadFile(linked), QByteArrayLiteral("old text"));
    QCOMPARE(ReadFile(disk + QStringLiteral("/linked2.txt")), QByteArrayLiteral("old text"));
}

void TextFileTest::saveIntoAFolderWithoutWriteRight()
{
    // Root ignores file rights, so the save runs as an unprivileged user.
    QCOMPARE(::chmod(Native(dir_->path()).c_str(), 0555), 0);
    // With rights 0555 the folder can be entered and listed by any user, so the child reaches it
    // after changing its user and fails just at creating the file.
    const std::string target = Native(Path("out.txt"));
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process has no right left to change it.
        // Status 2 tells a failed change of user from a wrong message, which is 1. When not run as
        // root, the child keeps its user, whom the rights bind already.
        if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        // The child leaves through _exit, so it neither goes on with the remaining tests nor runs
        // destructors that would remove the folder the parent still uses.
        const QString error = ErrorOf([&] { tarvil::SaveTextFile(target, "text"); });
        ::_exit(error.endsWith(QLatin1String("out.txt\". Permission denied")) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The rights are restored before the result is checked: a failing check returns, and without
    // write right an ordinary user could not have the folder cleaned up.
    QCOMPARE(::chmod(Native(dir_->path()).c_str(), 0700), 0);
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS means
    // anything.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!QFile::exists(Path("out.txt")));
}

// Makes a main with a QCoreApplication, so no display is needed. The class uses Q_OBJECT in a
// source file, so the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TextFileTest)
#include "text_file_test.moc"
