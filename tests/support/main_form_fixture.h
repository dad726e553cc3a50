#pragma once

#include "load_gate.h"
#include "main_form.h"
#include "pane_text.h"
#include "tarvil_application.h"
#include "text_pane.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The main window as its tests meet it: made afresh for each test, with its
// file dialogs answered, its error box and its beep recorded.

// Records what would have been shown in the error box.
struct ShownError {
    QString title;
    QString text;
};

// What a file dialog was asked, and the answer the test gave.
struct DialogCall {
    tarvil::FileDialogSettings settings;
    tarvil::FileDialogChoice last;
};

// The text a pane shows, each line break a '\n'.
inline QString Shown(const tarvil::TextPane *pane)
{
    return tarvil::PaneTextFromBytes(pane->Bytes());
}

// A file name as the bytes the system takes.
inline std::string Native(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Types characters that QTest's key tables do not know, such as "ß".
inline void TypeCharacters(QWidget *widget, const QString &characters)
{
    for (const QChar character : characters) {
        QKeyEvent press(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
    }
}

class MainFormFixture {
protected:
    // For the test's init() and cleanup().
    void SetUpForm();
    void TearDownForm() { form_.reset(); }

    template<typename T>
    T *Find(const char *name) const
    {
        T *child = form_->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no %s in the main window", name);
        return child;
    }
    tarvil::TextPane *Input() const { return Find<tarvil::TextPane>("memoInput"); }
    tarvil::TextPane *Output() const { return Find<tarvil::TextPane>("memoOutput"); }
    QLineEdit *Key() const { return Find<QLineEdit>("edtKey"); }
    QAction *Action(const char *name) const { return Find<QAction>(name); }
    QString StatusPanel(int panel) const
    {
        return Find<QLabel>(panel == 0 ? "StatusBar1Panel0" : "StatusBar1Panel1")->text();
    }
    void Trigger(const char *name);
    // Loads through the open dialog, answered with the file and the encoding,
    // and waits for the load to end.
    void Load(const QString &file, tarvil::EncodingChoice encoding);
    // Waits for the end of the load under way, if any.
    void WaitForLoad();
    void RunAndSave(const QString &key, bool decode, const QString &file, tarvil::EncodingChoice encoding);

    // Every load of the window passes it.
    LoadGate gate_;
    std::unique_ptr<tarvil::TMainForm> form_;
    // The answers the file dialogs give, in turn, and what they were asked.
    std::vector<std::optional<tarvil::FileDialogChoice>> answers_;
    std::vector<DialogCall> calls_;
    std::vector<ShownError> errors_;
    int beeps_ = 0;
};

inline void MainFormFixture::SetUpForm()
{
    answers_.clear();
    calls_.clear();
    errors_.clear();
    beeps_ = 0;
    auto answer = [this](QWidget *, const tarvil::FileDialogSettings &settings, const tarvil::FileDialogChoice &last) {
        calls_.push_back({settings, last});
        auto next = answers_.front();
        answers_.erase(answers_.begin());
        return next;
    };
    qobject_cast<tarvil::TarvilApplication *>(QCoreApplication::instance())
        ->SetErrorBox([this](QWidget *, const QString &title, const QString &text) {
            errors_.push_back({title, text});
        });
    qobject_cast<tarvil::TarvilApplication *>(QCoreApplication::instance())->SetBeeper([this] { ++beeps_; });
    gate_.Reset();
    form_ = std::make_unique<tarvil::TMainForm>(nullptr, answer, gate_.Loader());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QTRY_VERIFY(form_->isActiveWindow());
}

inline void MainFormFixture::Trigger(const char *name)
{
    QAction *action = Action(name);
    QVERIFY2(action->isEnabled(), name);
    action->trigger();
}

inline void MainFormFixture::Load(const QString &file, tarvil::EncodingChoice encoding)
{
    answers_ = {tarvil::FileDialogChoice{file, QString(), encoding}};
    Trigger("actLoad");
    WaitForLoad();
}

inline void MainFormFixture::WaitForLoad()
{
    // The end comes through the event loop: no signal is missed between
    // the question and the spy.
    if (!form_->IsLoading())
        return;
    QSignalSpy ended(form_.get(), &tarvil::TMainForm::LoadEnded);
    QVERIFY(ended.wait(60'000));
}

inline void MainFormFixture::RunAndSave(const QString &key, bool decode, const QString &file, tarvil::EncodingChoice encoding)
{
    Key()->setText(key);
    Find<QCheckBox>("CheckBox1")->setChecked(decode);
    Trigger("actRun");
    answers_ = {tarvil::FileDialogChoice{file, QString(), encoding}};
    QMetaObject::invokeMethod(Find<QMenu>("mmiFile"), "aboutToShow");
    Trigger("actSave");
}
