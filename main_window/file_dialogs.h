#pragma once

#include "text_file.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tarvil {

// How a file dialog is set up.
struct FileDialogSettings {
    QString title;
    QStringList nameFilters;
    bool forSaving = false;
    QString defaultSuffix;
    // The encodings offered, in the order shown; none: no choice is shown.
    QList<EncodingChoice> encodings;
};

// What the user chose: a file, and the file type and the encoding selected
// at the time.
struct FileDialogChoice {
    QString fileName;
    QString nameFilter;
    EncodingChoice encoding = EncodingChoice::Automatic;
};

// How a dialog names an encoding: "Автоматически", "Windows-1251", "UTF-8".
QString EncodingChoiceName(EncodingChoice choice);

// Shows a file dialog starting at `last` (empty before the first choice);
// nothing when cancelled. The system's dialog by default; tests answer
// with their own.
using FileDialogRunner = std::function<std::optional<FileDialogChoice>(
    QWidget *parent, const FileDialogSettings &settings, const FileDialogChoice &last)>;

std::optional<FileDialogChoice> RunSystemFileDialog(QWidget *parent, const FileDialogSettings &settings,
                                                    const FileDialogChoice &last);

// One of the main window's two file dialogs. It remembers the file name and
// the file type last chosen in it for the rest of the run, and a dialog for
// saving the encoding too; a cancelled showing changes none of them. The
// encoding starts as the first one offered, in a dialog for opening every time.
class TextFileDialog : public QObject {
    Q_OBJECT

public:
    TextFileDialog(FileDialogSettings settings, FileDialogRunner runner, QObject *parent);

    // The user's choice, or nothing when the user cancelled.
    std::optional<FileDialogChoice> Execute(QWidget *parent);

    // The encoding the next showing starts with.
    void SetEncoding(EncodingChoice encoding);

private:
    FileDialogSettings settings_;
    FileDialogRunner runner_;
    FileDialogChoice last_;
};

} // namespace tarvil
