/*
 * Checks the text transform against fixed examples and against a slow reference that shifts one
 * letter at a time. Tables of rows run the same checks on the engines that the library reports as
 * available, and a test of its own compares that report with the processor's features. Letters
 * move within their own alphabet and use up one key byte each, while other bytes pass unchanged
 * and leave the key where it is. The tests therefore look at wrapping, at the key position across
 * calls and pieces, and at decoding as the exact reverse of encoding. Random texts come from fixed
 * seeds, so a failure can be repeated.
 */
#include "cp1251.h"
#include "letter_class.h"
#include "transform.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using tarvil::Alphabet;
using tarvil::Engine;
using tarvil::LetterClass;

Q_DECLARE_METATYPE(Engine)
Q_DECLARE_METATYPE(LetterClass)

namespace {

// The rule written out as plainly as possible, to check the fast transform against.
std::string ReferenceTransform(const std::string &text, const std::string &key, bool decode)
{
    // The key must not be empty when the text holds a letter: key[position] would read past it and
    // the remainder by key.size() would divide by zero. Tests of the empty key give their expected
    // results directly instead.
    std::string result;
    std::size_t position = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const LetterClass letterClass = tarvil::ClassOf(byte);
        if (letterClass == LetterClass::Other) {
            result += c;
            continue;
        }
        const Alphabet alphabet = tarvil::AlphabetOf(letterClass);
        const int n = alphabet.size;
        const int p = byte - alphabet.base;
        // Read as unsigned, so a key byte of 255 shifts by 255; as a signed char it would be -1
        // and shift the other way.
        const int k = static_cast<unsigned char>(key[position]);
        // The remainder of a negative number is negative in C++, so decoding first adds a multiple
        // of n larger than any key byte. The lowest sum is 0 - 255 + 260 = 5 for Latin. Decoding
        // 'a' with key byte 1 gives (0 - 1 + 260) % 26 = 25, which is 'z'.
        const int shifted = decode ? (p - k + 10 * n) % n : (p + k) % n;
        result += static_cast<char>(alphabet.base + shifted);
        // Reached by letters alone, since the loop has already gone on for other bytes; this is
        // what keeps the key waiting over spaces and line breaks.
        position = (position + 1) % key.size();
    }
    return result;
}

std::string RandomBytes(QRandomGenerator &random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

std::string AllOtherBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (!tarvil::IsLetter(static_cast<std::uint8_t>(b)))
            bytes += static_cast<char>(b);
    return bytes;
}

// Adds the row once for each engine that runs here, with the engine first.
template <typename... Values>
void AddRowForEachEngine(const char *name, const Values &...values)
{
    // The fold streams the values after the engine in the order given, so their number and types
    // must match the columns that the caller added. A Latin-1 or UTF-8 literal will not do for a
    // std::string column, hence the std::string arguments in the rows.
    for (const Engine engine : tarvil::AvailableEngines())
        ((QTest::addRow("%s: %s", tarvil::EngineName(engine), name) << engine) << ... << values);
}

// The processor's features as the kernel reports them; none where it reports nothing.
QByteArrayList ProcessorFeatures()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // readLine() keeps the line break, so a blank line between processors is not empty and does
    // not end the loop; only the end of the file does.
    for (QByteArray line = cpuinfo.readLine(); !line.isEmpty(); line = cpuinfo.readLine()) {
        // A line such as "flags : fpu sse2" becomes the list "fpu", "sse2". The first processor's
        // line is taken for all of them. On arm64 the kernel calls its line "Features", so the
        // list stays empty there.
        if (line.startsWith("flags"))
            return line.mid(line.indexOf(':') + 1).simplified().split(' ');
    }
    return {};
}

// For tests whose one column is the engine: it adds the column as well as the rows, so it cannot
// be joined with further columns.
void AddEngineColumnAndRows()
{
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : tarvil::AvailableEngines())
        QTest::addRow("%s", tarvil::EngineName(engine)) << engine;
}

} // namespace

class CipherTest : public QObject {
    Q_OBJECT

private slots:
    void enginesThatRunHere_data();
    void enginesThatRunHere();
    void classOfByte_data();
    void classOfByte();
    void transformText_data();
    void transformText();
    void otherBytesUseNoKeyByte_data();
    void otherBytesUseNoKeyByte();
    void everyByteWithEveryKeyByte_data();
    void everyByteWithEveryKeyByte();
    void randomTextsFollowTheRule_data();
    void randomTextsFollowTheRule();
    void keyRestartsOnEveryCall_data();
    void keyRestartsOnEveryCall();
    void emptyKey();
    void streamingEqualsOneCall_data();
    void streamingEqualsOneCall();
};

void CipherTest::enginesThatRunHere_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("builtHere");          // whether this build has its code
    QTest::addColumn<QByteArrayList>("features"); // what the processor needs for it

    // The vector engines are code for one architecture; under an emulator,
    // /proc/cpuinfo may well describe the x86-64 machine that runs it.
#if defined(__x86_64__)
    constexpr bool kX86 = true;
#else
    constexpr bool kX86 = false;
#endif
#if defined(__aarch64__)
    constexpr bool kArm64 = true;
#else
    constexpr bool kArm64 = false;
#endif
    // An empty feature list means that the engine needs nothing beyond being built here.
    QTest::newRow("portable") << Engine::Portable << true << QByteArrayList{};
    QTest::newRow("sse2") << Engine::Sse2 << kX86 << QByteArrayList{"sse2"};
    QTest::newRow("ssse3") << Engine::Ssse3 << kX86 << QByteArrayList{"ssse3"};
    QTest::newRow("avx2") << Engine::Avx2 << kX86 << QByteArrayList{"avx2"};
    // This engine needs both features; a processor with just one of them must not be offered it.
    QTest::newRow("avx512") << Engine::Avx512 << kX86 << QByteArrayList{"avx512bw", "avx512_vbmi2"};
    QTest::newRow("neon") << Engine::Neon << kArm64 << QByteArrayList{}; // every arm64 processor has it
}

// Every engine that the processor can run is offered, and no other: the
// cipher's tests run each one offered, so one left out would go untested.
void CipherTest::enginesThatRunHere()
{
    QFETCH(Engine, engine);
    QFETCH(bool, builtHere);
    QFETCH(QByteArrayList, features);

    const QByteArrayList present = ProcessorFeatures();
    // Skipped only where the answer hangs on the missing list. An engine that is not built here
    // must be unavailable whatever the processor has, and one that needs no feature can be judged
    // without it.
    if (builtHere && !features.isEmpty() && present.isEmpty())
        QSKIP("the kernel does not report the processor's features");
    // all_of is true for an empty list, so `runs` equals `builtHere` for the portable and the NEON
    // engine.
    const bool runs = builtHere
        && std::all_of(features.begin(), features.end(),
                       [&present](const QByteArray &feature) { return present.contains(feature); });
    QCOMPARE(tarvil::EngineAvailable(engine), runs);

    // The list names an engine once or not at all and follows the order of Engine's values. The
    // last one is the engine taken as best, so a new value's place in the enum also sets its rank.
    const std::vector<Engine> engines = tarvil::AvailableEngines();
    QCOMPARE(std::count(engines.begin(), engines.end(), engine), std::ptrdiff_t{runs ? 1 : 0});
    QVERIFY(std::is_sorted(engines.begin(), engines.end()));
    QCOMPARE(tarvil::BestEngine(), engines.back());
}

void CipherTest::classOfByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<LetterClass>("expected");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("size");

    // The rows give the two ends of each alphabet and neighbours just outside. `base` is the byte
    // of the first letter and `size` the number of letters, so 97 and 26 cover 97 to 122. Ё and ё
    // lie apart from the run of the other Russian letters and count as Other, which has base 0 and
    // size 0.
    QTest::newRow("a") << 97 << LetterClass::LatinLower << 97 << 26;
    QTest::newRow("z") << 122 << LetterClass::LatinLower << 97 << 26;
    QTest::newRow("A") << 65 << LetterClass::LatinUpper << 65 << 26;
    QTest::newRow("Z") << 90 << LetterClass::LatinUpper << 65 << 26;
    QTest::newRow("а") << 224 << LetterClass::RussianLower << 224 << 32;
    QTest::newRow("я") << 255 << LetterClass::RussianLower << 224 << 32;
    QTest::newRow("А") << 192 << LetterClass::RussianUpper << 192 << 32;
    QTest::newRow("Я") << 223 << LetterClass::RussianUpper << 192 << 32;
    QTest::newRow("Ё") << 168 << LetterClass::Other << 0 << 0;
    QTest::newRow("ё") << 184 << LetterClass::Other << 0 << 0;
    QTest::newRow("@ before A") << 64 << LetterClass::Other << 0 << 0;
    QTest::newRow("[ after Z") << 91 << LetterClass::Other << 0 << 0;
    QTest::newRow("` before a") << 96 << LetterClass::Other << 0 << 0;
    QTest::newRow("{ after z") << 123 << LetterClass::Other << 0 << 0;
    QTest::newRow("191 before А") << 191 << LetterClass::Other << 0 << 0;
    QTest::newRow("128") << 128 << LetterClass::Other << 0 << 0;
    QTest::newRow("zero") << 0 << LetterClass::Other << 0 << 0;
}

void CipherTest::classOfByte()
{
    QFETCH(int, byte);
    QFETCH(LetterClass, expected);
    QFETCH(int, base);
    QFETCH(int, size);

    const LetterClass letterClass = tarvil::ClassOf(static_cast<std::uint8_t>(byte));
    QCOMPARE(letterClass, expected);
    QCOMPARE(int(tarvil::AlphabetOf(letterClass).base), base);
    QCOMPARE(int(tarvil::AlphabetOf(letterClass).size), size);
}

void CipherTest::transformText_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("key");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<std::string>("expected");

    const std::string one("\x01", 1);
    const std::string three("\x03", 1);
    const std::string ten("\x0A", 1);
    const std::string ff("\xFF", 1);

    // 'y' is at place 24, and (24 + 3) % 26 = 1 is 'b'. The Russian alphabets have 32 places, so
    // 'я' at 31 goes on by 1 to place 0, 'а'.
    AddRowForEachEngine("y on by 3", Cp1251("y"), three, false, Cp1251("b"));
    AddRowForEachEngine("b back by 3", Cp1251("b"), three, true, Cp1251("y"));
    AddRowForEachEngine("z wraps to a", Cp1251("z"), one, false, Cp1251("a"));
    AddRowForEachEngine("a wraps back to z", Cp1251("a"), one, true, Cp1251("z"));
    AddRowForEachEngine("Z wraps to A", Cp1251("Z"), one, false, Cp1251("A"));
    AddRowForEachEngine("A wraps back to Z", Cp1251("A"), one, true, Cp1251("Z"));
    AddRowForEachEngine("я wraps to а", Cp1251("я"), one, false, Cp1251("а"));
    AddRowForEachEngine("а wraps back to я", Cp1251("а"), one, true, Cp1251("я"));
    AddRowForEachEngine("Я wraps to А", Cp1251("Я"), one, false, Cp1251("А"));
    AddRowForEachEngine("А wraps back to Я", Cp1251("А"), one, true, Cp1251("Я"));
    AddRowForEachEngine("П on by 10", Cp1251("П"), ten, false, Cp1251("Щ"));
    // 255 % 26 = 21 takes 'a' to 'v', and 255 % 32 = 31 takes 'Я' at 31 to place 62 % 32 = 30,
    // 'Ю'.
    AddRowForEachEngine("key byte 255 is unsigned", Cp1251("aЯ"), ff, false, Cp1251("vЮ"));
    AddRowForEachEngine("key byte 255 back", Cp1251("vЮ"), ff, true, Cp1251("aЯ"));
    // The key bytes 1 and 2 take turns over the four letters: a+1, b+2, c+1, d+2. The space, the
    // digits and the line break use none of them.
    AddRowForEachEngine("two key bytes over a line break", std::string("ab 12\r\ncd"), std::string("\x01\x02"),
                        false, std::string("bd 12\r\ndf"));
    // A space is byte 32: 32 % 26 = 6, so 'z' at 25 goes to 31 % 26 = 5, 'f', while 32 % 32 = 0
    // leaves Russian letters as they are.
    AddRowForEachEngine("key of spaces: Latin by 6, Russian not at all", Cp1251("abz АБя"), std::string("   "),
                        false, Cp1251("ghf АБя"));
    // The Russian alphabets start at 192 and 224, both multiples of 32, so a key letter's
    // remainder is its own place: 'Б' is 193 and shifts by 1, 'я' is 255 and shifts by 31.
    AddRowForEachEngine("Russian key letter shifts by its place", Cp1251("ааа"), Cp1251("Бвя"), false,
                        Cp1251("бвя"));
    AddRowForEachEngine("Ё ё and signs stay, key waits", Cp1251("Ёa№ёb\t"), std::string("\x01\x02"), false,
                        Cp1251("Ёb№ёd\t"));
    AddRowForEachEngine("key longer than the letters", Cp1251("a"), std::string("\x01\x05\x09"), false,
                        Cp1251("b"));
    AddRowForEachEngine("empty text", std::string(), one, false, std::string());
    AddRowForEachEngine("no letters", Cp1251("12 ,.!\r\n"), std::string("xyz"), false, Cp1251("12 ,.!\r\n"));
}

void CipherTest::transformText()
{
    QFETCH(Engine, engine);
    QFETCH(std::string, text);
    QFETCH(std::string, key);
    QFETCH(bool, decode);
    QFETCH(std::string, expected);

    // Compared as QByteArray, which QCOMPARE can print when the two differ.
    QCOMPARE(AsBytes(tarvil::TransformText(text, key, decode, engine)), AsBytes(expected));
}

void CipherTest::otherBytesUseNoKeyByte_data()
{
    AddEngineColumnAndRows();
}

void CipherTest::otherBytesUseNoKeyByte()
{
    QFETCH(Engine, engine);
    const std::string others = AllOtherBytes();
    // Two Latin alphabets of 26 and two Russian ones of 32 leave 140 bytes that are not letters.
    QCOMPARE(others.size(), std::size_t{256 - 2 * 26 - 2 * 32});

    // The first 'a' takes key byte 1 and the second must find key byte 2 waiting. Had the bytes
    // between them used up one, the last 'a' would become 'b' instead of 'c'.
    const std::string text = "a" + others + "a";
    const std::string expected = "b" + others + "c";
    QCOMPARE(AsBytes(tarvil::TransformText(text, "\x01\x02", false, engine)), AsBytes(expected));
}

void CipherTest::everyByteWithEveryKeyByte_data()
{
    AddEngineColumnAndRows();
}

void CipherTest::everyByteWithEveryKeyByte()
{
    QFETCH(Engine, engine);
    // Texts and keys of one byte make 256 x 256 x 2 = 131072 cases for an engine, the zero key
    // byte among them.
    for (int k = 0; k < 256; ++k) {
        const std::string key(1, static_cast<char>(k));
        for (int b = 0; b < 256; ++b) {
            const std::string text(1, static_cast<char>(b));
            for (const bool decode : {false, true}) {
                const std::string once = tarvil::TransformText(text, key, decode, engine);
                QCOMPARE(AsBytes(once), AsBytes(ReferenceTransform(text, key, decode)));
                // A shifted letter has to stay in its own alphabet, since decoding finds the
                // alphabet from the shifted byte.
                QCOMPARE(tarvil::ClassOf(static_cast<std::uint8_t>(once[0])),
                         tarvil::ClassOf(static_cast<std::uint8_t>(b)));
                QCOMPARE(AsBytes(tarvil::TransformText(once, key, !decode, engine)), AsBytes(text));
            }
        }
    }
}

void CipherTest::randomTextsFollowTheRule_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("keyLength");
    for (const Engine engine : tarvil::AvailableEngines())
        for (const int keyLength : {1, 2, 7, 256, 4099})
            QTest::addRow("%s, key of %d", tarvil::EngineName(engine), keyLength) << engine << keyLength;
}

void CipherTest::randomTextsFollowTheRule()
{
    QFETCH(Engine, engine);
    QFETCH(int, keyLength);
    QRandomGenerator random(static_cast<quint32>(keyLength));
    const std::string key = RandomBytes(random, static_cast<std::size_t>(keyLength));
    // A random text of 10000 bytes has some 4500 letters, enough to go round even the key of 4099
    // bytes.
    for (const std::size_t size : {1u, 100u, 10000u}) {
        const std::string text = RandomBytes(random, size);
        for (const bool decode : {false, true}) {
            const std::string result = tarvil::TransformText(text, key, decode, engine);
            QCOMPARE(AsBytes(result), AsBytes(ReferenceTransform(text, key, decode)));
            QCOMPARE(AsBytes(tarvil::TransformText(result, key, !decode, engine)), AsBytes(text));
        }
    }
}

void CipherTest::keyRestartsOnEveryCall_data()
{
    AddEngineColumnAndRows();
}

void CipherTest::keyRestartsOnEveryCall()
{
    QFETCH(Engine, engine);
    const std::string text = Cp1251("Привет, world");
    const std::string expected = ReferenceTransform(text, "key", false);
    QCOMPARE(AsBytes(tarvil::TransformText(text, "key", false, engine)), AsBytes(expected));
    // The same call again gives the same bytes: TransformText keeps no key position between calls.
    QCOMPARE(AsBytes(tarvil::TransformText(text, "key", false, engine)), AsBytes(expected));

    // A streaming transformer goes on from where it stopped.
    tarvil::TextTransformer transformer("key", false, engine);
    std::string piece(text.size(), '\0');
    transformer.Transform(text.data(), piece.data(), text.size());
    QCOMPARE(AsBytes(piece), AsBytes(expected));
    transformer.Transform(text.data(), piece.data(), text.size());
    // The text has 11 letters, so after the first call the key of 3 bytes stands at 11 % 3 = 2.
    // The reference for the doubled text, cut to its second half, starts from that position.
    QCOMPARE(AsBytes(piece), AsBytes(ReferenceTransform(text + text, "key", false).substr(text.size())));
}

// The error belongs to the first letter that needs a key byte, not to the empty key itself, so
// texts without letters and the empty text come back unchanged.
void CipherTest::emptyKey()
{
    QVERIFY_THROWS_EXCEPTION(tarvil::EmptyKeyError, tarvil::TransformText("12 a", "", false));
    QVERIFY_THROWS_EXCEPTION(tarvil::EmptyKeyError, tarvil::TransformText(Cp1251("я"), "", true));
    QCOMPARE(AsBytes(tarvil::TransformText(Cp1251("12 Ё\r\n"), "", false)), AsBytes(Cp1251("12 Ё\r\n")));
    QCOMPARE(AsBytes(tarvil::TransformText("", "", true)), QByteArray());
    try {
        tarvil::TransformText("a", "", false);
        QFAIL("an empty key with a letter to shift raised nothing");
    } catch (const tarvil::EmptyKeyError &error) {
        QVERIFY(std::string_view(error.what()).find("key is empty") != std::string_view::npos);
    }
}

void CipherTest::streamingEqualsOneCall_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("pieceSize");
    for (const Engine engine : tarvil::AvailableEngines())
        for (const int pieceSize : {1, 2, 3, 64, 1000, 4096})
            QTest::addRow("%s, pieces of %d", tarvil::EngineName(engine), pieceSize) << engine << pieceSize;
}

void CipherTest::streamingEqualsOneCall()
{
    QFETCH(Engine, engine);
    QFETCH(int, pieceSize);
    QRandomGenerator random(static_cast<quint32>(pieceSize));
    const std::string text = RandomBytes(random, 5000);
    const std::string key = RandomBytes(random, 13);
    for (const bool decode : {false, true}) {
        tarvil::TextTransformer transformer(key, decode, engine);
        std::string pieces(text.size(), '\0');
        // The last piece may be shorter: pieces of 4096 leave 904 of the 5000 bytes, pieces of 3
        // leave 2. Taking the full size there would read and write past the ends of the strings.
        for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(pieceSize)) {
            const std::size_t size = std::min(text.size() - at, static_cast<std::size_t>(pieceSize));
            transformer.Transform(text.data() + at, pieces.data() + at, size);
        }
        QCOMPARE(AsBytes(pieces), AsBytes(ReferenceTransform(text, key, decode)));
    }
}

QTEST_APPLESS_MAIN(CipherTest)
#include "cipher_test.moc"
