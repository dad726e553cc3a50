// The real window on a real X server (run under xvfb-run): its place on the
// desktop, its sizes, and what it looks like on the screen.

#include "main_form.h"
#include "tarvil_application.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace {

// The window is shown and painted at its own pace, much slower under the
// sanitizers or on a busy machine; the limit only bounds a failing run.
constexpr int kPatienceMs = 60'000;

int CountPixels(const QImage &image, const QRect &area, QColor colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

} // namespace

class MainWindowX11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void placedAndSizedOnTheDesktop();
    void runButtonPictureOnTheScreen();

private:
    QImage Screenshot() const;
    QRect OnScreen(QWidget *widget) const;

    std::unique_ptr<tarvil::TMainForm> form_;
};

void MainWindowX11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    form_ = std::make_unique<tarvil::TMainForm>();
    form_->CentreOnDesktop();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get(), kPatienceMs));
}

QImage MainWindowX11Test::Screenshot() const
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

QRect MainWindowX11Test::OnScreen(QWidget *widget) const
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void MainWindowX11Test::placedAndSizedOnTheDesktop()
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect outer = form_->frameGeometry();
    QCOMPARE(outer.left(), desktop.left() + desktop.width() / 2 - outer.width() / 2);
    QCOMPARE(outer.top(), desktop.top() + desktop.height() / 2 - outer.height() / 2);
    QVERIFY(outer.width() >= 500 && outer.height() >= 400);

    const int clientHeight = form_->height() - form_->menuBar()->height();
    QCOMPARE(clientHeight, 391);
    QCOMPARE(form_->findChild<QGroupBox *>(QStringLiteral("GrBoxInput"))->height(), 166);
    QCOMPARE(form_->findChild<QGroupBox *>(QStringLiteral("GrBoxOutPut"))->height(), 150);
    QCOMPARE(form_->statusBar()->height(), 19);
    QCOMPARE(form_->focusWidget(), form_->findChild<QWidget *>(QStringLiteral("memoInput")));
}

void MainWindowX11Test::runButtonPictureOnTheScreen()
{
    auto *button = form_->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(CountPixels(Screenshot(), OnScreen(button), QColor(127, 127, 127)) > 20, kPatienceMs);
    QCOMPARE(CountPixels(Screenshot(), OnScreen(button), QColor(255, 0, 0)), 0);

    form_->findChild<QPlainTextEdit *>(QStringLiteral("memoInput"))->setPlainText(QStringLiteral("Привет"));
    form_->findChild<QLineEdit *>(QStringLiteral("edtKey"))->setText(QStringLiteral("k"));
    QVERIFY(button->isEnabled());
    // The red arrow of the enabled picture, and no olive: that colour is transparent.
    QTRY_VERIFY_WITH_TIMEOUT(CountPixels(Screenshot(), OnScreen(button), QColor(255, 0, 0)) > 10, kPatienceMs);
    QCOMPARE(CountPixels(Screenshot(), OnScreen(button), QColor(128, 128, 0)), 0);
}

int main(int argc, char **argv)
{
    tarvil::TarvilApplication application(argc, argv);
    MainWindowX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_x11_test.moc"
