/*
 * Delivers Qt's events inside a catch-all, so that an exception from a handler ends in a message
 * box and the event loop goes on. notify() hands the exception to ShowCurrentError(), which sorts
 * it by type and passes its text to ShowError(); that adds the title and calls errorBox_. The
 * static functions find the object through instance() and have a way out when it is no
 * TarvilApplication. errorBox_ and beeper_ are called without a check, so neither may be set
 * empty.
 */
#include "tarvil_application.h"

#include "window_rules.h"

#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <exception>
#include <new>

namespace tarvil {

namespace {

void ShowMessageBox(QWidget *over, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, over);
    box.exec();
}

// The windows ask for the faces they were designed with; where those are not
// installed, a sans-serif face with Cyrillic stands in at the same pixel size.
void SubstituteMissingFonts()
{
    const QStringList standIns{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), standIns);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), standIns);
}

} // namespace

TarvilApplication::TarvilApplication(int &argc, char **argv)
    : QApplication(argc, argv), errorBox_(ShowMessageBox), beeper_(QApplication::beep)
{
    // Desktops match the windows to the installed menu entry by this name.
    setDesktopFileName(QStringLiteral("org.example.tarvil"));
    SubstituteMissingFonts();
    TranslateStandardDialogs();
}

// The file dialogs and message boxes speak the user's language, as the
// program's own Russian texts do.
void TarvilApplication::TranslateStandardDialogs()
{
    // The application owns the translator as its parent. Where no translation loads for the
    // locale, it is not installed and the dialogs keep Qt's own source texts.
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

bool TarvilApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentError();
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

void TarvilApplication::ShowCurrentError()
{
    auto *application = qobject_cast<TarvilApplication *>(instance());
    // The cast gives null for a plain QApplication as well as for none.
    if (!application)
        throw;
    try {
        // A bare throw needs an exception being handled; outside a catch block it would end the
        // program. std::bad_alloc derives from std::exception, so its handler has to come first to
        // be reached.
        throw;
    } catch (const std::bad_alloc &) {
        application->ShowError("Out of memory");
    } catch (const std::exception &error) {
        application->ShowError(error.what());
    } catch (...) {
        application->ShowError("Unknown error");
    }
}

void TarvilApplication::SetErrorBox(ErrorBox errorBox)
{
    errorBox_ = std::move(errorBox);
}

void TarvilApplication::SetBeeper(std::function<void()> beeper)
{
    beeper_ = std::move(beeper);
}

void TarvilApplication::ShowErrorLater(const std::string &message)
{
    auto *application = qobject_cast<TarvilApplication *>(instance());
    if (!application) {
        qWarning("%s", message.c_str());
        return;
    }
    // The message is captured by value, since the caller's string may be gone when the queued call
    // runs. With the application as context, the call is dropped if the application is destroyed
    // first.
    QMetaObject::invokeMethod(application, [application, message] { application->ShowError(message); },
                              Qt::QueuedConnection);
}

void TarvilApplication::Beep()
{
    auto *application = qobject_cast<TarvilApplication *>(instance());
    if (application)
        application->beeper_();
    else
        QApplication::beep();
}

void TarvilApplication::ShowError(const std::string &message)
{
    // ApplicationTitle works on bytes, so the path goes through the file system's encoding and
    // back.
    const std::string title = ApplicationTitle(QFile::encodeName(applicationFilePath()).toStdString());
    errorBox_(activeWindow(), QFile::decodeName(QByteArray::fromStdString(title)),
              QString::fromUtf8(ErrorBoxText(message)));
}

} // namespace tarvil
