#pragma once

#include "about_model.h"

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;
class QUrl;

namespace tarvil {

class ClickableLabel;

// What the about box asks of the desktop; tests put recorders in its place.
struct AboutBoxDesktop {
    std::function<void(const QUrl &link)> openLink;
    std::function<void()> beep;

    // Links go to QDesktopServices::openUrl, beeps to QApplication::beep.
    static AboutBoxDesktop System();
};

// The borderless about box: product, version, date, author and two links.
// Create it once, hidden, with the main window as its owner, and call exec()
// for every showing. The first showing centres it over the owner; later ones
// reuse that place. Typing the hidden words makes the author line bold or
// lets it blink; hiding the box resets the line.
class TAboutBox : public QDialog, private AboutBoxParts {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *owner, AboutBoxDesktop desktop = AboutBoxDesktop::System());

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void CreateLabels();
    void CreateLinks();
    void CreateTimer();

    void FormKeyPress(char key);
    void Timer1Timer();
    void FormHide();
    void lbHttpClick(const QLabel *sender);
    void FormClick();
    void OpenLink(const QString &text);
    void CloseAfterKeyHandlers();

    bool AuthorBold() const override;
    void SetAuthorBold(bool bold) override;
    void SetAuthorColour(AuthorColour colour) override;
    bool AuthorVisible() const override;
    void SetAuthorVisible(bool visible) override;
    bool TimerEnabled() const override;
    void SetTimerEnabled(bool enabled) override;
    std::int32_t TickCount() const override;
    void SetTickCount(std::int32_t count) override;
    void ProcessPendingEvents() override;
    void Beep() override;

    QLabel *lbProductName = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *lbAutor = nullptr;
    QTimer *Timer1 = nullptr;
    QLabel *lbDate = nullptr;
    ClickableLabel *Image1 = nullptr;
    ClickableLabel *lbEMail = nullptr;
    ClickableLabel *lbHttp = nullptr;

    AboutBoxDesktop desktop_;
    bool placed_ = false;
    // Key handlers may run inside one another while pending events are
    // processed; a close asked for meanwhile waits until the outermost returns.
    int runningKeyHandlers_ = 0;
    bool closeRequested_ = false;
};

} // namespace tarvil
