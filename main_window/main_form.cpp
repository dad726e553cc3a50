#include "main_form.h"

#include "background_task.h"
#include "command_line.h"
#include "command_state.h"
#include "file_drop.h"
#include "f_about.h"
#include "file_rules.h"
#include "tarvil_application.h"
#include "pane_text.h"
#include "text_file.h"
#include "text_pane.h"
#include "text_widgets.h"
#include "transform.h"
#include "window_rules.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvil {

namespace {

// The face the window was designed with or, where it is not installed, the
// first of its stand-ins that is, asked for by name: a face that is missing
// costs the font system a search at each of its first uses.
QString InstalledFace(const QString &designed)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(designed, Qt::CaseInsensitive))
        return designed;
    const QStringList standIns = QFont::substitutes(designed);
    const auto found = std::find_if(standIns.begin(), standIns.end(), [&](const QString &standIn) {
        return installed.contains(standIn, Qt::CaseInsensitive);
    });
    return found != standIns.end() ? *found : designed;
}

// Sizes in pixels as designed at 96 dots per inch.
constexpr QSize kDesignedClientSize(492, 391);
constexpr QSize kSmallestOuterSize(500, 400);
constexpr int kDesignedInputBoxHeight = 157;
constexpr int kBoxMargin = 4;
constexpr int kKeyStripHeight = 40;
constexpr int kStatusBarHeight = 19;
// QStatusBar lays its widgets out with 3 pixels above them and 2 below.
constexpr int kStatusPanelHeight = kStatusBarHeight - 5;
constexpr int kStatusPanelWidth = 120;
constexpr QRect kKeyLabelGeometry(10, 1, 28, 13);
constexpr QRect kKeyGeometry(10, 17, 121, 21);
constexpr QRect kCheckBoxGeometry(145, 21, 97, 17);
constexpr QSize kRunButtonSize(130, 25);
constexpr int kRunButtonTop = 13;
constexpr int kRunButtonRightGap = 10;
// Where a pane sits inside its group box: left, top, right and bottom insets.
constexpr QMargins kPaneInsets(6, 19, 6, 6);
constexpr int kFontPixelSize = 11;
// A load's progress shows once it has taken this long.
constexpr int kLoadProgressDelayMs = 200;
// Reading the file is most of a load; measuring its lines the rest.
constexpr std::size_t kReadingPercent = 90;
// A run goes over its input this much at a time, telling its progress.
constexpr std::size_t kRunPieceSize = std::size_t{4} << 20;
constexpr QStringView kLoadFormat = u"Загрузка: %p%";
constexpr QStringView kSaveFormat = u"Сохранение: %p%";
constexpr QStringView kRunFormat = u"Обработка: %p%";

// Shows how far work on the window's own thread has come, in the status
// bar's progress bar, once it has taken longer than a moment. No events are
// handled meanwhile, so the status bar is laid out and painted at once. The
// bar and the panel it covers are put back as they were at the end.
class ForegroundProgress {
public:
    ForegroundProgress(QStatusBar *statusBar, QProgressBar *bar, QWidget *panel, QStringView format)
        : statusBar_(statusBar)
        , bar_(bar)
        , panel_(panel)
        , format_(format.toString())
        , oldFormat_(bar->format())
        , oldMaximum_(bar->maximum())
        , oldValue_(bar->value())
        , barWasVisible_(bar->isVisibleTo(statusBar))
        , panelWasVisible_(panel->isVisibleTo(statusBar))
    {
        elapsed_.start();
    }

    ~ForegroundProgress()
    {
        if (!shown_)
            return;
        bar_->setFormat(oldFormat_);
        bar_->setRange(0, oldMaximum_);
        bar_->setValue(oldValue_);
        bar_->setVisible(barWasVisible_);
        panel_->setVisible(panelWasVisible_);
    }

    ForegroundProgress(const ForegroundProgress &) = delete;
    ForegroundProgress &operator=(const ForegroundProgress &) = delete;

    void Report(std::size_t done, std::size_t total)
    {
        if (total == 0 || (!shown_ && elapsed_.elapsed() < kLoadProgressDelayMs))
            return;
        if (!shown_) {
            shown_ = true;
            bar_->setFormat(format_);
            bar_->setRange(0, 100);
            panel_->hide();
            bar_->show();
            statusBar_->layout()->activate();
        }
        bar_->setValue(static_cast<int>(std::min(done, total) * 100 / total));
        statusBar_->repaint();
    }

private:
    QStatusBar *statusBar_;
    QProgressBar *bar_;
    QWidget *panel_;
    QString format_;
    QString oldFormat_;
    int oldMaximum_;
    int oldValue_;
    bool barWasVisible_;
    bool panelWasVisible_;
    QElapsedTimer elapsed_;
    bool shown_ = false;
};

// The busy cursor while a command works through a text that may be large.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

QIcon RunButtonIcon()
{
    // The picture holds the enabled and the disabled image side by side; the
    // colour of its bottom left pixel is transparent.
    QImage glyph(QStringLiteral(":/main_window/images/run_glyph.png"));
    QPixmap both = QPixmap::fromImage(glyph);
    both.setMask(both.createMaskFromColor(glyph.pixelColor(0, glyph.height() - 1), Qt::MaskInColor));
    const int half = both.width() / 2;
    QIcon icon;
    icon.addPixmap(both.copy(0, 0, half, both.height()), QIcon::Normal);
    icon.addPixmap(both.copy(half, 0, half, both.height()), QIcon::Disabled);
    return icon;
}

// Places a pane inside its group box at the designed insets, whatever room
// the style gives the frame and the caption.
void FitPaneIntoBox(QGroupBox *box, QWidget *pane)
{
    auto *layout = new QVBoxLayout(box);
    const QMargins frame = box->contentsMargins();
    layout->setContentsMargins(std::max(0, kPaneInsets.left() - frame.left()),
                               std::max(0, kPaneInsets.top() - frame.top()),
                               std::max(0, kPaneInsets.right() - frame.right()),
                               std::max(0, kPaneInsets.bottom() - frame.bottom()));
    layout->addWidget(pane);
}

QVBoxLayout *MarginLayout()
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    return layout;
}

TextPane *CreatePane(QWidget *parent, const char *name)
{
    auto *pane = new TextPane(parent);
    pane->setObjectName(QLatin1String(name));
    // Typing changes the scroll bars' ranges; painting them opaque spares a
    // repaint of the group box behind them on every keystroke.
    pane->verticalScrollBar()->setAutoFillBackground(true);
    pane->horizontalScrollBar()->setAutoFillBackground(true);
    return pane;
}

QAction *CreateAction(QObject *list, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, list);
    action->setObjectName(QLatin1String(name));
    return action;
}

// Makes a menu item or a button show its action's caption and enabled
// state, and execute the action when `triggered`.
template <typename Control, typename Triggered>
void FollowAction(Control *control, QAction *action, Triggered triggered)
{
    auto mirror = [control, action] {
        control->setText(action->text());
        control->setEnabled(action->isEnabled());
    };
    mirror();
    QObject::connect(action, &QAction::changed, control, mirror);
    QObject::connect(control, triggered, action, [action] { action->trigger(); });
}

QAction *CreateItem(QMenu *menu, const char *name, QAction *action)
{
    auto *item = menu->addAction(action->text());
    item->setObjectName(QLatin1String(name));
    FollowAction(item, action, &QAction::triggered);
    return item;
}

QAction *CreateSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

// A key that would type a character Windows-1251 lacks into a line edit.
bool TypesMissingCharacter(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !event.text().isEmpty() && !(event.modifiers() & commands) && FindMissingCharacter(event.text());
}

// Text refused for a character that Windows-1251 lacks, told in the error box.
void ShowRefusedCharacter(const MissingCharacter &missing)
{
    TarvilApplication::ShowErrorLater(MissingCharacterMessage(missing));
}

// True once text to paste or drop with a character that Windows-1251 lacks
// is refused in the error box.
bool RefusePastedText(const QString &text)
{
    const std::optional<MissingCharacter> missing = FindMissingCharacter(text);
    if (missing)
        ShowRefusedCharacter(*missing);
    return missing.has_value();
}

std::string NativeName(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

TMainForm::TMainForm(QWidget *parent, FileDialogRunner fileDialogs, TextLoader loader)
    : QMainWindow(parent)
    , loader_(std::move(loader))
{
    setWindowTitle(QStringLiteral("Тарвиль"));
    setWindowIcon(QPixmap::fromImage(QImage(QStringLiteral(":/main_window/images/mainicon.png"), "PNG")));
    QFont font(InstalledFace(QStringLiteral("Tahoma")));
    font.setPixelSize(kFontPixelSize);
    setFont(font);
    setCentralWidget(new QWidget(this));

    CreateActions();
    CreateFileDialogs(fileDialogs);
    CreateMenu();
    auto *column = new QVBoxLayout(centralWidget());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CreateInputBox();
    QVBoxLayout *inputMargins = MarginLayout();
    inputMargins->addWidget(GrBoxInput);
    column->addLayout(inputMargins);
    pnlBottom = new QWidget(centralWidget());
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    column->addWidget(pnlBottom, 1);
    auto *bottom = new QVBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    CreateKeyStrip();
    bottom->addWidget(pnlKey);
    CreateOutputBox();
    QVBoxLayout *outputMargins = MarginLayout();
    outputMargins->addWidget(GrBoxOutPut);
    bottom->addLayout(outputMargins, 1);
    CreateStatusBar();
    SetTabOrder();
    ConnectHandlers();

    resize(kDesignedClientSize.width(), kDesignedClientSize.height() + MainMenu1->sizeHint().height());
    memoInput->setFocus();
    FormCreate(this);
}

void TMainForm::CreateActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    actExit = CreateAction(ActionList1, "actExit", QStringLiteral("Вы&ход"));
    actExit->setToolTip(QStringLiteral("Выйти из программы"));
    actLoad = CreateAction(ActionList1, "actLoad", QStringLiteral("Загрузить из файла..."));
    actSave = CreateAction(ActionList1, "actSave", QStringLiteral("Сохранить в файл..."));
    actRun = CreateAction(ActionList1, "actRun", PaneTextFromBytes(RunCaption(false)));
}

void TMainForm::CreateFileDialogs(const FileDialogRunner &fileDialogs)
{
    // "*" stands for every file here, as "*.*" does where the dialogs were designed.
    const QStringList filters{QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Все файлы (*)")};
    OpenDialog1 = new TextFileDialog({QStringLiteral("Загрузить файл"), filters, false, QString(),
                                      {EncodingChoice::Automatic, EncodingChoice::Windows1251, EncodingChoice::Utf8}},
                                     fileDialogs, this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new TextFileDialog({QStringLiteral("Сохранить результат"), filters, true, QStringLiteral(".txt"),
                                      {EncodingChoice::Windows1251, EncodingChoice::Utf8}},
                                     fileDialogs, this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
}

void TMainForm::CreateMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setFont(QApplication::font(MainMenu1));
    mmiFile = MainMenu1->addMenu(QStringLiteral("&Кодирование"));
    mmiFile->setObjectName(QStringLiteral("mmiFile"));
    mmiLoad = CreateItem(mmiFile, "mmiLoad", actLoad);
    mmiSave = CreateItem(mmiFile, "mmiSave", actSave);
    mmiSep1 = CreateSeparator(mmiFile, "mmiSep1");
    mmiRun = CreateItem(mmiFile, "mmiRun", actRun);
    mmiSep2 = CreateSeparator(mmiFile, "mmiSep2");
    mmiExit = CreateItem(mmiFile, "mmiExit", actExit);
    mmiHelp = MainMenu1->addMenu(QStringLiteral("&Справка"));
    mmiHelp->setObjectName(QStringLiteral("mmiHelp"));
    mmiAbout = mmiHelp->addAction(QStringLiteral("О программе..."));
    mmiAbout->setObjectName(QStringLiteral("mmiAbout"));
}

void TMainForm::CreateInputBox()
{
    GrBoxInput = new QGroupBox(QStringLiteral("Исходный текст"), centralWidget());
    GrBoxInput->setObjectName(QStringLiteral("GrBoxInput"));
    GrBoxInput->setFixedHeight(kDesignedInputBoxHeight);
    memoInput = CreatePane(GrBoxInput, "memoInput");
    // Whatever the window saves, it can load again.
    memoInput->SetCapacity(kPaneCapacity);
    memoInput->setAccessibleName(GrBoxInput->title());
    FitPaneIntoBox(GrBoxInput, memoInput);
}

void TMainForm::CreateKeyStrip()
{
    pnlKey = new QWidget(pnlBottom);
    pnlKey->setObjectName(QStringLiteral("pnlKey"));
    pnlKey->setFixedHeight(kKeyStripHeight);

    edtKey = new QLineEdit(pnlKey);
    edtKey->setObjectName(QStringLiteral("edtKey"));
    edtKey->setGeometry(kKeyGeometry);
    edtKey->setEchoMode(QLineEdit::Password);
    // A key is any number of bytes, however long the pasted text.
    edtKey->setMaxLength(std::numeric_limits<int>::max());
    auto *stars = new StarPasswordStyle;
    stars->setParent(edtKey);
    edtKey->setStyle(stars);
    auto *validator = new Windows1251Validator(edtKey);
    edtKey->setValidator(validator);
    connect(validator, &Windows1251Validator::Refused, this, ShowRefusedCharacter);

    auto *label = new QLabel(QStringLiteral("Ключ"), pnlKey);
    label->setObjectName(QStringLiteral("edtKeyLabel"));
    label->setGeometry(kKeyLabelGeometry);
    label->setBuddy(edtKey);
    edtKey->setAccessibleName(label->text());

    CheckBox1 = new QCheckBox(QStringLiteral("Раскодировать"), pnlKey);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(kCheckBoxGeometry);

    BitBtn1 = new QPushButton(actRun->text(), pnlKey);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->resize(kRunButtonSize);
    BitBtn1->setIcon(RunButtonIcon());
    BitBtn1->setIconSize(QSize(16, 16));
    BitBtn1->setAutoDefault(false);
    FollowAction(BitBtn1, actRun, &QPushButton::clicked);
    pnlKey->installEventFilter(this);
}

void TMainForm::CreateOutputBox()
{
    GrBoxOutPut = new QGroupBox(QStringLiteral("Обработанный текст"), pnlBottom);
    GrBoxOutPut->setObjectName(QStringLiteral("GrBoxOutPut"));
    memoOutput = CreatePane(GrBoxOutPut, "memoOutput");
    memoOutput->setAccessibleName(GrBoxOutPut->title());
    memoOutput->setReadOnly(true);
    memoOutput->setUndoRedoEnabled(false);
    FitPaneIntoBox(GrBoxOutPut, memoOutput);
}

void TMainForm::CreateStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFont(QApplication::font(StatusBar1));
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1->setSizeGripEnabled(true);
    for (int panel = 0; panel < 2; ++panel) {
        statusPanels_[panel] = new QLabel(StatusBar1);
        statusPanels_[panel]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        statusPanels_[panel]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusPanels_[panel]->setAutoFillBackground(true);
    }
    // A fixed size spares the status bar a new layout on every keystroke;
    // the count's panel widens only for a count too long for it.
    statusPanels_[0]->setFixedSize(kStatusPanelWidth, kStatusPanelHeight);
    statusPanels_[0]->setAlignment(Qt::AlignCenter);
    // A count wide enough to widen the panel keeps clear of its frame.
    statusPanels_[0]->setMargin(2);
    statusPanels_[1]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusBar1->addWidget(statusPanels_[0]);
    StatusBar1->addWidget(statusPanels_[1], 1);
    loadProgressDelay_ = new QTimer(this);
    loadProgressDelay_->setSingleShot(true);
    loadProgressDelay_->setInterval(kLoadProgressDelayMs);
}

// Made when first shown, so that a start-up does not make and lay out a bar
// that most sessions never show.
QProgressBar *TMainForm::ProgressBar()
{
    if (progress_ == nullptr) {
        progress_ = new QProgressBar(StatusBar1);
        progress_->setObjectName(QStringLiteral("StatusBar1Progress"));
        progress_->setFixedHeight(kStatusPanelHeight);
        progress_->hide();
        StatusBar1->addWidget(progress_, 1);
    }
    return progress_;
}

void TMainForm::SetTabOrder()
{
    setTabOrder(memoInput, edtKey);
    setTabOrder(edtKey, CheckBox1);
    setTabOrder(CheckBox1, BitBtn1);
    setTabOrder(BitBtn1, memoOutput);
    setTabOrder(memoOutput, memoInput);
}

void TMainForm::ConnectHandlers()
{
    loading_ = new BackgroundTask(this);
    BindAction(actExit, &TMainForm::actExitExecute);
    BindAction(actLoad, &TMainForm::actLoadExecute);
    BindAction(actSave, &TMainForm::actSaveExecute, &TMainForm::actSaveUpdate);
    BindAction(actRun, &TMainForm::actRunExecute, &TMainForm::actRunUpdate);
    connect(mmiFile, &QMenu::aboutToShow, this, &TMainForm::UpdateFileMenuActions);
    connect(mmiAbout, &QAction::triggered, this, [this] { mmiAboutClick(mmiAbout); });
    connect(memoInput, &TextPane::textChanged, this, [this] {
        FollowLoadsInEffect();
        memoInputChange(memoInput);
        actRunUpdate(actRun);
    });
    connect(memoInput, &TextPane::CharacterRefused, this, ShowRefusedCharacter);
    connect(memoInput, &TextPane::CapacityExceeded, this, [](bool typed) {
        if (typed)
            TarvilApplication::Beep();
        else
            TarvilApplication::ShowErrorLater(kCapacityMessage);
    });
    connect(edtKey, &QLineEdit::textChanged, this, [this] { actRunUpdate(actRun); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(CheckBox1); });
    edtKey->installEventFilter(this);
    memoInput->installEventFilter(this);
    memoOutput->installEventFilter(this);
    auto *drop = new FileDropFilter(memoInput->viewport());
    connect(drop, &FileDropFilter::FileDropped, this, &TMainForm::LoadFile);
    connect(loading_, &BackgroundTask::ProgressChanged, this, &TMainForm::ShowLoadProgress);
    connect(loading_, &BackgroundTask::Failed, this, [](const std::exception_ptr &error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            TarvilApplication::ShowCurrentError();
        }
    });
    connect(loading_, &BackgroundTask::Ended, this, &TMainForm::EndLoad);
    connect(loadProgressDelay_, &QTimer::timeout, this, [this] {
        statusPanels_[1]->hide();
        ProgressBar()->show();
    });
}

void TMainForm::BindAction(QAction *action, Handler execute, Handler updateRule)
{
    connect(action, &QAction::triggered, this, [this, action, execute, updateRule] {
        try {
            if (updateRule)
                (this->*updateRule)(action);
            if (action->isEnabled())
                (this->*execute)(action);
        } catch (...) {
            TarvilApplication::ShowCurrentError();
        }
    });
}

void TMainForm::UpdateFileMenuActions()
{
    actSaveUpdate(actSave);
    actRunUpdate(actRun);
}

void TMainForm::CentreOnDesktop()
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // Before the first showing the frame is not known yet, but the smallest size already holds.
    const QSize outer = frameGeometry().size().expandedTo(kSmallestOuterSize);
    move(desktop.left() + desktop.width() / 2 - outer.width() / 2,
         desktop.top() + desktop.height() / 2 - outer.height() / 2);
}

void TMainForm::SetAboutBox(TAboutBox *aboutBox)
{
    aboutBox_ = aboutBox;
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize(this);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    ApplySmallestSize();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtKey && RefuseMissingCharacterInKey(event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (watched == memoInput || watched == memoOutput) {
            memoInputKeyDown(watched, LetterOfKey(keyEvent->nativeVirtualKey(), keyEvent->key()),
                             keyEvent->modifiers());
        } else if (watched == edtKey && !keyEvent->text().isEmpty()) {
            edtKeyKeyPress(edtKey, Windows1251Bytes(QStringView(keyEvent->text()).left(1)).front());
        }
    } else if (event->type() == QEvent::Resize && watched == pnlKey) {
        BitBtn1->move(pnlKey->width() - kRunButtonRightGap - BitBtn1->width(), kRunButtonTop);
    }
    return QMainWindow::eventFilter(watched, event);
}

// The key field refuses text with a character that Windows-1251 lacks before
// the line edit takes it: a typed key or composed text with a beep, a paste
// or a drop in the error box, which places the character in the text pasted
// or dropped. What comes another way (the context menu's paste) the field's
// validator refuses.
bool TMainForm::RefuseMissingCharacterInKey(QEvent *event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste))
            return RefusePastedText(clipboard->text());
        if (!TypesMissingCharacter(*key))
            return false;
        TarvilApplication::Beep();
        return true;
    }
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton && clipboard->supportsSelection() &&
               RefusePastedText(clipboard->text(QClipboard::Selection));
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!RefusePastedText(drop->mimeData()->text()))
            return false;
        // The program the text came from keeps it.
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        return true;
    }
    case QEvent::InputMethod:
        return RefuseComposedMissingCharacter(static_cast<QInputMethodEvent *>(event));
    default:
        return false;
    }
}

// Composed text is refused as a typed key is, with a beep; what the input
// method is still composing stays.
bool TMainForm::RefuseComposedMissingCharacter(QInputMethodEvent *event)
{
    if (!FindMissingCharacter(event->commitString()))
        return false;
    TarvilApplication::Beep();
    QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(edtKey, &withoutCommit);
    return true;
}

// The outer size includes the window manager's frame, known only once shown.
void TMainForm::ApplySmallestSize()
{
    const QSize smallest = kSmallestOuterSize - (frameGeometry().size() - geometry().size());
    if (minimumSize() != smallest)
        setMinimumSize(smallest);
}

tarvil::SecretBytes TMainForm::KeyBytes() const
{
    std::string bytes = Windows1251Bytes(edtKey->text());
    tarvil::SecretBytes key = tarvil::ToSecretBytes(bytes);
    tarvil::Wipe(bytes);
    return key;
}

void TMainForm::LoadFile(const std::string &nativeName)
{
    try {
        LoadIntoInput(nativeName, EncodingChoice::Automatic);
    } catch (...) {
        TarvilApplication::ShowCurrentError();
    }
}

void TMainForm::LoadFileOfArguments(const std::vector<std::string> &arguments)
{
    const std::optional<std::string> file = ReadCommandLine(arguments).file;
    if (file)
        QMetaObject::invokeMethod(this, [this, name = *file] { LoadFile(name); }, Qt::QueuedConnection);
}

bool TMainForm::IsLoading() const
{
    return loading_->Busy();
}

namespace {

struct TextForInput {
    PreparedPaneText text;
    TextEncoding encoding;
};

// Reads, decodes and measures a file's text, on the loading thread.
TextForInput ReadForInput(const TMainForm::TextLoader &loader, const std::string &nativeName, EncodingChoice encoding,
                          const ByteAdvances &advances, const BackgroundTask::Context &context)
{
    const auto follow = [&context](std::size_t read, std::size_t size) {
        if (size != 0)
            context.Progress(static_cast<int>(std::min(read, size) * kReadingPercent / size));
        return !context.StopRequested();
    };
    LoadedText loaded = loader(nativeName, encoding, follow);
    PreparedText text(std::move(loaded.bytes));
    if (context.StopRequested())
        throw LoadCancelled();
    return {TextPane::Prepare(std::move(text), advances), loaded.encoding};
}

} // namespace

void TMainForm::LoadIntoInput(const std::string &nativeName, EncodingChoice encoding)
{
    loading_->Start([this, loader = loader_, nativeName, encoding, advances = memoInput->Advances()](
                        const BackgroundTask::Context &context) -> BackgroundTask::Finish {
        // Shared, as a Finish must be copyable.
        auto loaded = std::make_shared<TextForInput>(ReadForInput(loader, nativeName, encoding, advances, context));
        return [this, loaded] { ShowLoaded(std::move(loaded->text), loaded->encoding); };
    });
    QProgressBar *bar = ProgressBar();
    bar->setFormat(kLoadFormat.toString());
    bar->setRange(0, 0);
    loadProgressDelay_->start();
    actRunUpdate(actRun);
}

void TMainForm::ShowLoaded(PreparedPaneText text, TextEncoding encoding)
{
    if (text.text.View() != memoInput->Bytes()) {
        memoInput->LoadPrepared(std::move(text));
        loadEncodings_.resize(memoInput->Buffer().LoadInEffect() + 1);
    }
    shownLoad_ = memoInput->Buffer().LoadInEffect();
    loadEncodings_[shownLoad_] = encoding;
    ShowInputEncoding(encoding);
}

void TMainForm::ShowLoadProgress(int percent)
{
    QProgressBar *bar = ProgressBar();
    bar->setRange(0, 100);
    bar->setValue(percent);
}

void TMainForm::EndLoad()
{
    loadProgressDelay_->stop();
    ProgressBar()->hide();
    statusPanels_[1]->show();
    actRunUpdate(actRun);
    emit LoadEnded();
}

void TMainForm::FollowLoadsInEffect()
{
    const std::size_t load = memoInput->Buffer().LoadInEffect();
    // A load under way is shown once it is recorded.
    if (load == shownLoad_ || load >= loadEncodings_.size())
        return;
    shownLoad_ = load;
    ShowInputEncoding(loadEncodings_[load]);
}

// As editors keep a document's encoding, typing into the text keeps it too;
// the save dialog offers to save the text back in it.
void TMainForm::ShowInputEncoding(TextEncoding encoding)
{
    statusPanels_[1]->setText(QString::fromStdString(EncodingStatusText(encoding)));
    SaveDialog1->SetEncoding(SaveChoiceAfterLoad(encoding));
}

void TMainForm::actExitExecute(QObject *)
{
    close();
}

void TMainForm::mmiAboutClick(QObject *)
{
    if (!aboutBox_)
        aboutBox_ = new TAboutBox(this);
    aboutBox_->exec();
}

void TMainForm::actLoadExecute(QObject *)
{
    const std::optional<FileDialogChoice> choice = OpenDialog1->Execute(this);
    if (choice)
        LoadIntoInput(NativeName(choice->fileName), choice->encoding);
}

void TMainForm::actSaveExecute(QObject *)
{
    const std::optional<FileDialogChoice> choice = SaveDialog1->Execute(this);
    if (!choice)
        return;
    const std::string fileName = NativeName(choice->fileName);
    std::vector<std::string> leftBackups;
    {
        const BusyCursor busy;
        ForegroundProgress progress(StatusBar1, ProgressBar(), statusPanels_[1], kSaveFormat);
        leftBackups = SaveTextFile(fileName, memoOutput->Bytes(), EncodingToSave(choice->encoding),
                                   [&progress](std::size_t written, std::size_t size) { progress.Report(written, size); });
    }
    for (const std::string &backup : leftBackups)
        TarvilApplication::ShowErrorLater(LeftBackupMessage(fileName, backup));
}

void TMainForm::actRunExecute(QObject *)
{
    const BusyCursor busy;
    // The old output goes before the new one is made: a large text is never
    // held three times over.
    memoOutput->clear();
    const std::string_view input = memoInput->Bytes();
    GrowableArray<char> result(input.size());
    TextTransformer transformer(tarvil::View(KeyBytes()), CheckBox1->isChecked());
    ForegroundProgress progress(StatusBar1, ProgressBar(), statusPanels_[1], kRunFormat);
    for (std::size_t at = 0; at < input.size(); at += kRunPieceSize) {
        const std::size_t size = std::min(kRunPieceSize, input.size() - at);
        transformer.Transform(input.data() + at, result.data() + at, size);
        progress.Report(at + size, input.size());
    }
    memoOutput->LoadPrepared(TextPane::Prepare(PreparedText(std::move(result)), memoOutput->Advances()));
    actSaveUpdate(actSave);
}

void TMainForm::FormResize(QObject *)
{
    const int clientHeight = height() - MainMenu1->height();
    GrBoxInput->setFixedHeight(InputBoxHeight(clientHeight, pnlKey->height(), StatusBar1->height()));
    ApplySmallestSize();
}

void TMainForm::FormCreate(QObject *)
{
    memoInput->clear();
    memoOutput->clear();
    memoInputChange(memoInput);
    UpdateFileMenuActions();
}

void TMainForm::actSaveUpdate(QObject *)
{
    actSave->setEnabled(SaveEnabled(static_cast<std::size_t>(memoOutput->ByteLength())));
}

void TMainForm::actRunUpdate(QObject *)
{
    // The input of a run is the text the load under way is about to replace.
    actRun->setEnabled(!loading_->Busy() &&
                       RunEnabled(memoInput->HasNonBlankByte(), static_cast<std::size_t>(edtKey->text().size())));
}

void TMainForm::edtKeyKeyPress(QObject *, char key)
{
    if (key == '\r')
        actRun->trigger();
}

void TMainForm::CheckBox1Click(QObject *)
{
    actRun->setText(PaneTextFromBytes(RunCaption(CheckBox1->isChecked())));
}

void TMainForm::memoInputChange(QObject *)
{
    QLabel *panel = statusPanels_[0];
    panel->setText(PaneTextFromBytes(StatusText(static_cast<std::size_t>(memoInput->ByteLength()))));
    // As designed, but wider where a long count would be cut off.
    const int width = std::max(kStatusPanelWidth, panel->sizeHint().width());
    if (panel->width() != width)
        panel->setFixedWidth(width);
}

void TMainForm::memoInputKeyDown(QObject *sender, std::optional<unsigned char> key, Qt::KeyboardModifiers modifiers)
{
    if (IsSelectAllKey(key) && modifiers.testFlag(Qt::ControlModifier))
        qobject_cast<TextPane *>(sender)->selectAll();
}

} // namespace tarvil
