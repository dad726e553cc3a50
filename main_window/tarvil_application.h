#pragma once

#include <QApplication>

#include <functional>
#include <string>

namespace tarvil {

// The application object. An exception that escapes an event handler is
// caught where Qt delivers the event and shown in an error box; the program
// then goes on in the state that the failure left.
class TarvilApplication : public QApplication {
    Q_OBJECT

public:
    // Shows an error: over the active window, with the title and the text.
    using ErrorBox = std::function<void(QWidget *over, const QString &title, const QString &text)>;

    TarvilApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Replaces the message box, so tests can see errors without one blocking.
    void SetErrorBox(ErrorBox errorBox);
    // Replaces the system's beep, so tests can hear it.
    void SetBeeper(std::function<void()> beeper);

    void ShowError(const std::string &message);

    // The error box, once the event under way is done with: for an error
    // found inside a widget's own handling of an event, which a modal box
    // would re-enter. Without a TarvilApplication the message is logged.
    static void ShowErrorLater(const std::string &message);
    // The system's beep, for a key that is refused.
    static void Beep();

    // Called in a catch block: shows the exception being handled as notify
    // shows one that escapes. Our slots catch their errors and call this, as
    // Qt is built without exception support: an exception that unwound
    // through Qt's own frames would skip their clean-ups. Without a
    // TarvilApplication the exception goes on.
    static void ShowCurrentError();

private:
    void TranslateStandardDialogs();

    ErrorBox errorBox_;
    std::function<void()> beeper_;
};

} // namespace tarvil
