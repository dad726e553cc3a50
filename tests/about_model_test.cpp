/*
 * Checks the rules behind an about box: typed words that toggle bold or blinking, the colour cycle
 * of the blinking line, the link made from a text and the box's place over its owner. FakeBox
 * implements the box's interface in memory; keys reach the model through Type and clock steps
 * through Ticks, and the tests then read its plain fields or its log. TypedKeys holds the bytes
 * typed so far and is separate from the box, so a test keeps one of each for as long as a word may
 * be half typed.
 */
#include "about_model.h"
#include "cp1251.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

using tarvil::AuthorColour;
using tarvil::KeyOutcome;
using tarvil::TypedKeys;

// Lets the enum be a column type of a data table, as restartContinuesTheCycle needs for its
// expected colour.
Q_DECLARE_METATYPE(AuthorColour)

namespace {

// These words go into the log, which stepsInOrder and ticksRunThroughTheColours compare as text,
// so changing one here breaks their expected lists.
QString NameOf(AuthorColour colour)
{
    switch (colour) {
    case AuthorColour::WindowText: return u"window text"_s;
    case AuthorColour::Red: return u"red"_s;
    case AuthorColour::Yellow: return u"yellow"_s;
    case AuthorColour::Lime: return u"lime"_s;
    case AuthorColour::Blue: return u"blue"_s;
    case AuthorColour::Fuchsia: return u"fuchsia"_s;
    }
    return {};
}

// The box as plain values, with a log of every change and request in order.
class FakeBox : public tarvil::AboutBoxParts {
public:
    virtual ~FakeBox() = default;

    // The starting values describe a line at rest. Tests that need another start set the fields
    // directly, which leaves the log empty.
    bool bold = false;
    AuthorColour colour = AuthorColour::WindowText;
    bool visible = true;
    bool timer = false;
    std::int32_t count = 0;
    int beeps = 0;
    QStringList log;
    // Runs inside ProcessPendingEvents, as the event loop would run more key presses.
    std::function<void()> pendingEvents;

    bool AuthorBold() const override { return bold; }
    void SetAuthorBold(bool on) override
    {
        // The setters log a call even when the value stays the same, so a needless call shows up
        // as an extra step.
        bold = on;
        log << (on ? u"bold on"_s : u"bold off"_s);
    }
    void SetAuthorColour(AuthorColour c) override
    {
        colour = c;
        log << u"colour "_s + NameOf(c);
    }
    bool AuthorVisible() const override { return visible; }
    void SetAuthorVisible(bool on) override
    {
        visible = on;
        log << (on ? u"show"_s : u"hide"_s);
    }
    bool TimerEnabled() const override { return timer; }
    void SetTimerEnabled(bool on) override
    {
        timer = on;
        log << (on ? u"timer on"_s : u"timer off"_s);
    }
    std::int32_t TickCount() const override { return count; }
    // Leaves no log entry, so the expected step lists need no line for the count; tests read the
    // field instead.
    void SetTickCount(std::int32_t c) override { count = c; }
    void ProcessPendingEvents() override
    {
        log << u"process events"_s;
        // The callback is taken out before it runs. It may press keys and so lead back here, and
        // with the member already empty such a nested call does not run it again.
        if (pendingEvents)
            std::exchange(pendingEvents, nullptr)();
    }
    void Beep() override
    {
        ++beeps;
        log << u"beep"_s;
    }
};

// Feeds the bytes to PressKey as separate key presses and tells whether at least one asked to
// close the box. Typing goes on after such a key, which is why the Esc row of keySequences finds
// der in the buffer as well.
bool Type(TypedKeys &keys, std::string_view bytes, FakeBox &box)
{
    bool closes = false;
    for (const char c : bytes)
        closes |= tarvil::PressKey(keys, c, box) == KeyOutcome::Close;
    return closes;
}

// Calls Tick directly, whatever the timer flag says, so a test sets the exact number of steps and
// does not depend on real time.
void Ticks(FakeBox &box, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        tarvil::Tick(box);
}

const std::string kBlinkWord = "glider";

} // namespace

class AboutModelTest : public QObject {
    Q_OBJECT

private slots:
    void upperCaseAgreesWithUnicode();
    void joinsTypedKeys_data();
    void joinsTypedKeys();
    void keySequences_data();
    void keySequences();
    void stepsInOrder_data();
    void stepsInOrder();
    void keysTypedWhileEventsAreProcessedAreDropped();
    void ticksRunThroughTheColours();
    void restartContinuesTheCycle_data();
    void restartContinuesTheCycle();
    void hidingResetsTheLineButKeepsCountAndKeys();
    void linkFor_data();
    void linkFor();
    void placement_data();
    void placement();
};

// Every byte whose Unicode capital the page holds becomes that capital; every other byte stays.
void AboutModelTest::upperCaseAgreesWithUnicode()
{
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const QString upper = FromCp1251(byte).toUpper();
        const std::string back = Cp1251(upper);
        // A capital of more than one code unit has no single byte, and one outside the page does
        // not survive the trip to bytes and back. The micro sign, byte 0xB5, is such a case: its
        // capital is a Greek letter the page lacks, so the byte itself is expected.
        const bool pageHoldsIt = upper.size() == 1 && FromCp1251(back) == upper;
        const std::string expected = pageHoldsIt ? back : byte;
        QVERIFY2(tarvil::UpperCaseCp1251(byte) == expected, qPrintable(QString::number(b)));
    }
    // Ё and ё lie outside the run of the other Russian letters, at 0xA8 and 0xB8. They are 16
    // apart while the others differ by 32, so a single offset would get them wrong.
    QCOMPARE(AsBytes(tarvil::UpperCaseCp1251(Cp1251("ёжик Ёлкин"))), AsBytes(Cp1251("ЁЖИК ЁЛКИН")));
}

void AboutModelTest::joinsTypedKeys_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("joins");

    // Below the space just Backspace, Enter and Esc join. Their neighbours, such as 12 and 14
    // around 13, are listed to catch a range used where single values are meant.
    QTest::newRow("space") << int(' ') << true;
    QTest::newRow("!") << int('!') << true;
    QTest::newRow("letter") << int('q') << true;
    QTest::newRow("Backspace") << 8 << true;
    QTest::newRow("Enter") << 13 << true;
    QTest::newRow("Esc") << 27 << true;
    QTest::newRow("byte 128") << 0x80 << true;
    QTest::newRow("byte 152, no character in the page") << 0x98 << true;
    QTest::newRow("я, byte 255") << 0xFF << true;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("Tab") << 9 << false;
    QTest::newRow("line feed") << 10 << false;
    QTest::newRow("byte 12 before Enter") << 12 << false;
    QTest::newRow("byte 14 after Enter") << 14 << false;
    QTest::newRow("byte 26 before Esc") << 26 << false;
    QTest::newRow("byte 28 after Esc") << 28 << false;
    QTest::newRow("byte 31") << 31 << false;
    QTest::newRow("Delete, 127") << 127 << false;
}

void AboutModelTest::joinsTypedKeys()
{
    QFETCH(int, byte);
    QFETCH(bool, joins);

    // Where plain char is signed, the cast makes values from 128 up negative, so those rows also
    // check that such bytes are not taken for control codes.
    QCOMPARE(tarvil::JoinsTypedKeys(static_cast<char>(byte)), joins);
}

void AboutModelTest::keySequences_data()
{
    QTest::addColumn<std::string>("typed");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<std::string>("left");

    // A completed word empties the buffer, including what was typed before it.
    const std::string none;
    QTest::newRow("qjx") << std::string("qjx") << true << false << 1 << false << none;
    QTest::newRow("QJX") << std::string("QJX") << true << false << 1 << false << none;
    // These are the keys of qjx on a Russian keyboard layout, so the same key presses work in
    // either layout. The blink words pair up in the same way.
    QTest::newRow("йоч") << Cp1251("йоч") << true << false << 1 << false << none;
    QTest::newRow("ЙОЧ") << Cp1251("ЙОЧ") << true << false << 1 << false << none;
    QTest::newRow("КоЛоБуР") << Cp1251("КоЛоБуР") << false << true << 1 << false << none;
    QTest::newRow("rjkj,eh") << std::string("rjkj,eh") << false << true << 1 << false << none;
    // Matching ignores the case of letters, but the shifted comma key gives another character,
    // which upper-casing does not turn back into a comma. The word fails and its 7 bytes stay.
    QTest::newRow("shifted comma key") << std::string("RJKJ<EH") << false << false << 0 << false
                                       << std::string("RJKJ<EH");
    QTest::newRow("GLIDER") << std::string("GLIDER") << false << true << 1 << false << none;
    QTest::newRow("пдшвук") << Cp1251("пдшвук") << false << true << 1 << false << none;
    // The dots before the word do not hinder the match and go with it, while the commas typed
    // afterwards start a fresh buffer.
    QTest::newRow("word amid other keys") << std::string("..glider,,") << false << true << 1 << false
                                          << std::string(",,");
    QTest::newRow("half a word") << std::string("glide") << false << false << 0 << false
                                 << std::string("glide");
    QTest::newRow("second bold word removes bold") << std::string("qjxQJX") << false << false << 2
                                                   << false << none;
    QTest::newRow("second blink word stops") << Cp1251("gliderколобур") << false << false << 2 << false
                                             << none;
    QTest::newRow("bold and blink apart") << std::string("qjxglider") << true << true << 2 << false << none;
    QTest::newRow("Backspace is a byte, no correction")
        << std::string("qk\bjx") << false << false << 0 << false << std::string("qk\bjx");
    QTest::newRow("Enter inside a word") << std::string("gli\rder") << false << false << 0 << false
                                         << std::string("gli\rder");
    // The literal is split because a hex escape takes in all hex digits that follow it, and d and
    // e are hex digits.
    QTest::newRow("Esc closes and joins the buffer")
        << std::string("gli\x1B" "der") << false << false << 0 << true << std::string("gli\x1B" "der");
    QTest::newRow("21 bytes stay") << std::string("abcdefghijklmnopqrstu") << false << false << 0 << false
                                   << std::string("abcdefghijklmnopqrstu");
    // The buffer keeps up to 21 bytes. At 22 the oldest 10 go and 12 remain, here k to v; the next
    // row adds 8 more and reaches 20 without another trim.
    QTest::newRow("the 22nd drops the oldest 10") << std::string("abcdefghijklmnopqrstuv") << false << false
                                                  << 0 << false << std::string("klmnopqrstuv");
    QTest::newRow("30 bytes") << std::string("abcdefghijklmnopqrstuvwxyz0123") << false << false << 0
                              << false << std::string("klmnopqrstuvwxyz0123");
    // The fifth letter of the word is byte 22, so the trim takes 10 of the 17 dots and leaves 7
    // dots and glide. The last letter then still completes the word.
    QTest::newRow("word typed across a trim") << std::string(17, '.') + kBlinkWord << false << true << 1
                                              << false << none;
}

void AboutModelTest::keySequences()
{
    QFETCH(std::string, typed);
    QFETCH(bool, bold);
    QFETCH(bool, blinking);
    QFETCH(int, beeps);
    QFETCH(bool, closes);
    QFETCH(std::string, left);

    FakeBox box;
    TypedKeys keys;
    QCOMPARE(Type(keys, typed, box), closes);
    QCOMPARE(box.bold, bold);
    QCOMPARE(box.timer, blinking);
    QCOMPARE(box.beeps, beeps);
    QCOMPARE(AsBytes(keys.Bytes()), AsBytes(left));
}

void AboutModelTest::stepsInOrder_data()
{
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<std::string>("word");
    QTest::addColumn<QStringList>("steps");

    // Turning an effect on lets pending events run, turning it off does not. For bold they run
    // before the change, for blinking after the timer has started.
    QTest::newRow("bold word, regular line") << false << false << std::string("qjx")
                                             << QStringList{u"process events"_s, u"bold on"_s, u"beep"_s};
    QTest::newRow("bold word, bold line") << true << false << std::string("qjx")
                                          << QStringList{u"bold off"_s, u"beep"_s};
    QTest::newRow("blink word, stopped") << false << false << kBlinkWord
                                         << QStringList{u"timer on"_s, u"process events"_s, u"beep"_s};
    // Stopping also restores the colour and shows the line, because a tick may have left it
    // coloured or hidden.
    QTest::newRow("blink word, running") << false << true << kBlinkWord
                                         << QStringList{u"timer off"_s, u"colour window text"_s, u"show"_s, u"beep"_s};
}

void AboutModelTest::stepsInOrder()
{
    QFETCH(bool, bold);
    QFETCH(bool, blinking);
    QFETCH(std::string, word);
    QFETCH(QStringList, steps);

    FakeBox box;
    box.bold = bold;
    box.timer = blinking;
    TypedKeys keys;
    // The bytes before the last must leave no trace, so the steps compared below belong to the key
    // that completes the word.
    Type(keys, std::string_view(word).substr(0, word.size() - 1), box);
    QVERIFY(box.log.isEmpty());
    Type(keys, std::string_view(word).substr(word.size() - 1), box);
    QCOMPARE(box.log, steps);
}

void AboutModelTest::keysTypedWhileEventsAreProcessedAreDropped()
{
    FakeBox box;
    TypedKeys keys;
    // These keys arrive while the x of qjx is still being handled, at the point where the box
    // processes events.
    box.pendingEvents = [&] { Type(keys, "gli", box); };
    Type(keys, "qjx", box);
    QVERIFY(box.bold);
    // The nested gli is gone along with the word. Had it stayed, the der typed next would complete
    // glider and start the timer.
    QCOMPARE(AsBytes(keys.Bytes()), QByteArray());
    Type(keys, "der", box);
    QVERIFY(!box.timer);
}

void AboutModelTest::ticksRunThroughTheColours()
{
    FakeBox box;
    QStringList changes;
    // Two full cycles are run, so the second shows that the wrap to 0 leaves nothing behind. Each
    // tick flips the line, which makes it hidden after odd ticks.
    for (int tick = 1; tick <= 2 * tarvil::kTicksPerCycle; ++tick) {
        box.log.clear();
        tarvil::Tick(box);
        QCOMPARE(box.visible, tick % 2 == 0);
        QVERIFY(box.count >= 0 && box.count < tarvil::kTicksPerCycle);
        for (const QString &step : std::as_const(box.log)) {
            if (step.startsWith(u"colour"_s))
                changes << QString::number(tick) + QLatin1Char(' ') + step;
        }
    }
    // The colour changes every 6 ticks. The sixth change, at tick 36, returns to the window text
    // colour as the count wraps to 0, so tick 42 has count 6 and is red again.
    QCOMPARE(changes, (QStringList{u"6 colour red"_s, u"12 colour yellow"_s, u"18 colour lime"_s, u"24 colour blue"_s,
                                   u"30 colour fuchsia"_s, u"36 colour window text"_s, u"42 colour red"_s,
                                   u"48 colour yellow"_s, u"54 colour lime"_s, u"60 colour blue"_s,
                                   u"66 colour fuchsia"_s, u"72 colour window text"_s}));
    QCOMPARE(box.count, 0);
}

void AboutModelTest::restartContinuesTheCycle_data()
{
    QTest::addColumn<int>("ticksBeforeStop");
    QTest::addColumn<int>("ticksAfterRestart");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<AuthorColour>("colour");
    QTest::addColumn<int>("count");

    // The final count is the sum of both tick numbers, wrapped at 36. Visibility depends on the
    // ticks after the restart alone, because stopping shows the line. Here 10 + 2 is 12, which
    // brings yellow, and two flips leave the line visible.
    QTest::newRow("stopped at 10, yellow at the 2nd tick") << 10 << 2 << true << AuthorColour::Yellow << 12;
    // Resuming at 10 does not bring back red, the colour set at 6: the line keeps the window text
    // colour until the next change, at 12.
    QTest::newRow("stopped at 10, one tick") << 10 << 1 << false << AuthorColour::WindowText << 11;
    QTest::newRow("stopped at 7, yellow comes hidden") << 7 << 5 << false << AuthorColour::Yellow << 12;
    QTest::newRow("stopped at 35, the cycle ends") << 35 << 1 << false << AuthorColour::WindowText << 0;
    QTest::newRow("stopped at 35, red again") << 35 << 7 << false << AuthorColour::Red << 6;
}

void AboutModelTest::restartContinuesTheCycle()
{
    QFETCH(int, ticksBeforeStop);
    QFETCH(int, ticksAfterRestart);
    QFETCH(bool, visible);
    QFETCH(AuthorColour, colour);
    QFETCH(int, count);

    FakeBox box;
    TypedKeys keys;
    Type(keys, kBlinkWord, box);
    Ticks(box, ticksBeforeStop);
    Type(keys, kBlinkWord, box);
    // Stopping puts back the look of the line but not the count, which lets the next run go on in
    // mid cycle.
    QVERIFY(!box.timer);
    QVERIFY(box.visible);
    QCOMPARE(box.colour, AuthorColour::WindowText);
    QCOMPARE(box.count, ticksBeforeStop);

    Type(keys, kBlinkWord, box);
    Ticks(box, ticksAfterRestart);
    QCOMPARE(box.visible, visible);
    QCOMPARE(box.colour, colour);
    QCOMPARE(box.count, count);
}

void AboutModelTest::hidingResetsTheLineButKeepsCountAndKeys()
{
    FakeBox box;
    TypedKeys keys;
    Type(keys, "qjx" + kBlinkWord, box);
    // Seven ticks are one past the change to red and an odd number, so the line is bold, red and
    // hidden when the reset comes.
    Ticks(box, 7);
    QVERIFY(!box.visible);
    QCOMPARE(box.colour, AuthorColour::Red);
    Type(keys, "gli", box);

    tarvil::ResetAuthorLine(box);
    QVERIFY(!box.timer);
    QVERIFY(!box.bold);
    QVERIFY(box.visible);
    QCOMPARE(box.colour, AuthorColour::WindowText);
    QCOMPARE(box.count, 7);

    // ResetAuthorLine is not given the buffer, so gli is still there and der completes glider.
    Type(keys, "der", box);
    QVERIFY(box.timer);
}

void AboutModelTest::linkFor_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("link");

    // An @ after the first character makes the text a mail link; otherwise it comes back
    // unchanged. Even a web address with an @ in its path gets the prefix.
    QTest::newRow("e-mail") << std::string("avt@example.org") << std::string("mailto:avt@example.org");
    QTest::newRow("web address") << std::string("https://example.org/tarvil")
                                 << std::string("https://example.org/tarvil");
    QTest::newRow("@ second") << std::string("a@") << std::string("mailto:a@");
    QTest::newRow("@ first") << std::string("@example.org") << std::string("@example.org");
    QTest::newRow("@ anywhere after the first") << std::string("http://host/@x")
                                                << std::string("mailto:http://host/@x");
    QTest::newRow("empty") << std::string() << std::string();
}

void AboutModelTest::linkFor()
{
    QFETCH(std::string, text);
    QFETCH(std::string, link);

    QCOMPARE(AsBytes(tarvil::LinkFor(text)), AsBytes(link));
}

void AboutModelTest::placement_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("desktop");
    QTest::addColumn<QPoint>("expected");

    // The box is 312 by 113. Half the spare room is added to the owner's corner: 100 + (500 - 312)
    // / 2 is 194, and 100 + (400 - 113) / 2 is 243 without the half pixel.
    QTest::newRow("centred") << QRect(100, 100, 500, 400) << QPoint(0, 0) << QPoint(194, 243);
    QTest::newRow("odd room drops the half pixel") << QRect(10, 20, 315, 116) << QPoint(0, 0)
                                                               << QPoint(11, 21);
    // The spare room is -1 both ways. Integer division makes its half 0, so the place stays at 50;
    // rounding down would give 49.
    QTest::newRow("narrower owner truncates toward zero") << QRect(50, 50, 311, 112) << QPoint(0, 0)
                                                          << QPoint(50, 50);
    QTest::newRow("past the left edge") << QRect(-400, 10, 500, 400) << QPoint(0, 0) << QPoint(0, 153);
    QTest::newRow("past the top edge") << QRect(10, -390, 500, 400) << QPoint(0, 0) << QPoint(104, 0);
    // CentredPlacement is given the desktop's corner but not its size, so it can hold the box back
    // at the left and top only.
    QTest::newRow("past the right and bottom stays") << QRect(700, 500, 500, 400) << QPoint(0, 0)
                                                     << QPoint(794, 643);
    QTest::newRow("desktop left of the origin") << QRect(-1900, 100, 500, 400) << QPoint(-1920, 0)
                                                << QPoint(-1806, 243);
    QTest::newRow("desktop above the origin") << QRect(100, -1000, 500, 400) << QPoint(0, -1080)
                                              << QPoint(194, -857);
    // The sum -1300 + 143 is -1157, above this desktop, so its top at -1080 is used: the limit is
    // the desktop's own corner, not zero.
    QTest::newRow("past the top of a desktop above the origin") << QRect(100, -1300, 500, 400) << QPoint(0, -1080)
                                                                << QPoint(194, -1080);
}

void AboutModelTest::placement()
{
    QFETCH(QRect, owner);
    QFETCH(QPoint, desktop);
    QFETCH(QPoint, expected);

    const tarvil::Point place = tarvil::CentredPlacement({owner.x(), owner.y(), owner.width(), owner.height()},
                                                         {desktop.x(), desktop.y()}, 312, 113);
    QCOMPARE(QPoint(place.x, place.y), expected);
}

QTEST_APPLESS_MAIN(AboutModelTest)
#include "about_model_test.moc"
