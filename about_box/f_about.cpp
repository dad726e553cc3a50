#include "f_about.h"

#include "clickable_label.h"
#include "pane_text.h"
#include "tarvil_version.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace tarvil {

namespace {

// The bytes last typed into any about box; they outlive each showing.
TypedKeys KeyBuffer;

constexpr int kWidth = 312;
constexpr int kHeight = 113;
constexpr int kBlinkIntervalMs = 700;
constexpr char kTickCountProperty[] = "Tag";

const QString kFontFamily = QStringLiteral("MS Sans Serif");
const QString kAuthorName = QStringLiteral("Алексей Викторович Тарасов");
const QString kEMail = QStringLiteral("avt@example.org");
const QString kWebAddress = QStringLiteral("https://example.org/tarvil");

QFont FontOf(int pixelSize, bool bold = false)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The label takes the given height and the width of its text, keeping its left edge.
void FitToText(QLabel *label, int height)
{
    label->resize(label->sizeHint().width(), height);
}

QLabel *PlainLabel(QWidget *parent, const QString &name, const QString &text, const QFont &font,
                   QPoint topLeft, int height)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    // Its clicks stop here and never reach the face, which would close the box.
    label->setAttribute(Qt::WA_NoMousePropagation);
    label->move(topLeft);
    FitToText(label, height);
    return label;
}

void SetTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

bool OnCrossDiagonal(int x, int y)
{
    return x >= 3 && x <= 12 && y >= 3 && y <= 12 && (x == y || x + y == 15);
}

bool TouchesCrossDiagonal(int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (OnCrossDiagonal(x + dx, y + dy))
                return true;
        }
    }
    return false;
}

// A blue cross with black centre lines in a black frame, on white.
QImage ClosePicture()
{
    constexpr int kSide = 16;
    QImage picture(kSide, kSide, QImage::Format_RGB888);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool frame = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
            const bool cornerGap = (x == 2 || x == 13) && (y == 2 || y == 13);
            QColor colour = Qt::white;
            if (frame || OnCrossDiagonal(x, y))
                colour = Qt::black;
            else if (TouchesCrossDiagonal(x, y) && !cornerGap)
                colour = QColor(0, 0, 255);
            picture.setPixelColor(x, y, colour);
        }
    }
    return picture;
}

QColor ColourOf(AuthorColour colour, const QPalette &palette)
{
    switch (colour) {
    case AuthorColour::Red: return QColor(255, 0, 0);
    case AuthorColour::Yellow: return QColor(255, 255, 0);
    case AuthorColour::Lime: return QColor(0, 255, 0);
    case AuthorColour::Blue: return QColor(0, 0, 255);
    case AuthorColour::Fuchsia: return QColor(255, 0, 255);
    case AuthorColour::WindowText: break;
    }
    return palette.color(QPalette::WindowText);
}

// The bytes that a key press types into the box. Tab moves the focus, and a
// key held with Alt is a command, not typing (AltGr still types). Ctrl with a
// letter types that letter's control character, Ctrl+A byte 1 to Ctrl+Z
// byte 26, as it does on the keyboards the box was made for; Ctrl with any
// other key types nothing.
std::string TypedBytes(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab)
        return {};
    if (event.modifiers() & Qt::AltModifier)
        return {};
    if (event.modifiers() & Qt::ControlModifier) {
        if (event.key() < Qt::Key_A || event.key() > Qt::Key_Z)
            return {};
        return std::string(1, static_cast<char>(event.key() - Qt::Key_A + 1));
    }
    if (event.key() == Qt::Key_Escape)
        return std::string(1, '\x1B');
    std::string bytes = Windows1251Bytes(event.text());
    std::erase_if(bytes, [](char c) { return !JoinsTypedKeys(c); });
    return bytes;
}

} // namespace

AboutBoxDesktop AboutBoxDesktop::System()
{
    return {[](const QUrl &link) { QDesktopServices::openUrl(link); }, [] { QApplication::beep(); }};
}

TAboutBox::TAboutBox(QWidget *owner, AboutBoxDesktop desktop)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), desktop_(std::move(desktop))
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    setFont(FontOf(11));
    CreateLabels();
    CreateLinks();
    CreateTimer();
}

void TAboutBox::CreateLabels()
{
    lbProductName = PlainLabel(this, QStringLiteral("lbProductName"), QStringLiteral("Тарвиль"),
                               FontOf(13, true), {8, 8}, 16);
    // Right-justified: its right edge stays at x = 280.
    lbDate = PlainLabel(this, QStringLiteral("lbDate"), QStringLiteral("24.07.2008 г."),
                        FontOf(11, true), {0, 43}, 13);
    lbDate->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbDate->move(280 - lbDate->width(), lbDate->y());
    lbAutor = PlainLabel(this, QStringLiteral("lbAutor"), kAuthorName, FontOf(13), {44, 71}, 16);
    lbVersion = PlainLabel(this, QStringLiteral("lbVersion"), QStringLiteral("Версия ") + QLatin1StringView(kVersion),
                           FontOf(11, true), {8, 43}, 13);

    Image1 = new ClickableLabel(this);
    Image1->setPixmap(QPixmap::fromImage(ClosePicture()));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(287, 8, 17, 17);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetAccessibleRole(QAccessible::Button);
    Image1->setAccessibleName(QStringLiteral("Закрыть"));
    connect(Image1, &ClickableLabel::clicked, this, &TAboutBox::FormClick);
}

void TAboutBox::CreateLinks()
{
    QFont font = FontOf(11);
    font.setUnderline(true);
    const auto link = [this, &font](const QString &text, int left, const QString &name) {
        auto *label = new ClickableLabel(text, this);
        label->setObjectName(name);
        label->setFont(font);
        SetTextColour(label, QColor(0, 0, 255));
        label->setCursor(Qt::PointingHandCursor);
        label->move(left, 93);
        FitToText(label, 13);
        connect(label, &ClickableLabel::clicked, this, [this, label] { lbHttpClick(label); });
        return label;
    };
    lbEMail = link(kEMail, 45, QStringLiteral("lbEMail"));
    lbHttp = link(kWebAddress, 148, QStringLiteral("lbHttp"));
}

void TAboutBox::CreateTimer()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kBlinkIntervalMs);
    Timer1->setProperty(kTickCountProperty, std::int32_t{0});
    connect(Timer1, &QTimer::timeout, this, &TAboutBox::Timer1Timer);
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    const std::string bytes = TypedBytes(*event);
    if (bytes.empty()) {
        event->ignore();
        return;
    }
    ++runningKeyHandlers_;
    for (const char byte : bytes)
        FormKeyPress(byte);
    --runningKeyHandlers_;
    if (runningKeyHandlers_ == 0 && std::exchange(closeRequested_, false))
        reject();
}

void TAboutBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TAboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FormClick();
}

// A white ring on the outermost pixels, a black one just inside it, the face
// in the window's colour. A drawn rectangle's outline also covers its right
// and bottom coordinates, hence the rectangles one pixel smaller.
void TAboutBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setBrush(palette().color(backgroundRole()));
    painter.setPen(Qt::white);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (placed_ || parentWidget() == nullptr)
        return;
    const QWidget *owner = parentWidget()->window();
    const QRect frame = owner->frameGeometry();
    const QPoint desktop = owner->screen()->virtualGeometry().topLeft();
    const Point place = CentredPlacement(
        {frame.x(), frame.y(), frame.width(), frame.height()}, {desktop.x(), desktop.y()}, width(), height());
    move(place.x, place.y);
    placed_ = true;
}

void TAboutBox::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A minimised owner hides the box too; that is no closing.
    if (!event->spontaneous())
        FormHide();
}

void TAboutBox::FormKeyPress(char key)
{
    if (PressKey(KeyBuffer, key, *this) == KeyOutcome::Close)
        CloseAfterKeyHandlers();
}

void TAboutBox::Timer1Timer()
{
    Tick(*this);
}

void TAboutBox::FormHide()
{
    ResetAuthorLine(*this);
}

void TAboutBox::lbHttpClick(const QLabel *sender)
{
    OpenLink(sender->text());
}

void TAboutBox::FormClick()
{
    CloseAfterKeyHandlers();
}

void TAboutBox::OpenLink(const QString &text)
{
    desktop_.openLink(QUrl(TextFromWindows1251(LinkFor(Windows1251Bytes(text)))));
}

// Closing in the middle of a key handler would hide the box while the
// handler still goes on to set the author line and the timer.
void TAboutBox::CloseAfterKeyHandlers()
{
    if (runningKeyHandlers_ > 0)
        closeRequested_ = true;
    else
        reject();
}

bool TAboutBox::AuthorBold() const
{
    return lbAutor->font().bold();
}

void TAboutBox::SetAuthorBold(bool bold)
{
    QFont font = lbAutor->font();
    font.setBold(bold);
    lbAutor->setFont(font);
    FitToText(lbAutor, lbAutor->height());
}

void TAboutBox::SetAuthorColour(AuthorColour colour)
{
    SetTextColour(lbAutor, ColourOf(colour, palette()));
}

bool TAboutBox::AuthorVisible() const
{
    return !lbAutor->isHidden();
}

void TAboutBox::SetAuthorVisible(bool visible)
{
    lbAutor->setVisible(visible);
}

bool TAboutBox::TimerEnabled() const
{
    return Timer1->isActive();
}

void TAboutBox::SetTimerEnabled(bool enabled)
{
    if (enabled)
        Timer1->start();
    else
        Timer1->stop();
}

std::int32_t TAboutBox::TickCount() const
{
    return Timer1->property(kTickCountProperty).toInt();
}

void TAboutBox::SetTickCount(std::int32_t count)
{
    Timer1->setProperty(kTickCountProperty, count);
}

void TAboutBox::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void TAboutBox::Beep()
{
    desktop_.beep();
}

} // namespace tarvil
