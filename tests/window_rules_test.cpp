/*
 * Checks the window's small rules as plain functions: how high an input box is, which letter a key
 * press stands for, whether that letter means select all, how an error message ends and what title
 * a program path gives. Most tests come in pairs, where a data method fills a table and the test
 * of the same name runs once per row. The key tests build on one another, since the select-all
 * test feeds what LetterOfKey finds straight into IsSelectAllKey. Letters are compared as
 * Windows-1251 bytes.
 */
#include "cp1251.h"
#include "window_rules.h"

#include <QStringDecoder>
#include <QTest>

namespace {

// The lower-case Windows-1251 byte of a one-character text, as an int.
int LowerCaseByte(const QString &character)
{
    // Without the cast a Russian letter's byte could turn negative where char is signed: 0xE0
    // would be -32 instead of 224. The text must not be empty, as at(0) throws then.
    return static_cast<unsigned char>(Cp1251(character.toLower()).at(0));
}

} // namespace

// Qt Test pairs a slot with its data slot by the _data suffix, so the two must be renamed
// together.
class WindowRulesTest : public QObject {
    Q_OBJECT

private slots:
    void inputBoxHeight_data();
    void inputBoxHeight();
    void letterOfKey_data();
    void letterOfKey();
    void everyRussianLetterKeysym();
    void selectAllKey_data();
    void selectAllKey();
    void errorBoxText_data();
    void errorBoxText();
    void applicationTitle_data();
    void applicationTitle();
};

void WindowRulesTest::inputBoxHeight_data()
{
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("expected");

    // The height is half of what the 40 and 19 leave: 391 - 59 = 332, halved to 166. With 392 the
    // half of 333 is cut to 166 too.
    QTest::newRow("as designed") << 391 << 166;
    QTest::newRow("odd pixel goes below") << 392 << 166;
    QTest::newRow("one more") << 393 << 167;
    // Here 58 - 59 = -1, and -1 / 2 gives 0 in C++, where rounding down would give -1.
    QTest::newRow("smaller than the strips, truncated toward zero") << 58 << 0;
    // A negative result is passed on, not raised to zero: (56 - 59) / 2 = -1.
    QTest::newRow("negative free height") << 56 << -1;
}

void WindowRulesTest::inputBoxHeight()
{
    QFETCH(int, clientHeight);
    QFETCH(int, expected);

    QCOMPARE(tarvil::InputBoxHeight(clientHeight, 40, 19), expected);
}

void WindowRulesTest::letterOfKey_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("letter"); // -1 for none

    const int none = -1;
    QTest::newRow("z") << 0x7Au << int(Qt::Key_Z) << int('z');
    QTest::newRow("Z with Shift") << 0x5Au << int(Qt::Key_Z) << int('z');
    QTest::newRow("Latin letter as a Unicode keysym") << 0x1000071u << int(Qt::Key_Q) << int('q');
    // A Unicode keysym is 0x1000000 plus the code point, so this is U+0410. The capital gives the
    // byte of its small letter, 0xE0.
    QTest::newRow("А as a Unicode keysym") << 0x1000410u << 0 << 0xE0;
    QTest::newRow("Я as a Unicode keysym") << 0x100042Fu << 0 << 0xFF;
    QTest::newRow("я as a Unicode keysym") << 0x100044Fu << 0 << 0xFF;
    // A keysym of 0 means that there is no symbol, and only then does the key code decide.
    QTest::newRow("no symbol: Z key code") << 0u << int(Qt::Key_Z) << int('z');
    QTest::newRow("no symbol: Я key code") << 0u << 0x042F << 0xFF;
    QTest::newRow("no symbol: я key code") << 0u << 0x044F << 0xFF;
    // These four border the ranges A..Z and a..z, so a bound wrong by one shows here.
    QTest::newRow("@ before A") << 0x40u << int(Qt::Key_At) << none;
    QTest::newRow("[ after Z") << 0x5Bu << int(Qt::Key_BracketLeft) << none;
    QTest::newRow("` before a") << 0x60u << int(Qt::Key_QuoteLeft) << none;
    QTest::newRow("{ after z") << 0x7Bu << int(Qt::Key_BraceLeft) << none;
    QTest::newRow("digit") << 0x31u << int(Qt::Key_1) << none;
    QTest::newRow("ё is none of the 32") << 0x6A3u << int(Qt::Key_QuoteLeft) << none;
    QTest::newRow("ё as a Unicode keysym") << 0x1000451u << 0 << none;
    QTest::newRow("Ё as a Unicode keysym") << 0x1000401u << 0 << none;
    QTest::newRow("Џ, just before А in Unicode") << 0x100040Fu << 0 << none;
    QTest::newRow("ѐ, just after я in Unicode") << 0x1000450u << 0 << none;
    // Together with the next row this borders the Russian keysyms, 0x6C0..0x6FF, on both sides.
    QTest::newRow("џ, the keysym before ю") << 0x6BFu << 0 << none;
    QTest::newRow("the keysym after Ъ") << 0x700u << 0 << none;
    QTest::newRow("no symbol, no key code") << 0u << 0 << none;
}

void WindowRulesTest::letterOfKey()
{
    QFETCH(uint, keysym);
    QFETCH(int, keyCode);
    QFETCH(int, letter);

    const std::optional<unsigned char> found = tarvil::LetterOfKey(keysym, keyCode);
    // As an int the byte 0xFF is 255, so it can't be mistaken for the -1 of no letter.
    QCOMPARE(found ? int(*found) : -1, letter);
}

// X lays the Russian letters' keysyms out as KOI8-R lays out their bytes,
// small letters from 0x6C0 and capitals from 0x6E0: each gives its small letter.
void WindowRulesTest::everyRussianLetterKeysym()
{
    QByteArray koi8;
    for (int byte = 0xC0; byte <= 0xFF; ++byte)
        koi8 += static_cast<char>(byte);
    QStringDecoder decoder("KOI8-R");
    // A decoder Qt can't provide by this name fails the test here, before any letter is compared.
    QVERIFY(decoder.isValid());
    const QString letters = decoder.decode(koi8);
    // One UTF-16 unit per byte is what lets place serve as an index into both the letters and the
    // keysyms.
    QCOMPARE(letters.size(), qsizetype(64));
    for (uint place = 0; place < 64; ++place) {
        const QString letter = letters.mid(qsizetype(place), 1);
        // The key code is 0, so the answer can come from the keysym alone. Places 0 and 32, ю and
        // Ю, must both give 0xFE.
        const std::optional<unsigned char> found = tarvil::LetterOfKey(0x6C0 + place, 0);
        // A failed check returns from the test, so the dereference below meets only a found
        // letter.
        QVERIFY2(found, qPrintable(letter));
        QCOMPARE(int(*found), LowerCaseByte(letter));
    }
}

void WindowRulesTest::selectAllKey_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<bool>("expected");

    // With Ctrl held, X reports the Latin letter of the key as its code in
    // every layout; the key symbol says what it types in the active one.
    const int a = Qt::Key_A;
    QTest::newRow("a, US layout") << 0x61u << a << true;
    QTest::newRow("A with Shift or Caps Lock") << 0x41u << a << true;
    QTest::newRow("ф, Russian layout") << 0x6C6u << a << true;
    QTest::newRow("Ф with Shift") << 0x6E6u << a << true;
    QTest::newRow("ф as a Unicode keysym") << 0x1000444u << a << true;
    // The key code is that of A, yet the symbol wins even when it is no letter of either alphabet.
    QTest::newRow("α, Greek layout") << 0x7E1u << a << false;
    QTest::newRow("ა, Georgian layout, as Unicode") << 0x10010D0u << a << false;
    QTest::newRow("а, Russian layout's F key") << 0x6C1u << int(Qt::Key_F) << false;
    QTest::newRow("ъ, last of the Russian keysyms") << 0x6DFu << int(Qt::Key_BracketRight) << false;
    QTest::newRow("q, AZERTY layout's A key") << 0x71u << a << false;
    QTest::newRow("a on AZERTY's Q key") << 0x61u << int(Qt::Key_Q) << true;
    QTest::newRow("b") << 0x62u << int(Qt::Key_B) << false;
    QTest::newRow("Control") << 0xFFE3u << int(Qt::Key_Control) << false;
    QTest::newRow("no symbol: A key code") << 0u << a << true;
    QTest::newRow("no symbol: Ф key code") << 0u << 0x0424 << true;
    // This А looks like the Latin one but gives 0xE0, not the byte of a or ф.
    QTest::newRow("no symbol: Cyrillic А") << 0u << 0x0410 << false;
    QTest::newRow("no symbol: Greek Α") << 0u << 0x0391 << false;
    QTest::newRow("no symbol: Control") << 0u << int(Qt::Key_Control) << false;
}

void WindowRulesTest::selectAllKey()
{
    QFETCH(uint, keysym);
    QFETCH(int, keyCode);
    QFETCH(bool, expected);

    // A key without a letter arrives as an empty optional and must give false.
    QCOMPARE(tarvil::IsSelectAllKey(tarvil::LetterOfKey(keysym, keyCode)), expected);
}

void WindowRulesTest::errorBoxText_data()
{
    QTest::addColumn<std::string>("message");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("letter") << std::string("Stream write error") << std::string("Stream write error.");
    QTest::newRow("already a full stop") << std::string("Done.") << std::string("Done.");
    QTest::newRow("empty stays empty") << std::string() << std::string();
    QTest::newRow("byte below the full stop") << std::string("Why!") << std::string("Why!");
    // The rows on either side of the full stop, byte 46, show the rule: a last byte up to 46 stays
    // as it is, a greater one gets a stop.
    QTest::newRow("hyphen, 45") << std::string("a-") << std::string("a-");
    QTest::newRow("slash, 47") << std::string("a/") << std::string("a/.");
    QTest::newRow("quote, 34") << std::string("file \"x\"") << std::string("file \"x\"");
    // 0xBE must count as 190. Taken as a signed char it would be -66, below 46, and no stop would
    // be added.
    QTest::newRow("non-ASCII last byte") << std::string("\xD0\xBE") << std::string("\xD0\xBE.");
}

void WindowRulesTest::errorBoxText()
{
    QFETCH(std::string, message);
    QFETCH(std::string, expected);

    QCOMPARE(AsBytes(tarvil::ErrorBoxText(message)), AsBytes(expected));
}

void WindowRulesTest::applicationTitle_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("our program") << std::string("/usr/bin/tarvil") << std::string("tarvil");
    // The first letter keeps its case and the rest turn small.
    QTest::newRow("upper case") << std::string("/opt/TOOL.EXE") << std::string("Tool");
    QTest::newRow("from the first dot") << std::string("my.prog.bin") << std::string("my");
    QTest::newRow("first letter kept") << std::string("/x/Tarvil") << std::string("Tarvil");
    // The folders go before the name is cut at its first dot, otherwise the dot in a.b would end
    // it.
    QTest::newRow("dots in the folder") << std::string("/a.b/c.d/Run") << std::string("Run");
}

void WindowRulesTest::applicationTitle()
{
    QFETCH(std::string, path);
    QFETCH(std::string, expected);

    QCOMPARE(AsBytes(tarvil::ApplicationTitle(path)), AsBytes(expected));
}

// No application object is created, so the functions tested here must do without one.
QTEST_APPLESS_MAIN(WindowRulesTest)
#include "window_rules_test.moc"
