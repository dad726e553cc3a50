// Every engine of the transform gives the portable engine's bytes.

#include "cp1251.h"
#include "letter_class.h"
#include "transform.h"

#include <QRandomGenerator>
#include <QTest>

#include <numeric>

using tarvil::Engine;

// Makes Engine known to Qt's meta types, by which test data keeps a column's values and QFETCH
// checks their type.
Q_DECLARE_METATYPE(Engine)

namespace {

// Engines of x86-64 and of arm64 together, so on a given processor some of the rows are skipped.
// Portable is left out because it is what the others are compared with.
constexpr Engine kVectorEngines[] = {Engine::Sse2, Engine::Ssse3, Engine::Avx2, Engine::Avx512, Engine::Neon};

// Kinds of text: bytes of every value; letters only, so that whole blocks
// fill with letters; and mostly other bytes, so that whole blocks hold none.
enum class Mix { AnyByte, LettersOnly, FewLetters };
// Indexed by int(mix) in equalsPortable, so the names have to stand in the order of Mix's values.
constexpr const char *kMixNames[] = {"any bytes", "letters only", "few letters"};

std::string RandomBytes(QRandomGenerator &random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// Draws bytes until one is of the wanted kind, which leaves the bytes of that kind equally likely.
// It ends soon because both kinds are common: 116 of the 256 values are letters and 140 are not.
char RandomByte(QRandomGenerator &random, bool letter)
{
    for (;;) {
        const auto byte = static_cast<std::uint8_t>(random.bounded(256));
        if (tarvil::IsLetter(byte) == letter)
            return static_cast<char>(byte);
    }
}

std::string RandomText(QRandomGenerator &random, std::size_t size, Mix mix)
{
    if (mix == Mix::AnyByte)
        return RandomBytes(random, size);
    std::string text(size, '\0');
    // With FewLetters a byte is a letter about one time in 40, so some two runs of 16 bytes in
    // three hold no letter at all.
    for (char &c : text)
        c = RandomByte(random, mix == Mix::LettersOnly || random.bounded(40) == 0);
    return text;
}

// Why a row is skipped. QSKIP ends only the function it is written in, so
// each test function skips for itself rather than through a helper.
QString CannotRun(Engine engine)
{
    return QStringLiteral("this processor cannot run the %1 engine")
        .arg(QLatin1StringView(tarvil::EngineName(engine)));
}

// The values are streamed in column order, so the caller must first have added columns of Engine,
// int and bool. The twelve key lengths below give 5 engines x 12 lengths x 2 directions = 120
// rows.
void AddEngineRows(std::initializer_list<int> numbers, const char *numberName)
{
    for (const Engine engine : kVectorEngines)
        for (const int number : numbers)
            for (const bool decode : {false, true})
                QTest::addRow("%s, %s %d, %s", tarvil::EngineName(engine), numberName, number,
                              decode ? "decode" : "encode")
                    << engine << number << decode;
}

std::string Portable(const std::string &text, const std::string &key, bool decode)
{
    return tarvil::TransformText(text, key, decode, Engine::Portable);
}

} // namespace

// Qt Test fills a table from a slot whose name ends in _data, then runs the slot without that
// ending once for each row, where QFETCH reads the row's columns.
class CipherEngineTest : public QObject {
    Q_OBJECT

private slots:
    void equalsPortable_data();
    void equalsPortable();
    void streamingEqualsPortable_data();
    void streamingEqualsPortable();
    void emptyKey_data();
    void emptyKey();
    void engineThatCannotRunIsRefused();
};

void CipherEngineTest::equalsPortable_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<bool>("decode");
    // Lengths on both sides of 16, 32 and 256, so that the key ends just before, at and just after
    // such a boundary.
    AddEngineRows({1, 2, 15, 16, 17, 31, 32, 33, 255, 256, 257, 4099}, "key of");
}

void CipherEngineTest::equalsPortable()
{
    QFETCH(Engine, engine);
    QFETCH(int, keyLength);
    QFETCH(bool, decode);
    if (!tarvil::EngineAvailable(engine))
        QSKIP(qPrintable(CannotRun(engine)));

    // Seeded by the key length alone, so a failing row meets the same key and texts when it is run
    // again, and the engines are all tried on the same ones.
    QRandomGenerator random(static_cast<quint32>(keyLength));
    const std::string key = RandomBytes(random, static_cast<std::size_t>(keyLength));
    // Every length up to a few blocks, then one long enough to go round the key a few times.
    std::vector<std::size_t> sizes(300);
    // Fills in 0, 1, ... 299, so the empty text is tried too. The size added next is 1003 for a
    // key of 1 byte and 13297 for a key of 4099.
    std::iota(sizes.begin(), sizes.end(), 0);
    sizes.push_back(3 * key.size() + 1000);
    for (const std::size_t size : sizes) {
        for (const Mix mix : {Mix::AnyByte, Mix::LettersOnly, Mix::FewLetters}) {
            const std::string text = RandomText(random, size, mix);
            const std::string result = tarvil::TransformText(text, key, decode, engine);
            if (result != Portable(text, key, decode))
                QFAIL(qPrintable(QStringLiteral("differs on %1 bytes of %2")
                                     .arg(size)
                                     .arg(QLatin1StringView(kMixNames[int(mix)]))));
        }
    }
}

void CipherEngineTest::streamingEqualsPortable_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QList<int>>("pieceSizes"); // taken in turn, over and over
    QTest::addColumn<bool>("decode");

    // Any size up to a few blocks, and now and then none.
    QRandomGenerator random(2026);
    // The pieces at 0, 16, 32 and 48 are empty, so such a row begins with a call that passes no
    // bytes and must not move the key.
    QList<int> anySizes;
    for (int piece = 0; piece < 64; ++piece)
        anySizes.append(piece % 16 == 0 ? 0 : static_cast<int>(random.bounded(300)));
    for (const Engine engine : kVectorEngines) {
        for (const bool decode : {false, true}) {
            const char *way = decode ? "decode" : "encode";
            for (const int size : {1, 5, 16, 31, 32, 33, 100, 1000})
                QTest::addRow("%s, pieces of %d, %s", tarvil::EngineName(engine), size, way)
                    << engine << QList<int>{size} << decode;
            QTest::addRow("%s, pieces of any size, %s", tarvil::EngineName(engine), way)
                << engine << anySizes << decode;
        }
    }
}

void CipherEngineTest::streamingEqualsPortable()
{
    QFETCH(Engine, engine);
    QFETCH(QList<int>, pieceSizes);
    QFETCH(bool, decode);
    if (!tarvil::EngineAvailable(engine))
        QSKIP(qPrintable(CannotRun(engine)));

    QRandomGenerator random(static_cast<quint32>(qHash(pieceSizes)));
    for (const std::size_t keyLength : {1u, 17u, 40u, 300u}) {
        const std::string key = RandomBytes(random, keyLength);
        const std::string text = RandomText(random, 5000, Mix::AnyByte) + RandomText(random, 2000, Mix::LettersOnly);
        tarvil::TextTransformer transformer(key, decode, engine);
        std::string pieces(text.size(), '\0');
        // `at` counts the bytes done and `piece` the calls; an empty piece moves only the second.
        // The list needs a size above zero, or the loop would not end.
        for (std::size_t at = 0, piece = 0; at < text.size(); ++piece) {
            const auto wanted = static_cast<std::size_t>(pieceSizes[static_cast<qsizetype>(piece % pieceSizes.size())]);
            const std::size_t size = std::min(text.size() - at, wanted);
            transformer.Transform(text.data() + at, pieces.data() + at, size);
            at += size;
        }
        QCOMPARE(AsBytes(pieces), AsBytes(Portable(text, key, decode)));

        // A second transformer, since the first has already moved along the key. Input and output
        // are one buffer here, and the whole text goes in one call.
        tarvil::TextTransformer inPlace(key, decode, engine);
        std::string again = text;
        inPlace.Transform(again.data(), again.data(), again.size());
        QCOMPARE(AsBytes(again), AsBytes(pieces));
    }
}

void CipherEngineTest::emptyKey_data()
{
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : kVectorEngines)
        QTest::newRow(tarvil::EngineName(engine)) << engine;
}

void CipherEngineTest::emptyKey()
{
    QFETCH(Engine, engine);
    if (!tarvil::EngineAvailable(engine))
        QSKIP(qPrintable(CannotRun(engine)));

    // The letter follows 100 bytes that need no key, so an engine that passes over blocks without
    // letters still has to raise the error for the last byte.
    const std::string letterAtTheEnd = std::string(100, ' ') + "a";
    QVERIFY_THROWS_EXCEPTION(tarvil::EmptyKeyError, tarvil::TransformText(letterAtTheEnd, "", false, engine));
    const std::string others = Cp1251("12 Ё\r\n");
    QCOMPARE(AsBytes(tarvil::TransformText(others, "", true, engine)), AsBytes(others));
}

void CipherEngineTest::engineThatCannotRunIsRefused()
{
    // Stays false when the loop had no engine to refuse; the test is then skipped, as a pass would
    // say that something was checked.
    bool refusedOne = false;
    for (const Engine engine : kVectorEngines) {
        if (tarvil::EngineAvailable(engine))
            continue;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, tarvil::TextTransformer("k", false, engine));
        refusedOne = true;
    }
    if (!refusedOne)
        QSKIP("this processor runs every engine");
}

// The class is declared in a .cpp file, so the code that moc makes for Q_OBJECT is included after
// it.
QTEST_APPLESS_MAIN(CipherEngineTest)
#include "cipher_engine_test.moc"
