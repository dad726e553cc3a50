#pragma once

#include "file_dialogs.h"
#include "secret_memory.h"
#include "text_file.h"

#include <QMainWindow>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QEvent;
class QGroupBox;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QObject;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace tarvil {

class BackgroundTask;
class TextPane;
class TAboutBox;
struct PreparedPaneText;

// The main window: the input pane, the key strip with the direction and the
// run button, the output pane, the status line and the menu. The commands
// live in four actions whose enabled states follow the command rules.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // How the window reads a file for the input pane, on the loading thread.
    using TextLoader =
        std::function<LoadedText(const std::string &path, EncodingChoice choice, const LoadProgress &progress)>;

    // The file dialogs show through `fileDialogs`: the system's by default;
    // files are read through `loader`: LoadTextFile by default.
    explicit TMainForm(QWidget *parent = nullptr, FileDialogRunner fileDialogs = RunSystemFileDialog,
                       TextLoader loader = LoadTextFile);

    // Centres the window on the whole desktop, across all monitors.
    void CentreOnDesktop();

    // The about box that "О программе..." shows; start-up creates it hidden,
    // owned by this window.
    void SetAboutBox(TAboutBox *aboutBox);

    // Loads a file, named by the bytes of its name, into the input pane as
    // the load command does, its encoding guessed; a failure shows in the
    // error box.
    void LoadFile(const std::string &nativeName);
    // A load reads, decodes and measures its text on a thread of its own,
    // while the window goes on; a new load stops the one under way.
    bool IsLoading() const;

    // Loads the file that the program's arguments name, if any, once the
    // event loop runs: after the window has been shown. The arguments are
    // the bytes the program was given, so that any file name loads.
    void LoadFileOfArguments(const std::vector<std::string> &arguments);

signals:
    // A load has ended: shown, or refused with its message shown.
    void LoadEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Handler = void (TMainForm::*)(QObject *sender);

    // The window's parts keep their designed names.
    QWidget *pnlBottom = nullptr;        // the lower half: the key row and the output
    QWidget *pnlKey = nullptr;           // the row of the key, the direction and the run button
    QGroupBox *GrBoxInput = nullptr;     // "Исходный текст" around the input pane
    QGroupBox *GrBoxOutPut = nullptr;    // "Обработанный текст" around the output pane
    TextPane *memoInput = nullptr;       // the text to encrypt or decrypt
    TextPane *memoOutput = nullptr;      // the result, read-only
    QStatusBar *StatusBar1 = nullptr;    // the character count and the file's encoding
    QObject *ActionList1 = nullptr;      // owns the actions
    QMenuBar *MainMenu1 = nullptr;       // "Кодирование" and "Справка"
    QMenu *mmiFile = nullptr;            // "Кодирование": load, save, run, exit
    QMenu *mmiHelp = nullptr;            // "Справка"
    QAction *mmiAbout = nullptr;         // opens the about box
    QAction *mmiExit = nullptr;          // menu item of actExit
    QAction *mmiSep2 = nullptr;          // separator before it
    QAction *mmiLoad = nullptr;          // menu item of actLoad
    QAction *mmiSave = nullptr;          // menu item of actSave
    QAction *mmiSep1 = nullptr;          // separator before the run item
    QAction *mmiRun = nullptr;           // menu item of actRun
    QAction *actExit = nullptr;          // closes the window
    QAction *actLoad = nullptr;          // loads a file into the input
    QAction *actSave = nullptr;          // saves the output to a file
    QAction *actRun = nullptr;           // encrypts or decrypts the input into the output
    TextFileDialog *OpenDialog1 = nullptr; // the load dialog, with its encoding choice
    TextFileDialog *SaveDialog1 = nullptr; // the save dialog, with its encoding choice
    QLineEdit *edtKey = nullptr;         // the key, masked
    QPushButton *BitBtn1 = nullptr;      // runs actRun, and shows its caption
    QCheckBox *CheckBox1 = nullptr;      // "Раскодировать": the direction

    void actExitExecute(QObject *sender);
    void mmiAboutClick(QObject *sender);
    void actLoadExecute(QObject *sender);
    void actSaveExecute(QObject *sender);
    void actRunExecute(QObject *sender);
    void FormResize(QObject *sender);
    void FormCreate(QObject *sender);
    void actSaveUpdate(QObject *sender);
    void actRunUpdate(QObject *sender);
    void edtKeyKeyPress(QObject *sender, char key);
    void CheckBox1Click(QObject *sender);
    void memoInputChange(QObject *sender);
    // `key` is the letter that the key types in the active layout, if any.
    void memoInputKeyDown(QObject *sender, std::optional<unsigned char> key, Qt::KeyboardModifiers modifiers);

    void CreateActions();
    void CreateFileDialogs(const FileDialogRunner &fileDialogs);
    void CreateMenu();
    void CreateInputBox();
    void CreateKeyStrip();
    void CreateOutputBox();
    void CreateStatusBar();
    QProgressBar *ProgressBar();
    void SetTabOrder();
    void ConnectHandlers();

    // Every execution of the action runs its update rule first, and its
    // command only if the rule leaves the action enabled.
    void BindAction(QAction *action, Handler execute, Handler updateRule = nullptr);
    void UpdateFileMenuActions();
    void ApplySmallestSize();
    tarvil::SecretBytes KeyBytes() const;
    void LoadIntoInput(const std::string &nativeName, EncodingChoice encoding);
    void ShowLoaded(PreparedPaneText text, TextEncoding encoding);
    void ShowLoadProgress(int percent);
    void EndLoad();
    void ShowInputEncoding(TextEncoding encoding);
    // After a change of the input: the encoding of the load now in effect.
    void FollowLoadsInEffect();
    // True for an event of the key field that would bring in a character
    // Windows-1251 lacks, refused here.
    bool RefuseMissingCharacterInKey(QEvent *event);
    bool RefuseComposedMissingCharacter(QInputMethodEvent *event);

    // The encoding of each load into the input pane by its number, after
    // the first for none (a typed text, taken as Windows-1251), so that
    // undoing a load shows the encoding of the text before it again.
    std::vector<TextEncoding> loadEncodings_{TextEncoding::Windows1251};
    std::size_t shownLoad_ = 0;
    QLabel *statusPanels_[2] = {};
    TextLoader loader_;
    BackgroundTask *loading_ = nullptr;
    // Takes the place of the encoding's panel during a load, a run or a save
    // that takes longer than a moment.
    QProgressBar *progress_ = nullptr;
    QTimer *loadProgressDelay_ = nullptr;
    TAboutBox *aboutBox_ = nullptr;
};

} // namespace tarvil
