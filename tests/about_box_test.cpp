/*
 * Drives a real about box with synthetic clicks, keys and timer ticks, and checks what it paints,
 * opens, beeps and resets. init() builds a new owner window and box for each run and hands the box
 * callbacks that record links in opened_ and count beeps in beeps_, so nothing reaches the
 * desktop. The tests look parts up by object name through Part() and step the blinking through
 * Tick() without waiting for the real interval. Typed keys are shared between boxes, so init() has
 * to bring them to a known state before a test types its own.
 */
#include "f_about.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;
using tarvil::AboutBoxDesktop;
using tarvil::TAboutBox;

namespace {

// initTestCase() makes this the palette's window colour, so the pixel checks can compare the face
// exactly.
const QColor kFace(212, 208, 200);

// The close picture: K black, B blue (0, 0, 255), . white.
const char *const kClosePicture[16] = {
    "KKKKKKKKKKKKKKKK",
    "K..............K",
    "K..BB......BB..K",
    "K.BKBB....BBKB.K",
    "K.BBKBB..BBKBB.K",
    "K..BBKBBBBKBB..K",
    "K...BBKBBKBB...K",
    "K....BBKKBB....K",
    "K....BBKKBB....K",
    "K...BBKBBKBB...K",
    "K..BBKBBBBKBB..K",
    "K.BBKBB..BBKBB.K",
    "K.BKBB....BBKB.K",
    "K..BB......BB..K",
    "K..............K",
    "KKKKKKKKKKKKKKKK",
};

QColor PictureColour(char code)
{
    switch (code) {
    case 'K': return Qt::black;
    case 'B': return QColor(0, 0, 255);
    default: return Qt::white;
    }
}

// Types each character as the active layout would deliver it.
void Type(QWidget *box, const QString &text)
{
    for (const QChar c : text) {
        // Tab and Esc are sent with their real key codes. Other characters carry only their text
        // and an unknown key, so the box has to recognise words by text alone.
        if (c == u'\t')
            QTest::keyClick(box, Qt::Key_Tab);
        else if (c == u'\x1B')
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

// Qt Test fills the table for a slot from the slot of the same name ending in _data and runs it
// once for each row, with init() and cleanup() around every row.
class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paintsTheRingsAndTheClosePicture();
    void clicks_data();
    void clicks();
    void clickWhereTheHiddenAuthorStandsCloses();
    void links_data();
    void links();
    void labelsStayApartInsideTheRings();
    void linksAndTheClosePictureForAssistiveTools_data();
    void linksAndTheClosePictureForAssistiveTools();
    void typedWords_data();
    void typedWords();
    void keysBetweenTheLetters_data();
    void keysBetweenTheLetters();
    void ticksBlinkAndColour();
    void keysCarryOverBetweenShowings_data();
    void keysCarryOverBetweenShowings();
    void hidingResets();
    void hiddenWithTheMinimisedOwnerKeepsTheAuthorLine();
    void closeInsideAKeyHandlerWaitsForIt();
    void firstShowingCentresOverTheOwnerForGood();

private:
    template <typename T = QLabel>
    T *Part(const char *name) const
    {
        // The lookup matches type and name together, so a part of another type counts as missing.
        // Stopping the run here spares the callers a null check.
        T *part = box_->findChild<T *>(QLatin1String(name));
        if (part == nullptr)
            qFatal("The about box has no %s", name);
        return part;
    }
    void ClickOn(const QWidget *target, bool twice = false);
    QColor AuthorColour() const { return Part("lbAutor")->palette().color(QPalette::WindowText); }
    // The timeout signal is private to QTimer, so it is raised by name through the meta-object.
    // This works whether or not the timer is running.
    void Tick() { QMetaObject::invokeMethod(Part<QTimer>("Timer1"), "timeout"); }

    // The owner window also owns the box, which is why box_ is a plain pointer and cleanup() only
    // resets the owner.
    std::unique_ptr<QWidget> owner_;
    TAboutBox *box_ = nullptr;
    QList<QUrl> opened_;
    int beeps_ = 0;
};

void AboutBoxTest::initTestCase()
{
    // A fixed style and palette make the painted colours independent of the machine's theme. They
    // are set before the first box exists.
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, kFace);
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette);
    // The widest installed face with Cyrillic: if the texts fit in it, they fit.
    QFont::insertSubstitution(u"MS Sans Serif"_s, u"DejaVu Sans"_s);
}

void AboutBoxTest::init()
{
    owner_ = std::make_unique<QWidget>();
    owner_->setGeometry(100, 100, 500, 400);
    owner_->show();
    const AboutBoxDesktop desktop{[this](const QUrl &link) { opened_ << link; }, [this] { ++beeps_; }};
    box_ = new TAboutBox(owner_.get(), desktop);
    box_->show();
    // The clicks are sent to the native window, so it has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(box_));
    // The typed keys outlive every box: a bold word typed twice empties them.
    Type(box_, u"qjxqjx"_s);
    // The word typed above beeps as it takes effect, so the records are cleared only after it.
    opened_.clear();
    beeps_ = 0;
}

void AboutBoxTest::cleanup()
{
    owner_.reset();
    box_ = nullptr;
}

void AboutBoxTest::ClickOn(const QWidget *target, bool twice)
{
    // The click goes to the window at the target's centre, in the box's coordinates, so Qt picks
    // the receiving widget as it would for a real mouse. Sending it to the target directly would
    // hide a part covered by another.
    const QPoint at = target->mapTo(box_, target->rect().center());
    if (twice)
        QTest::mouseDClick(box_->windowHandle(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(box_->windowHandle(), Qt::LeftButton, {}, at);
}

void AboutBoxTest::paintsTheRingsAndTheClosePicture()
{
    const QImage image = box_->grab().toImage();
    QCOMPARE(image.size(), QSize(312, 113));
    // The last pixel of a 312 by 113 picture is (311, 112), so a ring at inset 1 runs from (1, 1)
    // to (310, 111).
    const auto expectRing = [&image](int inset, const QColor &ring) {
        const int right = 311 - inset;
        const int bottom = 112 - inset;
        for (int x = inset; x <= right; ++x) {
            QCOMPARE(image.pixelColor(x, inset), ring);
            QCOMPARE(image.pixelColor(x, bottom), ring);
        }
        for (int y = inset; y <= bottom; ++y) {
            QCOMPARE(image.pixelColor(inset, y), ring);
            QCOMPARE(image.pixelColor(right, y), ring);
        }
    };
    expectRing(0, Qt::white);
    expectRing(1, Qt::black);
    expectRing(2, kFace); // no text comes this close to the edge

    const QPoint picture = Part("Image1")->pos();
    QCOMPARE(picture, QPoint(287, 8));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            QCOMPARE(image.pixelColor(picture + QPoint(x, y)), PictureColour(kClosePicture[y][x]));
        // The column and the row just past the picture must show the face, which proves the
        // picture is neither scaled nor larger than 16 by 16.
        QCOMPARE(image.pixelColor(picture + QPoint(16, y)), kFace);
    }
    for (int x = 0; x < 17; ++x)
        QCOMPARE(image.pixelColor(picture + QPoint(x, 16)), kFace);
}

void AboutBoxTest::clicks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closes");

    const int left = Qt::LeftButton;
    const int right = Qt::RightButton;
    // This is the box's own object name; clicks() treats it apart, as the box is not among its own
    // children.
    QTest::newRow("face") << u"AboutBox"_s << left << true;
    QTest::newRow("face, right button") << u"AboutBox"_s << right << false;
    QTest::newRow("close picture") << u"Image1"_s << left << true;
    QTest::newRow("close picture, right button") << u"Image1"_s << right << false;
    // The text labels take a left click without closing the box, unlike the face around them.
    QTest::newRow("product name") << u"lbProductName"_s << left << false;
    QTest::newRow("version") << u"lbVersion"_s << left << false;
    QTest::newRow("date") << u"lbDate"_s << left << false;
    QTest::newRow("author") << u"lbAutor"_s << left << false;
}

void AboutBoxTest::clicks()
{
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(bool, closes);

    const QWidget *clicked = box_->findChild<QWidget *>(target);
    // For the face row the lookup above gives null, and the conditional then never uses it. The
    // fixed point has to lie on bare face, clear of every label.
    const QPoint at =
        target == box_->objectName() ? QPoint(150, 20) : clicked->mapTo(box_, clicked->rect().center());
    QTest::mouseClick(box_->windowHandle(), Qt::MouseButton(button), {}, at);
    QCOMPARE(box_->isVisible(), !closes);
}

void AboutBoxTest::clickWhereTheHiddenAuthorStandsCloses()
{
    Type(box_, u"glider"_s);
    // One tick is enough: the first one hides the author line.
    Tick();
    QVERIFY(Part("lbAutor")->isHidden());
    // A hidden label keeps its geometry, so this still finds its place; the click should fall
    // through to the face.
    QTest::mouseClick(box_->windowHandle(), Qt::LeftButton, {}, Part("lbAutor")->geometry().center());
    QVERIFY(!box_->isVisible());
}

void AboutBoxTest::links_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("link");

    QTest::newRow("e-mail") << u"lbEMail"_s << false << u"mailto:avt@example.org"_s;
    QTest::newRow("web address") << u"lbHttp"_s << false << u"https://example.org/tarvil"_s;
    // A double click brings two presses and two releases, so a label that acted on each would open
    // the link twice.
    QTest::newRow("double-click opens once") << u"lbHttp"_s << true << u"https://example.org/tarvil"_s;
}

void AboutBoxTest::links()
{
    QFETCH(QString, label);
    QFETCH(bool, doubleClick);
    QFETCH(QString, link);

    ClickOn(box_->findChild<QLabel *>(label), doubleClick);
    // Comparing the whole list also catches a second opening, not just a wrong address.
    QCOMPARE(opened_, QList<QUrl>{QUrl(link)});
    QVERIFY(box_->isVisible());
}

void AboutBoxTest::linksAndTheClosePictureForAssistiveTools_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<bool>("closes");

    // Roles are stored as int to match the column's type. An empty value in the opens column means
    // that no link may be opened.
    const int link = QAccessible::Link;
    QTest::newRow("e-mail") << u"lbEMail"_s << u"avt@example.org"_s << link << u"mailto:avt@example.org"_s << false;
    QTest::newRow("web") << u"lbHttp"_s << u"https://example.org/tarvil"_s << link << u"https://example.org/tarvil"_s
                         << false;
    QTest::newRow("close picture") << u"Image1"_s << u"Закрыть"_s << int(QAccessible::Button) << QString() << true;
}

void AboutBoxTest::linksAndTheClosePictureForAssistiveTools()
{
    QFETCH(QString, part);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, opens);
    QFETCH(bool, closes);

    // The temporary byte array lives until the end of this statement, long enough for the lookup
    // by name.
    QAccessibleInterface *widget = QAccessible::queryAccessibleInterface(Part(part.toLatin1().constData()));
    QVERIFY(widget);
    QCOMPARE(widget->text(QAccessible::Name), name);
    QCOMPARE(int(widget->role()), role);
    QAccessibleActionInterface *actions = widget->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Pressing through the accessibility interface must have the same effect as a click: open the
    // one link or close the box.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened_, opens.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opens)});
    QCOMPARE(box_->isVisible(), !closes);
}

void AboutBoxTest::labelsStayApartInsideTheRings()
{
    // Leaves out the white and the black ring, one pixel each on every side.
    const QRect face = box_->rect().adjusted(2, 2, -2, -2);
    const QList<QLabel *> labels = box_->findChildren<QLabel *>();
    // The count includes the close picture, which is a QLabel too. Checking it first also keeps
    // the loops below from passing over an empty list.
    QCOMPARE(labels.size(), 7);
    const auto checkLayout = [&] {
        for (const QLabel *label : labels) {
            QVERIFY2(face.contains(label->geometry()), qPrintable(label->objectName()));
            for (const QLabel *other : labels) {
                if (other != label)
                    QVERIFY2(!label->geometry().intersects(other->geometry()),
                             qPrintable(label->objectName() + u" and "_s + other->objectName()));
            }
        }
    };
    checkLayout();
    // QRect::right() is the last pixel inside, so the date's label ends just before x 280, clear
    // of the close picture at 287.
    QCOMPARE(Part("lbDate")->geometry().right() + 1, 280);

    // Taken by value before typing, because the bold word changes the label's size. It must grow
    // to the right from the same corner.
    const QRect regular = Part("lbAutor")->geometry();
    Type(box_, u"qjx"_s);
    const QRect bold = Part("lbAutor")->geometry();
    QCOMPARE(bold.topLeft(), regular.topLeft());
    QVERIFY(bold.width() > regular.width());
    // Checked again because bold is the wider form of the author line and could run into its
    // neighbours.
    checkLayout();
}

void AboutBoxTest::typedWords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("blinking");

    // The rows cover the same keys under two layouts: q, j and x sit where a Russian layout has й,
    // о and ч. Words also count in capitals and in mixed case.
    QTest::newRow("qjx") << u"qjx"_s << true << false;
    QTest::newRow("йоч") << u"йоч"_s << true << false;
    QTest::newRow("колобур") << u"колобур"_s << false << true;
    QTest::newRow("RJKJ,EH") << u"RJKJ,EH"_s << false << true;
    QTest::newRow("ПдШвУк") << u"ПдШвУк"_s << false << true;
    // Tab adds nothing to the typed keys, so the word goes on across it.
    QTest::newRow("Tab inside a word") << u"gl\tider"_s << false << true;
    // Such a character is not skipped: it counts as a key of its own and breaks the word, or the
    // letters around it would still make one.
    QTest::newRow("a character the page lacks") << u"gliωder"_s << false << false;
    // Two words typed without a gap both take effect, one after the other.
    QTest::newRow("both") << u"gliderqjx"_s << true << true;
}

void AboutBoxTest::typedWords()
{
    QFETCH(QString, typed);
    QFETCH(bool, bold);
    QFETCH(bool, blinking);

    Type(box_, typed);
    QCOMPARE(Part("lbAutor")->font().bold(), bold);
    QCOMPARE(Part<QTimer>("Timer1")->isActive(), blinking);
    // Each recognised word beeps exactly once, so the row with both expects 2.
    QCOMPARE(beeps_, int(bold) + int(blinking));
    QVERIFY(box_->isVisible());
}

void AboutBoxTest::keysBetweenTheLetters_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("blinking");

    const int none = Qt::NoModifier;
    const int alt = Qt::AltModifier;
    const int ctrl = Qt::ControlModifier;
    // Before and after join to the whole word, so blinking tells whether the key between them left
    // the typed keys alone. Where after is empty, the key itself would have to supply the last
    // letter.
    QTest::newRow("Delete types nothing") << u"gli"_s << int(Qt::Key_Delete) << none << u"\x7F"_s << u"der"_s << true;
    QTest::newRow("Alt+X types nothing") << u"gli"_s << int(Qt::Key_X) << alt << u"x"_s << u"der"_s << true;
    // Ctrl with a letter types its control character, which breaks a word.
    QTest::newRow("Ctrl+C breaks the word") << u"gli"_s << int(Qt::Key_C) << ctrl << u"\x03"_s << u"der"_s << false;
    // With no text in the event, the control character has to come from the key and the modifiers:
    // C is the third letter and gives 3, as Z gives 26 (0x1A) and R gives 18 (0x12).
    QTest::newRow("Ctrl+C with no text breaks it too") << u"gli"_s << int(Qt::Key_C) << ctrl << QString() << u"der"_s
                                                       << false;
    QTest::newRow("Ctrl+Shift+Z breaks it") << u"gli"_s << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                            << u"\x1A"_s << u"der"_s << false;
    QTest::newRow("Ctrl with a digit types nothing") << u"gli"_s << int(Qt::Key_1) << ctrl << u"1"_s << u"der"_s
                                                     << true;
    QTest::newRow("Ctrl+Alt+X types nothing") << u"gli"_s << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::AltModifier)
                                              << u"x"_s << u"der"_s << true;
    // Alt keeps the r from counting, so the word stays one letter short.
    QTest::newRow("Alt with the last letter") << u"glide"_s << int(Qt::Key_R) << alt << u"r"_s << QString() << false;
    QTest::newRow("Ctrl with the last letter") << u"glide"_s << int(Qt::Key_R) << ctrl << u"\x12"_s << QString()
                                               << false;
    // AltGr arrives as the group switch modifier, not as Alt, and layouts use it to type
    // characters, so the letter must count.
    QTest::newRow("AltGr still types") << u"glide"_s << int(Qt::Key_R) << int(Qt::GroupSwitchModifier) << u"r"_s
                                       << QString() << true;
    // If the key were skipped, glid and er would complete the word; no blinking shows that it
    // counts.
    QTest::newRow("Backspace is a byte of its own") << u"glid"_s << int(Qt::Key_Backspace) << none << u"\b"_s
                                                    << u"er"_s << false;
    QTest::newRow("Enter is a byte of its own") << u"gli"_s << int(Qt::Key_Return) << none << u"\r"_s << u"der"_s
                                                << false;
}

void AboutBoxTest::keysBetweenTheLetters()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(bool, blinking);

    Type(box_, before);
    QTest::sendKeyEvent(QTest::Click, box_, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    Type(box_, after);
    QCOMPARE(Part<QTimer>("Timer1")->isActive(), blinking);
    // None of these keys may close the box either, Enter included.
    QVERIFY(box_->isVisible());
}

void AboutBoxTest::ticksBlinkAndColour()
{
    Type(box_, u"glider"_s);
    QStringList changes;
    QString colour = AuthorColour().name();
    // Six colours of six ticks each make one full round of 36. Odd ticks hide the line and even
    // ones show it, so a new colour arrives together with the line's return.
    for (int tick = 1; tick <= 36; ++tick) {
        Tick();
        QCOMPARE(Part("lbAutor")->isHidden(), tick % 2 == 1);
        if (AuthorColour().name() != colour) {
            colour = AuthorColour().name();
            changes << QString::number(tick) + u' ' + colour;
        }
    }
    QCOMPARE(changes, (QStringList{u"6 #ff0000"_s, u"12 #ffff00"_s, u"18 #00ff00"_s, u"24 #0000ff"_s,
                                   u"30 #ff00ff"_s, u"36 #000000"_s}));
    // The tick counter is back at 0 after the full round, as the colour is back at black.
    QCOMPARE(Part<QTimer>("Timer1")->property("Tag").toInt(), 0);
    QCOMPARE(Part<QTimer>("Timer1")->interval(), 700);
}

void AboutBoxTest::keysCarryOverBetweenShowings_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::addColumn<bool>("blinking");

    QTest::newRow("closed by a click") << false << true;
    // Esc closes the box but is also stored as a key, so it stands between gli and der and breaks
    // the word. A click leaves the keys as they were.
    QTest::newRow("closed by Esc, which joins the keys") << true << false;
}

void AboutBoxTest::keysCarryOverBetweenShowings()
{
    QFETCH(bool, byEsc);
    QFETCH(bool, blinking);

    Type(box_, u"gli"_s);
    if (byEsc)
        Type(box_, u"\x1B"_s);
    else
        ClickOn(Part("Image1"));
    QVERIFY(!box_->isVisible());
    // The same box is shown again without init() in between, so the keys typed before closing are
    // still there.
    box_->show();
    Type(box_, u"der"_s);
    QCOMPARE(Part<QTimer>("Timer1")->isActive(), blinking);
}

void AboutBoxTest::hidingResets()
{
    Type(box_, u"qjxglider"_s);
    // Seven ticks put everything away from its resting state: the sixth turns the line red and the
    // seventh hides it. With the bold word typed as well, each reset below has something to undo.
    for (int tick = 0; tick < 7; ++tick)
        Tick();
    QLabel *author = Part("lbAutor");
    QVERIFY(author->isHidden());
    QCOMPARE(AuthorColour(), QColor(255, 0, 0));

    box_->hide();
    QVERIFY(!Part<QTimer>("Timer1")->isActive());
    QVERIFY(!author->font().bold());
    QVERIFY(!author->isHidden());
    QCOMPARE(AuthorColour(), QColor(Qt::black));
    // The counter is the exception: hiding stops the timer and restores black, but the tick count
    // stays at 7.
    QCOMPARE(Part<QTimer>("Timer1")->property("Tag").toInt(), 7);

    box_->show();
    QVERIFY(author->isVisible());
}

// The window system hides the box with its minimised owner: no closing, so
// the author line stays as it was and goes on blinking.
void AboutBoxTest::hiddenWithTheMinimisedOwnerKeepsTheAuthorLine()
{
    Type(box_, u"qjxglider"_s);
    // Six ticks, so the line is red and showing when the event arrives.
    for (int tick = 0; tick < 6; ++tick)
        Tick();
    QHideEvent hide;
    // As the window system's own event: sendEvent() would make it a program's.
    QSpontaneKeyEvent::setSpontaneous(&hide);
    QCoreApplication::instance()->notify(box_, &hide);
    QVERIFY(Part<QTimer>("Timer1")->isActive());
    QVERIFY(Part("lbAutor")->font().bold());
    QCOMPARE(AuthorColour(), QColor(255, 0, 0));
}

// Esc arrives while the bold word's handler lets pending events run; the box
// closes only once that handler is done, so the reset sees its bold.
void AboutBoxTest::closeInsideAKeyHandlerWaitsForIt()
{
    Type(box_, u"qj"_s);
    // The event only waits in the queue here and belongs to Qt from now on, so it is not deleted.
    // It has to be queued before the x that completes the bold word.
    QCoreApplication::postEvent(box_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, u"\x1B"_s));
    Type(box_, u"x"_s);
    QVERIFY(!box_->isVisible());
    QVERIFY(!Part("lbAutor")->font().bold());
}

void AboutBoxTest::firstShowingCentresOverTheOwnerForGood()
{
    // A box of its own, because init() has already shown box_ and this test needs a first showing.
    TAboutBox box(owner_.get(), {[](const QUrl &) {}, [] {}});
    QList<QPoint> places;
    const auto showOnce = [&] {
        // Whatever the check finds, the box closes, so a failure cannot leave
        // its modal loop waiting; the verdict comes after exec() returns.
        bool wasModal = false;
        // A timer of zero fires once exec() runs its event loop, so the check sees the box open
        // and modal.
        QTimer::singleShot(0, &box, [&] {
            wasModal = QApplication::activeModalWidget() == &box;
            places << box.pos();
            box.reject();
        });
        box.exec();
        QVERIFY(wasModal);
    };
    const QRect frame = owner_->frameGeometry();
    showOnce();
    // Moved between the showings: the second must come up where the first did, not over the
    // owner's new place.
    owner_->move(300, 250);
    showOnce();
    // Uses the frame saved before the move. For a frame at (100, 100) of 500 by 400 this gives x
    // 100 + 94 = 194 and y 100 + 143 = 243, the half pixel being dropped.
    const QPoint centred(frame.x() + (frame.width() - 312) / 2, frame.y() + (frame.height() - 113) / 2);
    QCOMPARE(places, (QList<QPoint>{centred, centred}));
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
