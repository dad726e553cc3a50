/*
 * Checks the rules that tie input text, key, direction and output together: when running and
 * saving are allowed, what the button caption and status line say, and what a run writes. The
 * tests build a plain CommandState, pass it to free functions and look at the result, with no
 * window involved. Texts in the state are Windows-1251 bytes, one per character, so expected
 * Russian text is converted with Cp1251, and captions are turned back with FromCp1251 before they
 * are compared.
 */
#include "command_model.h"
#include "cp1251.h"
#include "run_rule_rows.h"

#include <QTest>

using tarvil::test::CommandState;

namespace {

// Leaves outputText at its default, so a test that needs earlier output sets it afterwards.
CommandState State(std::string input, std::string key, bool decode = false)
{
    CommandState state;
    state.inputText = std::move(input);
    state.key = std::move(key);
    state.decode = decode;
    return state;
}

} // namespace

class CommandStateTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmpty();
    void runEnabled_data();
    void runEnabled();
    void saveEnabled_data();
    void saveEnabled();
    void runCaption();
    void statusText_data();
    void statusText();
    void runCommand_data();
    void runCommand();
    void runReplacesTheOutput();
    void otherDirectionRestoresTheInput();
};

// A default state must already be usable by the functions: nothing to run or save, a count of
// zero, and the caption of the encoding direction, as decode starts false.
void CommandStateTest::startsEmpty()
{
    const CommandState state;
    QVERIFY(!tarvil::test::RunEnabled(state));
    QVERIFY(!tarvil::test::SaveEnabled(state));
    QCOMPARE(FromCp1251(tarvil::test::RunCaption(state)), QStringLiteral("Зашифровать"));
    QCOMPARE(FromCp1251(tarvil::test::StatusText(state)), QStringLiteral("0 символов"));
}

void CommandStateTest::runEnabled_data()
{
    // The shared rows bring their own columns; the row added below relies on their order: pasted
    // text, number of deleted characters, key, expected answer.
    AddRunRuleRows();
    // The key is built with an explicit length, because a literal holding only a zero byte would
    // give an empty string. A key counts by its length, not by what its bytes are.
    QTest::newRow("key of a zero byte") << std::string("a") << 0 << std::string(1, '\0') << true;
}

void CommandStateTest::runEnabled()
{
    QFETCH(std::string, pasted);
    QFETCH(int, deleted);
    QFETCH(std::string, key);
    QFETCH(bool, enabled);

    // The deleted characters come off the end. Their number must not exceed the pasted length: the
    // unsigned difference would wrap and substr would return the whole text.
    const std::string input = pasted.substr(0, pasted.size() - static_cast<std::size_t>(deleted));
    QCOMPARE(tarvil::test::RunEnabled(State(input, key)), enabled);
}

void CommandStateTest::saveEnabled_data()
{
    QTest::addColumn<std::string>("output");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << std::string() << false;
    QTest::newRow("one space, not trimmed") << std::string(" ") << true;
    QTest::newRow("a line break") << std::string("\r\n") << true;
}

void CommandStateTest::saveEnabled()
{
    QFETCH(std::string, output);
    QFETCH(bool, expected);

    CommandState state;
    state.outputText = output;
    QCOMPARE(tarvil::test::SaveEnabled(state), expected);
}

void CommandStateTest::runCaption()
{
    // The caption is checked both from the bare direction and through a whole state, which must
    // agree.
    QCOMPARE(FromCp1251(tarvil::RunCaption(false)), QStringLiteral("Зашифровать"));
    QCOMPARE(FromCp1251(tarvil::RunCaption(true)), QStringLiteral("Расшифровать"));
    QCOMPARE(FromCp1251(tarvil::test::RunCaption(State("a", "k", true))), QStringLiteral("Расшифровать"));
}

void CommandStateTest::statusText_data()
{
    QTest::addColumn<std::string>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << std::string() << QStringLiteral("0 символов");
    QTest::newRow("one, no agreement") << std::string("x") << QStringLiteral("1 символов");
    QTest::newRow("two, no agreement") << std::string("xy") << QStringLiteral("2 символов");
    // Two letters, CR, LF and one more letter make 5.
    QTest::newRow("a line break counts two") << std::string("ab\r\nc") << QStringLiteral("5 символов");
    QTest::newRow("blanks count") << std::string(" \r\n") << QStringLiteral("3 символов");
    // The same word takes 12 bytes in UTF-8, so a count of 6 also shows that the state holds
    // Windows-1251.
    QTest::newRow("Russian bytes count one each") << Cp1251("Привет") << QStringLiteral("6 символов");
    QTest::newRow("many digits") << std::string(1234567, 'a') << QStringLiteral("1234567 символов");
}

void CommandStateTest::statusText()
{
    QFETCH(std::string, input);
    QFETCH(QString, expected);

    QCOMPARE(FromCp1251(tarvil::test::StatusText(State(input, ""))), expected);
    QCOMPARE(FromCp1251(tarvil::StatusText(input.size())), expected);
}

void CommandStateTest::runCommand_data()
{
    QTest::addColumn<std::string>("input");
    QTest::addColumn<std::string>("key");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<std::string>("expected");

    // The key byte 1 shifts each letter by one, a to b and b to c, while the space, line break and
    // tab stay as they are.
    QTest::newRow("blanks stay in place") << std::string(" \r\nab\t") << std::string("\x01") << false
                                          << std::string(" \r\nbc\t");
    // A space is 32. For the 26 Latin letters that leaves a shift of 6, so a becomes g; for the 32
    // Russian ones it leaves 0, so they do not change.
    QTest::newRow("key of one space") << Cp1251("ab Жя") << std::string(" ") << false << Cp1251("gh Жя");
    QTest::newRow("digits come back unchanged") << std::string("2024") << std::string("k") << false
                                                << std::string("2024");
    QTest::newRow("decoding") << Cp1251("bЯ") << std::string("\x01") << true << Cp1251("aЮ");
}

void CommandStateTest::runCommand()
{
    QFETCH(std::string, input);
    QFETCH(std::string, key);
    QFETCH(bool, decode);
    QFETCH(std::string, expected);

    CommandState state = State(input, key, decode);
    // Running is done only in a state that allows it; the row of digits shows that text without
    // letters is enough.
    QVERIFY(tarvil::test::RunEnabled(state));
    tarvil::test::RunCommand(state);
    QCOMPARE(AsBytes(state.outputText), AsBytes(expected));
    // A run writes the output alone; input and key must come back byte for byte.
    QCOMPARE(AsBytes(state.inputText), AsBytes(input));
    QCOMPARE(AsBytes(state.key), AsBytes(key));
    QVERIFY(tarvil::test::SaveEnabled(state));
}

void CommandStateTest::runReplacesTheOutput()
{
    // "k" is 107, a shift of 3 for Latin letters and of 11 for Russian ones.
    CommandState state = State(Cp1251("abc, где"), "k");
    state.outputText = "left over from before";
    tarvil::test::RunCommand(state);
    QCOMPARE(AsBytes(state.outputText), AsBytes(Cp1251("def, опр")));
    // The second run must start again from the input. Had it used the output, def would have
    // become ghi; had it appended, the text would be there twice.
    tarvil::test::RunCommand(state);
    QCOMPARE(AsBytes(state.outputText), AsBytes(Cp1251("def, опр")));
}

void CommandStateTest::otherDirectionRestoresTheInput()
{
    // Mixes both alphabets, ё, capitals, punctuation, a line break and digits, with a key of
    // several characters from both alphabets.
    const std::string original = Cp1251("Съешь же ещё этих мягких булок,\r\nJump over the lazy dog 42!");
    CommandState state = State(original, Cp1251("ключ key"));
    tarvil::test::RunCommand(state);
    // Without this check a run that merely copied its input would pass the round trip below.
    QVERIFY(state.outputText != original);

    state.inputText = state.outputText;
    state.decode = true;
    tarvil::test::RunCommand(state);
    QCOMPARE(AsBytes(state.outputText), AsBytes(original));
}

// This main creates no application object, which the state functions do not need.
QTEST_APPLESS_MAIN(CommandStateTest)
#include "command_state_test.moc"
