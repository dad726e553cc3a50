#pragma once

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
};

// What the user chose: a file and the file type selected at the time.
struct FileDialogChoice {
    QString fileName;
    QString nameFilter;
};

// Shows a file dialog starting at `last` (empty before the first choice);
// nothing when cancelled. The system's dialog by default; tests answer
// with their own.
using FileDialogRunner = std::function<std::optional<FileDialogChoice>(
    QWidget *parent, const FileDialogSettings &settings, const FileDialogChoice &last)>;

std::optional<FileDialogChoice> RunSystemFileDialog(QWidget *parent, const FileDialogSettings &settings,
                                                    const FileDialogChoice &last);

// One of the main window's two file dialogs. It remembers the file name and
// the file type last chosen in it for the rest of the run; a cancelled
// showing changes neither.
class TextFileDialog : public QObject {
    Q_OBJECT

public:
    TextFileDialog(FileDialogSettings settings, FileDialogRunner runner, QObject *parent);

    // The chosen file's name, or nothing when the user cancelled.
    std::optional<QString> Execute(QWidget *parent);

private:
    FileDialogSettings settings_;
    FileDialogRunner runner_;
    FileDialogChoice last_;
};

} // namespace tarvil
