#include "cp1251.h"
#include "encodings.h"
#include "transform.h"
#include "utf8_cipher.h"

#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Characters that Windows-1251 lacks, several of them next to its letters in
// UTF-8: Ѐ (D0 80) and Џ's neighbours share the lead byte of А..п, ѐ (D1 90)
// and Ѹ (D1 B8) the lead byte of р..я.
const QStringList kForeign = {
    QStringLiteral("😀"), QStringLiteral("中"), QStringLiteral("α"), QStringLiteral("თ"), QStringLiteral("ł"),
    QStringLiteral("Ѐ"),  QStringLiteral("ѐ"),  QStringLiteral("Ѹ"), QStringLiteral("ѿ"), QStringLiteral("Ӏ"),
    QStringLiteral("\uFEFF"), QStringLiteral("𝔸"),
};

// One character of Windows-1251, any but byte 0.
QString RandomWindows1251Character(QRandomGenerator &random)
{
    return FromCp1251(std::string(1, static_cast<char>(random.bounded(1, 256))));
}

// Mostly words of both alphabets, with the rest of the code page mixed in.
QString RandomText(QRandomGenerator &random, qsizetype characters, int foreignPercent)
{
    static const QString russian = QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    static const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString text;
    while (text.size() < characters) {
        const int kind = static_cast<int>(random.bounded(100));
        if (kind < foreignPercent)
            text += kForeign[random.bounded(kForeign.size())];
        else if (kind < 45)
            text += russian[random.bounded(russian.size())];
        else if (kind < 75)
            text += latin[random.bounded(latin.size())];
        else
            text += RandomWindows1251Character(random);
    }
    return text;
}

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The Windows-1251 way written out with Qt's codec: convert, transform, convert back.
std::string ThroughWindows1251(const QString &text, const std::string &key, bool decode, tarvil::Engine engine)
{
    return Utf8(FromCp1251(tarvil::TransformText(Cp1251(text), key, decode, engine)));
}

// What a text with characters that Windows-1251 lacks becomes: its other
// characters move as they would with those taken out, which stay in place.
QString WithForeignInPlace(const QString &mixed, const std::string &key, bool decode, tarvil::Engine engine)
{
    QStringList parts;
    QString representable;
    for (qsizetype i = 0; i < mixed.size(); i += mixed[i].isHighSurrogate() ? 2 : 1) {
        parts << mixed.mid(i, mixed[i].isHighSurrogate() ? 2 : 1);
        if (!kForeign.contains(parts.back()))
            representable += parts.back();
    }
    const QString moved = FromCp1251(tarvil::TransformText(Cp1251(representable), key, decode, engine));
    QString expected;
    qsizetype next = 0;
    for (const QString &part : parts)
        expected += kForeign.contains(part) ? part : QString(moved[next++]);
    return expected;
}

std::string RandomKey(QRandomGenerator &random, int size)
{
    std::string key(static_cast<std::size_t>(size), '\0');
    for (char &c : key)
        c = static_cast<char>(random.bounded(256));
    return key;
}

// The text fed in the given pieces, and what came out of them together.
std::string InPieces(const std::string &text, const std::vector<std::size_t> &cuts, const std::string &key,
                     bool decode, tarvil::Engine engine)
{
    tarvil::Utf8Transformer transformer(key, decode, engine);
    std::string out;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        out += transformer.Transform(std::string_view(text).substr(start, cut - start));
        start = cut;
    }
    out += transformer.Transform(std::string_view(text).substr(start));
    transformer.Finish();
    return out;
}

// `count` bytes of ASCII, most of them letters that take the key.
std::string AsciiLetters(std::size_t count)
{
    static const std::string kSentence = "The Quick brown fox, 12 jumps over the lazy DOG. ";
    std::string text;
    while (text.size() < count)
        text += kSentence;
    return text.substr(0, count);
}

// Where the one-pass engines' blocks of up to 64 bytes may start: from the
// text's start, after the first bytes that go alone, or at multiples of 64
// in memory. A character put at each of these places meets every place in
// a block, at the text's start and past it.
constexpr std::size_t kPlacesInTheBlocks = 131;

constexpr qsizetype kNoError = -1;

// How InPiecesOrRefusal tells of a refusal.
std::string Refusal(std::size_t offset)
{
    return "<refused at " + std::to_string(offset) + ">";
}

// The text fed in the given pieces, or where it was refused, so that a
// refusal where none is due shows as a difference.
std::string InPiecesOrRefusal(const std::string &text, const std::vector<std::size_t> &cuts, const std::string &key,
                              tarvil::Engine engine)
{
    try {
        return InPieces(text, cuts, key, false, engine);
    } catch (const tarvil::InvalidUtf8Error &error) {
        return Refusal(error.Offset());
    }
}

// Where the transform refused the text, or kNoError.
qsizetype RefusedAt(const std::string &text, const std::vector<std::size_t> &cuts, tarvil::Engine engine)
{
    try {
        InPieces(text, cuts, "key", false, engine);
    } catch (const tarvil::InvalidUtf8Error &error) {
        return static_cast<qsizetype>(error.Offset());
    }
    return kNoError;
}

} // namespace

class Utf8CipherTest : public QObject {
    Q_OBJECT

private slots:
    void equalsTheWindows1251Way_data();
    void equalsTheWindows1251Way();
    void everyPlaceInTheBlocks();
    void foreignCharactersPassAndTakeNoKey_data();
    void foreignCharactersPassAndTakeNoKey();
    void piecesCutAnywhere();
    void piecesCutInsideALongCharacter_data();
    void piecesCutInsideALongCharacter();
    void invalidInputIsRefused_data();
    void invalidInputIsRefused();
    void boundaryFormsAtEveryPlaceOfABlock_data();
    void boundaryFormsAtEveryPlaceOfABlock();
    void emptyKey();
};

void Utf8CipherTest::equalsTheWindows1251Way_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::string>("key");

    QRandomGenerator random(1251);
    QString everyCharacter;
    for (int byte = 1; byte < 256; ++byte)
        everyCharacter += FromCp1251(std::string(1, static_cast<char>(byte)));
    QTest::newRow("every character of the code page") << everyCharacter << std::string("k\x01\xFF");
    QTest::newRow("Russian only") << QStringLiteral("съешьжеещёэтихмягкихфранцузскихбулок") << RandomKey(random, 5);
    QTest::newRow("short, one-byte key") << RandomText(random, 100, 0) << std::string("z");
    QTest::newRow("random, long key") << RandomText(random, 5000, 0) << RandomKey(random, 300);
    // Past the transformer's chunks, which must cut between characters.
    QTest::newRow("random, 200000 characters") << RandomText(random, 200000, 0) << RandomKey(random, 17);
}

// For a text that Windows-1251 holds, every engine and both directions.
void Utf8CipherTest::equalsTheWindows1251Way()
{
    QFETCH(QString, text);
    QFETCH(std::string, key);
    const std::string utf8 = Utf8(text);
    for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
        for (const bool decode : {false, true}) {
            const std::string result = tarvil::TransformUtf8Text(utf8, key, decode, engine);
            QVERIFY2(result == ThroughWindows1251(text, key, decode, engine), tarvil::EngineName(engine));
            QVERIFY2(tarvil::TransformUtf8Text(result, key, !decode, engine) == utf8, tarvil::EngineName(engine));
        }
    }
}

// The vector engines go in blocks of up to 64 bytes, counted from the text's
// start or from multiples of 64 in memory: a text moved on by each number of
// bytes up to past two such blocks puts every letter, the lead of п..р as
// they cross, characters of three and four bytes and a letter cut by a
// piece's end at every place in a block.
void Utf8CipherTest::everyPlaceInTheBlocks()
{
    const QString text = QStringLiteral("пПрРяЯаА ёЁ Съешь же ещё этих мягких французских булок, да выпей чаю € "
                                        "QUICK brown fox — №5… пРоПиСь")
                             .repeated(3);
    const QString withForeign = QStringLiteral("Эй😀ты, 中 qж𝔸 Ѐ —я");
    const std::string key = "\x0F\x10\x11\x1F\x20\xFFqZ";
    for (int shift = 0; shift <= 130; ++shift) {
        const QString moved = QString(shift, QLatin1Char('.')) + text;
        const QString movedWithForeign = QString(shift, QLatin1Char('.')) + withForeign.repeated(4);
        const std::string utf8 = Utf8(moved);
        for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
            const QByteArray where = tarvil::EngineName(engine) + QByteArray(", moved by ") + QByteArray::number(shift);
            for (const bool decode : {false, true}) {
                const std::string expected = ThroughWindows1251(moved, key, decode, engine);
                QVERIFY2(tarvil::TransformUtf8Text(utf8, key, decode, engine) == expected, where.constData());
                QVERIFY2(InPieces(utf8, {utf8.size() / 2 + 1}, key, decode, engine) == expected, where.constData());
                const std::string result = tarvil::TransformUtf8Text(Utf8(movedWithForeign), key, decode, engine);
                QVERIFY2(QString::fromStdString(result) == WithForeignInPlace(movedWithForeign, key, decode, engine),
                         where.constData());
            }
        }
    }
}

void Utf8CipherTest::foreignCharactersPassAndTakeNoKey_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("foreignPercent");

    QTest::newRow("a few") << 3000 << 3;
    QTest::newRow("many") << 3000 << 40;
    QTest::newRow("past the chunks") << 100000 << 10;
}

// Characters Windows-1251 lacks stay where they are, and the letters around
// them move as they would with those characters taken out.
void Utf8CipherTest::foreignCharactersPassAndTakeNoKey()
{
    QFETCH(int, characters);
    QFETCH(int, foreignPercent);

    QRandomGenerator random(static_cast<quint32>(characters + foreignPercent));
    const QString mixed = RandomText(random, characters, foreignPercent);
    const std::string key = RandomKey(random, 11);
    for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
        const std::string result = tarvil::TransformUtf8Text(Utf8(mixed), key, false, engine);
        QCOMPARE(QString::fromStdString(result), WithForeignInPlace(mixed, key, false, engine));
    }
}

// A piece may end inside a character: every cut of a short text, and every
// byte a piece of its own, give the bytes of the whole text at once.
void Utf8CipherTest::piecesCutAnywhere()
{
    const std::string text = Utf8(QStringLiteral("Яз 😀 п€р ёЖ\r\nZ中ѐя"));
    const std::string key = "\x03\xF0q";
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < text.size(); ++i)
        everyByte.push_back(i);
    for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
        const std::string whole = tarvil::TransformUtf8Text(text, key, false, engine);
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            QVERIFY2(InPieces(text, {cut}, key, false, engine) == whole, qPrintable(QString::number(cut)));
        for (std::size_t first = 1; first < text.size(); ++first)
            for (std::size_t second = first; second <= text.size(); ++second)
                QVERIFY(InPieces(text, {first, second}, key, false, engine) == whole);
        QVERIFY(InPieces(text, everyByte, key, false, engine) == whole);
    }
}

void Utf8CipherTest::piecesCutInsideALongCharacter_data()
{
    QTest::addColumn<QByteArray>("character");

    // A piece that ends inside a character keeps its bytes for the next
    // piece if they can begin one: a lone E0 can, though no character goes on
    // from it with 80..9F, and a lone F0, though none goes on with 80..8F.
    QTest::newRow("U+0800, the first after E0") << QByteArray("\xE0\xA0\x80");
    QTest::newRow("U+0FFF, the last after E0") << QByteArray("\xE0\xBF\xBF");
    QTest::newRow("U+D7FF, the last after ED") << QByteArray("\xED\x9F\xBF");
    QTest::newRow("U+10000, the first of four bytes") << QByteArray("\xF0\x90\x80\x80");
    QTest::newRow("U+40000, after F1") << QByteArray("\xF1\x80\x80\x80");
    QTest::newRow("U+10FFFF, the last of all") << QByteArray("\xF4\x8F\xBF\xBF");
    // The punctuation of prose, which the blocks take with the letters
    // around it wherever it falls in them.
    QTest::newRow("U+2014, the dash") << QByteArray("\xE2\x80\x94");
    QTest::newRow("U+2026, the ellipsis") << QByteArray("\xE2\x80\xA6");
    QTest::newRow("U+2116, the number sign") << QByteArray("\xE2\x84\x96");
    QTest::newRow("U+00AB, the opening quotation mark") << QByteArray("\xC2\xAB");
}

// The character at every place in the blocks, the text cut into two pieces
// right after each of its bytes but the last: the same bytes as the whole
// text at once, and those its letters give without it, for every engine.
void Utf8CipherTest::piecesCutInsideALongCharacter()
{
    QFETCH(QByteArray, character);

    const std::string key = "\x05\xF3k";
    const std::string after = Utf8(QStringLiteral("яЖ — пр ")) + AsciiLetters(150);
    for (std::size_t place = 0; place < kPlacesInTheBlocks; ++place) {
        const std::string before = AsciiLetters(place);
        const std::string text = before + character.toStdString() + after;
        for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
            const QByteArray where = tarvil::EngineName(engine) + QByteArray(", at ") + QByteArray::number(place);
            std::string expected = ThroughWindows1251(QString::fromStdString(before + after), key, false, engine);
            expected.insert(place, character.toStdString());
            QVERIFY2(InPiecesOrRefusal(text, {}, key, engine) == expected, where.constData());
            for (std::size_t cut = place + 1; cut < place + static_cast<std::size_t>(character.size()); ++cut)
                QVERIFY2(InPiecesOrRefusal(text, {cut}, key, engine) == expected,
                         QByteArray(where + ", cut at " + QByteArray::number(cut)).constData());
        }
    }
}

void Utf8CipherTest::invalidInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("offset");

    const QByteArray longRun = QByteArray("Привет, world! ").repeated(2000);
    QTest::newRow("Windows-1251 Russian") << QByteArray::fromStdString(Cp1251("Привет")) << qsizetype{0};
    QTest::newRow("a lone continuation byte") << QByteArray("мир\x80") << qsizetype{6};
    QTest::newRow("a lead, then ASCII") << QByteArray("ab\xD1z") << qsizetype{2};
    QTest::newRow("overlong") << QByteArray("\xC0\xBF") << qsizetype{0};
    QTest::newRow("surrogate") << QByteArray("x\xED\xB0\x80") << qsizetype{1};
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << qsizetype{0};
    QTest::newRow("cut at the end") << QByteArray("текст\xE2\x82") << qsizetype{10};
    QTest::newRow("a four-byte lead, then a letter") << QByteArray("\xF0\x9Fя") << qsizetype{0};
    QTest::newRow("deep in a long text") << longRun + "\xFF" + longRun << longRun.size();
    QTest::newRow("a long text cut at its end") << longRun + "\xD0" << longRun.size();
    // Between ASCII long enough for the vector engines' blocks, which the
    // test moves to every place in them.
    const QByteArray ascii(150, 'a');
    QTest::newRow("a two-byte lead, then ASCII") << ascii + "\xD0z" + ascii << qsizetype{150};
    // Pairs that the blocks first take for a Russian letter, as if read as
    // D090..D18F, before their check refuses them.
    QTest::newRow("the lead of р..я, then ASCII") << ascii + "\xD1z" + ascii << qsizetype{150};
    QTest::newRow("the lead of А..п, then a letter") << ascii + "\xD0\xD1\x80" + ascii << qsizetype{150};
    QTest::newRow("a three-byte lead, then ASCII") << ascii + "\xE2z" + ascii << qsizetype{150};
    QTest::newRow("an overlong two-byte lead") << ascii + "\xC1\x81" + ascii << qsizetype{150};
    QTest::newRow("a three-byte lead, then a letter") << ascii + "\xE2я" + ascii << qsizetype{150};
    QTest::newRow("a continuation after ASCII") << ascii + "\x90" + ascii << qsizetype{150};
    // Characters of three and four bytes, which blocks check in whole.
    QTest::newRow("an overlong three-byte form") << ascii + "\xE0\x80\xAF" + ascii << qsizetype{150};
    QTest::newRow("a surrogate in a block") << ascii + "\xED\xA0\x80" + ascii << qsizetype{150};
    QTest::newRow("an overlong four-byte form") << ascii + "\xF0\x8F\xBF\xBF" + ascii << qsizetype{150};
    QTest::newRow("past U+10FFFF in a block") << ascii + "\xF4\x90\x80\x80" + ascii << qsizetype{150};
    QTest::newRow("a byte that starts nothing") << ascii + "\xF8\x88\x80\x80\x80" + ascii << qsizetype{150};
    QTest::newRow("a dash cut short") << ascii + "\xE2\x80z" + ascii << qsizetype{150};
    QTest::newRow("an emoji cut short") << ascii + "\xF0\x9F\x98z" + ascii << qsizetype{150};
    QTest::newRow("a continuation after a dash") << ascii + "\xE2\x80\x94\x80" + ascii << qsizetype{153};
    QTest::newRow("a lead inside a dash") << ascii + "\xE2\xD0\x94" + ascii << qsizetype{150};
    QTest::newRow("continuation bytes past the longest character") << longRun + "\xF0\x9F\x98\x80\x80\x80" + longRun
                                                                   << longRun.size() + 4;
}

// The offset counts from the start of the text, however it was cut, and
// wherever the vector engines' blocks of up to 64 bytes fall in it.
void Utf8CipherTest::invalidInputIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, offset);
    const std::string text = bytes.toStdString();
    for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
        QCOMPARE(RefusedAt(text, {}, engine), offset);
        for (const std::size_t cut : {std::size_t{1}, static_cast<std::size_t>(offset), static_cast<std::size_t>(offset) + 1,
                                      text.size() / 2, text.size() - 1})
            QCOMPARE(RefusedAt(text, {std::min(cut, text.size())}, engine), offset);
        for (qsizetype shift = 1; shift < 64; ++shift)
            QCOMPARE(RefusedAt(std::string(static_cast<std::size_t>(shift), '.') + text, {}, engine), offset + shift);
    }
}

void Utf8CipherTest::boundaryFormsAtEveryPlaceOfABlock_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("valid");

    // The ranges of the byte after E0, ED, F0 and F4, which the blocks check
    // apart from those of any other lead, end to end with their neighbours.
    QTest::newRow("E0 9F BF, the last overlong form of three bytes") << QByteArray("\xE0\x9F\xBF") << false;
    QTest::newRow("E0 A0 80, U+0800") << QByteArray("\xE0\xA0\x80") << true;
    QTest::newRow("ED 9F BF, U+D7FF before the surrogates") << QByteArray("\xED\x9F\xBF") << true;
    QTest::newRow("ED A0 80, the first surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("F0 8F BF BF, the last overlong form of four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << false;
    QTest::newRow("F0 90 80 80, U+10000") << QByteArray("\xF0\x90\x80\x80") << true;
    QTest::newRow("F4 8F BF BF, U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("F4 90 80 80, past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
}

// Each form at every place in the blocks, between letters, for every
// engine, in one piece and cut after its lead: a valid one passes with the
// letters around it moved as without it, an invalid one is refused at its
// lead.
void Utf8CipherTest::boundaryFormsAtEveryPlaceOfABlock()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, valid);

    const std::string key = "key";
    const std::string after = AsciiLetters(150);
    for (std::size_t place = 0; place < kPlacesInTheBlocks; ++place) {
        const std::string before = AsciiLetters(place);
        const std::string text = before + form.toStdString() + after;
        for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
            std::string expected = Refusal(place);
            if (valid) {
                expected = tarvil::TransformText(before + after, key, false, engine);
                expected.insert(place, form.toStdString());
            }
            const QByteArray where = tarvil::EngineName(engine) + QByteArray(", at ") + QByteArray::number(place);
            QVERIFY2(InPiecesOrRefusal(text, {}, key, engine) == expected, where.constData());
            QVERIFY2(InPiecesOrRefusal(text, {place + 1}, key, engine) == expected, where.constData());
        }
    }
}

// An empty key is refused once a letter arrives, and only then.
void Utf8CipherTest::emptyKey()
{
    const std::string noLetters = Utf8(QStringLiteral("123 ёЁ — 😀 ѐ Ѐ ł\r\n"));
    QCOMPARE(tarvil::TransformUtf8Text(noLetters, {}, false), noLetters);
    QVERIFY_THROWS_EXCEPTION(tarvil::EmptyKeyError, tarvil::TransformUtf8Text(noLetters + "ж", {}, false));
    QVERIFY_THROWS_EXCEPTION(tarvil::EmptyKeyError, tarvil::TransformUtf8Text("q" + noLetters, {}, true));
}

QTEST_GUILESS_MAIN(Utf8CipherTest)
#include "utf8_cipher_test.moc"
