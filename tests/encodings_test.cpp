/*
 * Checks the conversion between UTF-8 and Windows-1251, the recognition of encodings by name and
 * by content, and the position reported for text that cannot be converted. Qt's codec and
 * handwritten rows say what is right; the portable engine then serves as the measure for the other
 * decoding engines. Outcome turns either the converted bytes or the error into one string, so
 * whole texts, texts in pieces and different engines can be compared directly. Text in pieces
 * passes through a single converter, in order, with the last piece marked as final.
 */
#include "cp1251.h"
#include "encodings.h"

#include <QStringDecoder>
#include <QTest>

#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

using tarvil::DecodeEngine;
using tarvil::TextEncoding;

Q_DECLARE_METATYPE(TextEncoding)
Q_DECLARE_METATYPE(std::optional<TextEncoding>)
Q_DECLARE_METATYPE(DecodeEngine)

namespace {

// Copies by length, so the zero byte in the table of all 256 values survives.
std::string Bytes(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// Stands for "no invalid byte" in columns of offsets; as a negative number it cannot be mistaken
// for one.
constexpr qsizetype kValid = -1;

// What a conversion gave, as a comparison shows it: the bytes, or the error
// with all it tells.
QString Outcome(const std::function<std::string()> &convert)
{
    try {
        // Hex keeps unprintable bytes readable in a failure message: the bytes 61 FF give "bytes
        // 61 ff".
        return QStringLiteral("bytes ") + QString::fromLatin1(AsBytes(convert()).toHex(' '));
    } catch (const tarvil::InvalidUtf8Error &error) {
        return QStringLiteral("invalid at %1").arg(error.Offset());
    } catch (const tarvil::UnrepresentableCharacterError &error) {
        // Offset, line and column are all part of the string, so two conversions that fail on the
        // same character but count differently do not compare equal.
        return QStringLiteral("%1 at %2, line %3, column %4")
            .arg(QString::fromStdString(tarvil::CharacterName(error.Character())))
            .arg(error.Offset())
            .arg(error.Line())
            .arg(error.Column());
    }
}

QString WholeOutcome(std::string_view utf8, DecodeEngine engine)
{
    return Outcome([&] { return tarvil::Windows1251FromUtf8(utf8, engine); });
}

// The text in pieces that end at `cuts`, in order, and one after the last.
QString PiecesOutcome(std::string_view utf8, DecodeEngine engine, const std::vector<std::size_t> &cuts,
                      bool dropByteOrderMark = false)
{
    // The cuts must be ascending and within the text, since cut - start is unsigned. An error in
    // any piece leaves the lambda at once, so bytes converted before it do not show in the
    // outcome.
    return Outcome([&] {
        // One converter serves all the pieces: it has to carry over a character cut in two, as
        // well as the offset, line and column reached so far.
        tarvil::Utf8ToWindows1251 converter(dropByteOrderMark, engine);
        std::string bytes;
        std::size_t start = 0;
        for (const std::size_t cut : cuts) {
            // Not final: an unfinished character at the end of this piece may still be completed
            // by the next one.
            converter.Convert(utf8.substr(start, cut - start), false, bytes);
            start = cut;
        }
        // Final: an unfinished character is now an error. This call is made even if the last cut
        // is at the end of the text and the piece is empty.
        converter.Convert(utf8.substr(start), true, bytes);
        return bytes;
    });
}

QString PortableOutcome(std::string_view utf8)
{
    return WholeOutcome(utf8, DecodeEngine::Portable);
}

// Russian words with a line break now and then, in UTF-8, `size` bytes or one more.
std::string RussianFiller(std::size_t size, unsigned seed)
{
    const char *const words[] = {"привет ", "мир", ", ", "съешь ", "ещё ", "мягких ", "булок\r\n", "Ёлка ", "a ", "\n"};
    // A fixed seed and a plain remainder, without a library distribution, give the same text on
    // every run.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % std::size(words)];
    // Cuts just after the last space at or before index size, so no multi-byte character is split.
    // If there is no such space, npos + 1 is 0 and the result is empty.
    return text.substr(0, text.find_last_of(' ', size) + 1);
}

// A text of characters of every kind the blocks meet, a fault among them now and then.
std::string RandomText(std::mt19937 &random)
{
    // Each of these has a byte in Windows-1251, so a text made of them alone converts.
    const char *const characters[] = {"a", " ", "\r", "\n", "\r\n", "Я", "ж", "п", "р", "ё", "Ё", "—", "–", "…",
                                      "«", "»", "№", "“", "”", "€", "™", "\u00A0", "ї", "Ґ", "\u0098", "ђ"};
    // Two kinds are mixed here: valid characters that Windows-1251 lacks, such as 中, and bytes
    // that are not UTF-8, such as a lone 80.
    const char *const faults[] = {"😀", "\xFF", "\x80", "\xD0", "\xE2\x80", "中", "\xD1\xA0", "\xC2\x80",
                                  "\xE2\x80\x80", "\xED\xA0\x80"};
    std::string text;
    // From 0 to 399 characters, so the empty text can occur as well.
    const std::size_t count = random() % 400;
    for (std::size_t i = 0; i < count; ++i)
        text += characters[random() % std::size(characters)];
    // About half of the texts get a fault. Its place is a byte position and may fall inside a
    // character, so the right outcome is not known here and the test takes it from the portable
    // engine.
    if (random() % 2 != 0)
        text.insert(random() % (text.size() + 1), faults[random() % std::size(faults)]);
    return text;
}

} // namespace

// Slots with a _data partner run once for each of its rows; the two table checks without one loop
// over their values themselves.
class EncodingsTest : public QObject {
    Q_OBJECT

private slots:
    void windows1251AgreesWithQt();
    void everyCharacterHasOneByteAtMost();
    void encodingNames_data();
    void encodingNames();
    void validation_data();
    void validation();
    void detection_data();
    void detection();
    void conversions_data();
    void conversions();
    void conversionErrors_data();
    void conversionErrors();
    void enginesAgreeAtEveryPlaceOfABlock_data();
    void enginesAgreeAtEveryPlaceOfABlock();
    void piecesCutAnywhere_data();
    void piecesCutAnywhere();
    void randomTexts_data();
    void randomTexts();
    void byteOrderMark_data();
    void byteOrderMark();
    void checkingGoesOnAfterAMissingCharacter_data();
    void checkingGoesOnAfterAMissingCharacter();
};

// Qt's own decoder is the reference for the table, byte by byte; 0x98, which
// the code page leaves empty, is U+0098 in both.
void EncodingsTest::windows1251AgreesWithQt()
{
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(static_cast<char>(byte));
    QStringDecoder decoder("windows-1251");
    const QString decoded = decoder.decode(all);
    // One UTF-16 unit for each byte is what lets the loop below use the byte as an index into the
    // decoded text.
    QCOMPARE(decoded.size(), 256);
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        QCOMPARE(tarvil::UnicodeFromWindows1251(b), char32_t{decoded.at(byte).unicode()});
        // Byte to character and back must return the same byte, for 0x98 too.
        QCOMPARE(tarvil::Windows1251FromUnicode(tarvil::UnicodeFromWindows1251(b)), std::optional<unsigned char>(b));
    }
    QCOMPARE(tarvil::UnicodeFromWindows1251(0x98), char32_t{0x98});
    QVERIFY(tarvil::Utf8FromWindows1251(Bytes(all)) == decoded.toUtf8().toStdString());
}

// The way back gives a byte only for the 256 characters of the table.
void EncodingsTest::everyCharacterHasOneByteAtMost()
{
    int representable = 0;
    // Runs over the whole Unicode range, surrogates included, since the function accepts any
    // char32_t and must answer with nothing for those outside the table.
    for (char32_t character = 0; character <= 0x10FFFF; ++character) {
        const std::optional<unsigned char> byte = tarvil::Windows1251FromUnicode(character);
        if (!byte)
            continue;
        ++representable;
        // As the byte must lead back to the same character, no two characters can share one. A
        // count of 256 then means that every byte is reached exactly once.
        QCOMPARE(tarvil::UnicodeFromWindows1251(*byte), character);
    }
    QCOMPARE(representable, 256);
}

void EncodingsTest::encodingNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<TextEncoding>>("expected");

    const auto w = std::optional(TextEncoding::Windows1251);
    const auto u = std::optional(TextEncoding::Utf8);
    const std::optional<TextEncoding> none;
    // Accepted spellings differ in letter case and in having a hyphen, an underscore or nothing
    // between the parts.
    for (const char *name : {"windows-1251", "Windows-1251", "WINDOWS1251", "cp1251", "CP1251", "cp-1251", "win1251",
                             "windows_1251"})
        QTest::newRow(name) << QString::fromLatin1(name) << w;
    for (const char *name : {"utf-8", "UTF-8", "utf8", "Utf8", "UTF_8"})
        QTest::newRow(name) << QString::fromLatin1(name) << u;
    // Near misses: a separator with no name, a number with no prefix, a trailing space that is not
    // trimmed, and a valid name written twice.
    for (const char *name : {"", "-", "utf-16", "latin1", "koi8-r", "1251", "utf-8 ", "windows-1251-windows-1251"})
        QTest::newRow(qPrintable(QStringLiteral("refused '%1'").arg(QString::fromLatin1(name)))) << QString::fromLatin1(name) << none;
}

void EncodingsTest::encodingNames()
{
    QFETCH(QString, name);
    QFETCH(std::optional<TextEncoding>, expected);
    QCOMPARE(tarvil::EncodingFromName(name.toStdString()), expected);
}

void EncodingsTest::validation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("invalidAt");

    QTest::newRow("empty") << QByteArray() << kValid;
    QTest::newRow("ASCII") << QByteArray("plain text, 100%\r\n") << kValid;
    QTest::newRow("Russian") << QByteArray("Привет, мир! Ёж") << kValid;
    QTest::newRow("three bytes: €") << QByteArray("5 €") << kValid;
    QTest::newRow("four bytes: emoji") << QByteArray("a \xF0\x9F\x98\x80 b") << kValid;
    // The next rows sit at the edges of the valid ranges; their neighbours just outside, F4 90 and
    // ED A0, are refused further down.
    QTest::newRow("last character U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << kValid;
    QTest::newRow("last before surrogates U+D7FF") << QByteArray("\xED\x9F\xBF") << kValid;
    QTest::newRow("first after surrogates U+E000") << QByteArray("\xEE\x80\x80") << kValid;
    // An overlong form spends more bytes than its character needs: C0 80 would be U+0000. The
    // offset is that of the lead byte, here 2, after ab.
    QTest::newRow("overlong two bytes") << QByteArray("ab\xC0\x80") << qsizetype{2};
    QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << qsizetype{0};
    // Would decode to U+07FF, which fits in two bytes; after E0 the second byte has to be A0 or
    // higher.
    QTest::newRow("overlong three bytes") << QByteArray("x\xE0\x9F\xBF") << qsizetype{1};
    // Would decode to U+FFFF, which fits in three bytes.
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << qsizetype{0};
    QTest::newRow("surrogate U+D800") << QByteArray("ok \xED\xA0\x80") << qsizetype{3};
    QTest::newRow("surrogate U+DFFF") << QByteArray("\xED\xBF\xBF") << qsizetype{0};
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << qsizetype{0};
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << qsizetype{0};
    QTest::newRow("FF") << QByteArray("abc\xFF") << qsizetype{3};
    // The letter takes bytes 0 and 1, so the stray byte is at 2.
    QTest::newRow("lone continuation") << QByteArray("й\x80") << qsizetype{2};
    QTest::newRow("two bytes cut at the end") << QByteArray("ab\xD0") << qsizetype{2};
    QTest::newRow("three bytes cut at the end") << QByteArray("ab\xE2\x82") << qsizetype{2};
    QTest::newRow("four bytes cut at the end") << QByteArray("\xF0\x9F\x98") << qsizetype{0};
    QTest::newRow("lead then ASCII") << QByteArray("\xD0\x41") << qsizetype{0};
    // The third byte is the wrong one, yet the offset is 0: it points to the start of the broken
    // character, not to the byte that breaks it.
    QTest::newRow("three bytes, third wrong") << QByteArray("\xE2\x82\xC0") << qsizetype{0};
    // Twenty ASCII bytes come first, so a check that skips ASCII several bytes at a time must
    // still add up the offset correctly.
    QTest::newRow("after a long ASCII run") << QByteArray("0123456789abcdefghij\x80") << qsizetype{20};
    // The word is EC E8 F0 in Windows-1251; EC opens a three-byte character, but E8 cannot
    // continue it.
    QTest::newRow("Windows-1251 Russian") << QByteArray::fromStdString(Cp1251("мир")) << qsizetype{0};
}

void EncodingsTest::validation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, invalidAt);
    const std::optional<std::size_t> found = tarvil::FindInvalidUtf8(Bytes(bytes));
    QCOMPARE(found ? static_cast<qsizetype>(*found) : kValid, invalidAt);
}

void EncodingsTest::detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextEncoding>("expected");

    const auto w = TextEncoding::Windows1251;
    const auto u = TextEncoding::Utf8;
    // Empty and pure ASCII text reads the same in both encodings, so nothing speaks for UTF-8 and
    // the answer is Windows-1251.
    QTest::newRow("empty") << QByteArray() << w;
    QTest::newRow("ASCII only") << QByteArray("Hello, world!\r\n") << w;
    QTest::newRow("byte order mark, ASCII after it") << QByteArray("\xEF\xBB\xBFHello") << u;
    QTest::newRow("byte order mark alone") << QByteArray("\xEF\xBB\xBF") << u;
    // The mark decides before the rest is looked at, even though CF F0 could not pass as UTF-8.
    QTest::newRow("byte order mark, then bytes that are not UTF-8") << QByteArray("\xEF\xBB\xBF\xCF\xF0\xE8") << u;
    QTest::newRow("valid UTF-8 with Cyrillic") << QByteArray("Привет, мир!\nHello") << u;
    // One valid character beyond ASCII is enough to choose UTF-8, provided the whole text is
    // valid.
    QTest::newRow("valid UTF-8, one sign only") << QByteArray("Price: 5 €") << u;
    QTest::newRow("Windows-1251 Russian") << QByteArray::fromStdString(Cp1251("Привет, мир!")) << w;
    // "Рё" in Windows-1251 is D0 B8, which is UTF-8 for "и"; the text after it is not UTF-8.
    QTest::newRow("Windows-1251 whose first letters read as UTF-8")
        << QByteArray::fromStdString(Cp1251("Рёкі, он сказал")) << w;
    QTest::newRow("Windows-1251 with a valid run at its end")
        << QByteArray::fromStdString(Cp1251("Привет, Рё")) << w;
    // A single unfinished character at the end outweighs all the valid letters before it.
    QTest::newRow("cut UTF-8 at the end") << QByteArray("Привет\xD0") << w;
    QTest::newRow("overlong form") << QByteArray("abc\xC0\xAF") << w;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << w;
}

void EncodingsTest::detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextEncoding, expected);
    QCOMPARE(tarvil::DetectEncoding(Bytes(bytes)), expected);
}

void EncodingsTest::conversions_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("Russian and Latin") << QStringLiteral("Привет, мир! Hello, world!\r\n");
    QTest::newRow("Ё, ё and signs") << QStringLiteral("Ёж и ёлка: № 5, «кавычки» — €100… ‰ ™");
    QTest::newRow("Ukrainian and Serbian") << QStringLiteral("Ґанок, їжак, Ђорђе, Љубав, џем");
    // U+0098 and the no-break space U+00A0 are appended as QChar values; they become the bytes 98
    // and A0.
    QTest::newRow("control characters and U+0098") << QStringLiteral("\x01\t\x7F") + QChar(0x98) + QChar(0xA0);
}

// UTF-8 to Windows-1251 and back, each against Qt's own codec.
void EncodingsTest::conversions()
{
    QFETCH(QString, text);
    const std::string utf8 = text.toUtf8().toStdString();
    const std::string windows1251 = Cp1251(text);
    QCOMPARE(AsBytes(tarvil::Windows1251FromUtf8(utf8)), AsBytes(windows1251));
    QCOMPARE(AsBytes(tarvil::Utf8FromWindows1251(windows1251)), AsBytes(utf8));
}

void EncodingsTest::conversionErrors_data()
{
    // Offsets count bytes from 0, lines and columns count from 1. Rows for invalid UTF-8 carry
    // zeros in line, column and character, which the test does not compare for them, and an empty
    // message means the wording is not checked.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("message");

    QTest::newRow("emoji on the first line") << QByteArray("ab\xF0\x9F\x98\x80") << false << qsizetype{2} << qsizetype{1}
                                             << qsizetype{3} << 0x1F600u
                                             << QStringLiteral("the character U+1F600 at line 1, column 3 is not in Windows-1251");
    // Six letters of two bytes and a space give offset 13, but only seven characters stand before
    // this one, so the column is 8.
    QTest::newRow("columns count characters") << QByteArray("Привет 中") << false << qsizetype{13} << qsizetype{1}
                                              << qsizetype{8} << 0x4E2Du << QString();
    // The first line takes 8 + 1 bytes and "два " takes 6 + 1, which gives 16; the column starts
    // again after the line break.
    QTest::newRow("after LF") << QByteArray("один\nдва α") << false << qsizetype{16} << qsizetype{2} << qsizetype{5}
                              << 0x3B1u << QString();
    QTest::newRow("after CR LF") << QByteArray("one\r\ntwo\r\nთ") << false << qsizetype{10} << qsizetype{3}
                                 << qsizetype{1} << 0x10D7u << QString();
    // A CR with no LF after it ends a line as well.
    QTest::newRow("after a lone CR") << QByteArray("one\rtwo ł") << false << qsizetype{8} << qsizetype{2}
                                     << qsizetype{5} << 0x142u << QString();
    // Converting a whole text this way keeps the mark, and as a character U+FEFF has no place in
    // Windows-1251. Dropping it has to be asked for, as the byteOrderMark test does.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFключ") << false << qsizetype{0} << qsizetype{1}
                                     << qsizetype{1} << 0xFEFFu << QString();
    QTest::newRow("not UTF-8") << QByteArray("ключ\xFF") << true << qsizetype{8} << qsizetype{0} << qsizetype{0} << 0u
                               << QStringLiteral("invalid UTF-8 at byte offset 8");
    // This row and the next hold both kinds of fault in opposite order: the one that comes first
    // in the text decides which error is thrown.
    QTest::newRow("not UTF-8 before a character Windows-1251 lacks")
        << QByteArray("a\xC0\x80 \xF0\x9F\x98\x80") << true << qsizetype{1} << qsizetype{0} << qsizetype{0} << 0u
        << QString();
    QTest::newRow("a character Windows-1251 lacks before bytes that are not UTF-8")
        << QByteArray("a\xF0\x9F\x98\x80\xC0\x80") << false << qsizetype{1} << qsizetype{1} << qsizetype{2}
        << 0x1F600u << QString();
}

void EncodingsTest::conversionErrors()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, invalid);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(uint, character);
    QFETCH(QString, message);

    try {
        tarvil::Windows1251FromUtf8(Bytes(utf8));
        // Every row must fail, so a conversion that returns normally is itself an error.
        QFAIL("converted");
    } catch (const tarvil::InvalidUtf8Error &error) {
        QVERIFY(invalid);
        QCOMPARE(static_cast<qsizetype>(error.Offset()), offset);
        if (!message.isEmpty())
            QCOMPARE(QString::fromUtf8(error.what()), message);
    } catch (const tarvil::UnrepresentableCharacterError &error) {
        QVERIFY(!invalid);
        QCOMPARE(static_cast<qsizetype>(error.Offset()), offset);
        QCOMPARE(static_cast<qsizetype>(error.Line()), line);
        QCOMPARE(static_cast<qsizetype>(error.Column()), column);
        QCOMPARE(static_cast<uint>(error.Character()), character);
        if (!message.isEmpty())
            QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void EncodingsTest::enginesAgreeAtEveryPlaceOfABlock_data()
{
    QTest::addColumn<DecodeEngine>("engine");
    QTest::addColumn<QByteArray>("character");

    const std::pair<const char *, QByteArray> characters[] = {
        {"Russian letter", "я"}, {"Ё", "Ё"}, {"ё", "ё"}, {"Ukrainian ї", "ї"}, {"Ґ", "Ґ"}, {"em dash", "—"},
        {"ellipsis", "…"}, {"guillemet", "«"}, {"no-break space", "\xC2\xA0"}, {"U+0098", "\xC2\x98"},
        {"numero sign", "№"}, {"euro sign", "€"}, {"trade mark sign", "™"}, {"CR LF", "\r\n"}, {"lone CR", "\r"},
        {"emoji, missing", "😀"}, {"CJK, missing", "中"}, {"Ѡ, missing", "\xD1\xA0"}, {"U+0080, missing", "\xC2\x80"},
        {"U+2000, missing", "\xE2\x80\x80"}, {"FF", "\xFF"}, {"lone continuation", "\x80"},
        {"D0 before ASCII", "\xD0"}, {"three bytes cut", "\xE2\x80"}, {"surrogate", "\xED\xA0\x80"},
        {"overlong", "\xC0\xAF"},
        // The letters at both ends of D0 90..BF and D1 80..8F, and the characters just outside them.
        {"А п р я", "Апря"}, {"Џ before А", "Џ"}, {"Ђ", "Ђ"}, {"џ", "џ"}, {"U+0400, missing", "\xD0\x80"},
        {"U+0450 after я, missing", "\xD1\x90"},
        {"per mille sign and single guillemets, E2 80 B0..BF", "‰‹›"}};
    // Rows are made for each engine that AvailableDecodeEngines returns, so how many there are can
    // differ from machine to machine.
    for (const DecodeEngine engine : tarvil::AvailableDecodeEngines())
        for (const auto &[name, character] : characters)
            QTest::addRow("%s, %s", tarvil::DecodeEngineName(engine), name) << engine << character;
}

// The character at every place of the widest block, between Russian words:
// the same bytes, or the same error, as the portable engine gives.
void EncodingsTest::enginesAgreeAtEveryPlaceOfABlock()
{
    QFETCH(DecodeEngine, engine);
    QFETCH(QByteArray, character);
    // Text after the character lets a block begin before it and end beyond it, instead of leaving
    // it to the handling of the last few bytes.
    const std::string after = RussianFiller(200, 2);
    // Places 0 to 130 put the character at each position of two 64-byte blocks and just past them,
    // including places where it straddles the border.
    for (std::size_t place = 0; place < 2 * 64 + 3; ++place) {
        std::string before = RussianFiller(place, 1);
        // The filler can be shorter than asked, or one byte longer with a space at the end.
        // Padding with x or dropping that space puts the character exactly at this place without
        // splitting a letter.
        before.resize(place, 'x');
        const std::string text = before + Bytes(character) + after;
        QCOMPARE(WholeOutcome(text, engine), PortableOutcome(text));
    }
}

void EncodingsTest::piecesCutAnywhere_data()
{
    QTest::addColumn<DecodeEngine>("engine");
    QTest::addColumn<QByteArray>("text");

    const std::pair<const char *, QByteArray> texts[] = {
        {"prose", "«Ёж» — №\u00A07… “ещё” ‘ґ’\r\nстрока\rи ещё\n€ ™ конец"},
        {"CR LF across the cut, then a missing character", "один\r\nдва\r\rтри\n😀"},
        {"invalid after a cut lead", "начало я\xD1"},
        {"three bytes cut, then ASCII", "ab—c\xE2\x80x"}};
    for (const DecodeEngine engine : tarvil::AvailableDecodeEngines())
        for (const auto &[name, text] : texts)
            QTest::addRow("%s, %s", tarvil::DecodeEngineName(engine), name) << engine << text;
}

// Two pieces cut at every place, and a byte a piece, give what the whole text gives.
void EncodingsTest::piecesCutAnywhere()
{
    QFETCH(DecodeEngine, engine);
    QFETCH(QByteArray, text);
    // Repeating puts more text around the cuts. Where the text holds a fault, the one in the first
    // copy is reported.
    const std::string utf8 = Bytes(text.repeated(3));
    const QString whole = PortableOutcome(utf8);
    // Both ends are included: cut 0 gives an empty first piece, and a cut at the full size gives
    // an empty final one.
    for (std::size_t cut = 0; cut <= utf8.size(); ++cut)
        QCOMPARE(PiecesOutcome(utf8, engine, {cut}), whole);
    std::vector<std::size_t> everyByte(utf8.size());
    // Cuts at 0, 1, 2 and so on give an empty piece first and then one byte at a time, the last
    // byte being the final piece.
    std::iota(everyByte.begin(), everyByte.end(), std::size_t{0});
    QCOMPARE(PiecesOutcome(utf8, engine, everyByte), whole);
}

void EncodingsTest::randomTexts_data()
{
    QTest::addColumn<DecodeEngine>("engine");
    for (const DecodeEngine engine : tarvil::AvailableDecodeEngines())
        QTest::newRow(tarvil::DecodeEngineName(engine)) << engine;
}

// Random texts whole and in random pieces against the portable engine.
void EncodingsTest::randomTexts()
{
    QFETCH(DecodeEngine, engine);
    // The seed depends on the engine but is fixed, so a failing round comes up again on the next
    // run.
    std::mt19937 random(static_cast<unsigned>(engine) + 1);
    for (int round = 0; round < 500; ++round) {
        const std::string text = RandomText(random);
        std::vector<std::size_t> cuts;
        // Steps of 0 to 79 bytes give pieces both shorter and longer than a 64-byte block. A step
        // of 0 repeats a cut and so adds an empty piece.
        for (std::size_t cut = random() % 80; cut < text.size(); cut += random() % 80)
            cuts.push_back(cut);
        const QString expected = PortableOutcome(text);
        QCOMPARE(WholeOutcome(text, engine), expected);
        QCOMPARE(PiecesOutcome(text, engine, cuts), expected);
    }
}

void EncodingsTest::byteOrderMark_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<qsizetype>("cut");
    QTest::addColumn<QString>("expected");

    // Built through Outcome so that it has the same form as what PiecesOutcome returns.
    const QString converted = Outcome([] { return Cp1251("ключ"); });
    QTest::newRow("dropped") << QByteArray("\xEF\xBB\xBFключ") << qsizetype{0} << converted;
    // The mark is cut after its second byte, so the converter has to wait for the third before it
    // can drop it.
    QTest::newRow("dropped when cut") << QByteArray("\xEF\xBB\xBFключ") << qsizetype{2} << converted;
    // The mark's 3 bytes and ab give offset 5, while the column is 3 because a dropped mark is not
    // a character of the line. The literal is split because a and b would otherwise be read as
    // part of the hex escape.
    QTest::newRow("counted in offsets, not in columns")
        << QByteArray("\xEF\xBB\xBF" "ab😀") << qsizetype{1} << QStringLiteral("U+1F600 at 5, line 1, column 3");
    // After the first character the same bytes are ordinary text, and U+FEFF has no byte in
    // Windows-1251.
    QTest::newRow("only at the start")
        << QByteArray("a\xEF\xBB\xBF") << qsizetype{2} << QStringLiteral("U+FEFF at 1, line 1, column 2");
    // The second mark is at byte 3 but still in column 1, as the first one takes no column.
    QTest::newRow("twice, the second kept")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << qsizetype{4} << QStringLiteral("U+FEFF at 3, line 1, column 1");
}

void EncodingsTest::byteOrderMark()
{
    QFETCH(QByteArray, utf8);
    QFETCH(qsizetype, cut);
    QFETCH(QString, expected);
    // With a cut at 0 the first piece is empty; that must not count as the start of the text, or
    // the mark in the next piece would be kept.
    for (const DecodeEngine engine : tarvil::AvailableDecodeEngines())
        QCOMPARE(PiecesOutcome(Bytes(utf8), engine, {static_cast<std::size_t>(cut)}, true), expected);
}

void EncodingsTest::checkingGoesOnAfterAMissingCharacter_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<qsizetype>("invalidAt");

    // The lead byte D0 ends the first piece and 90 opens the second; together they are a valid
    // letter, so bytes after the missing character must still be carried over.
    QTest::newRow("valid after it") << QByteArray("a😀b\xD0") << QByteArray("\x90 ok") << kValid;
    // The bad byte is at 1 + 4 + 1 = 6, in the piece that already threw for the emoji, so a later
    // call has to report it.
    QTest::newRow("invalid in the same piece") << QByteArray("a😀b\xFF") << QByteArray("ok") << qsizetype{6};
    // The first piece has 6 bytes and ok takes two more, which gives 8: offsets go on counting
    // after the first error.
    QTest::newRow("invalid in the next piece") << QByteArray("a😀b") << QByteArray("ok\x80") << qsizetype{8};
    QTest::newRow("cut across the pieces, then wrong") << QByteArray("😀\xE2\x80") << QByteArray("A") << qsizetype{4};
    QTest::newRow("cut at the end of the text") << QByteArray("😀") << QByteArray("\xE2") << qsizetype{4};
}

// The missing character is reported first; then the rest is only checked:
// nothing is written, and only bytes that are not UTF-8 throw.
void EncodingsTest::checkingGoesOnAfterAMissingCharacter()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(qsizetype, invalidAt);
    for (const DecodeEngine engine : tarvil::AvailableDecodeEngines()) {
        tarvil::Utf8ToWindows1251 converter(false, engine);
        // Existing content shows whether a call writes anything. Even the a before the emoji must
        // not be added by the call that throws.
        std::string out = "kept";
        QVERIFY_THROWS_EXCEPTION(tarvil::UnrepresentableCharacterError, converter.Convert(Bytes(first), false, out));
        QCOMPARE(out, std::string("kept"));
        // Declared inside the loop, so an offset found with one engine does not carry over to the
        // next.
        std::optional<std::size_t> invalid;
        try {
            converter.Convert(Bytes(second), true, out);
            // An empty final piece after the final one must be harmless: for valid text it neither
            // throws nor writes.
            converter.Convert({}, true, out);
        } catch (const tarvil::InvalidUtf8Error &error) {
            invalid = error.Offset();
        }
        QCOMPARE(invalid ? static_cast<qsizetype>(*invalid) : kValid, invalidAt);
        QCOMPARE(out, std::string("kept"));
    }
}

// This main creates a QCoreApplication but no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(EncodingsTest)
#include "encodings_test.moc"
