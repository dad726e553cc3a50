#include "file_dialogs.h"

#include <QFileDialog>

namespace tarvil {

std::optional<FileDialogChoice> RunSystemFileDialog(QWidget *parent, const FileDialogSettings &settings,
                                                    const FileDialogChoice &last)
{
    QFileDialog dialog(parent, settings.title);
    dialog.setNameFilters(settings.nameFilters);
    if (settings.forSaving) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    dialog.setDefaultSuffix(settings.defaultSuffix);
    if (!last.nameFilter.isEmpty())
        dialog.selectNameFilter(last.nameFilter);
    if (!last.fileName.isEmpty())
        dialog.selectFile(last.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FileDialogChoice{dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

TextFileDialog::TextFileDialog(FileDialogSettings settings, FileDialogRunner runner, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), runner_(std::move(runner))
{
}

std::optional<QString> TextFileDialog::Execute(QWidget *parent)
{
    const std::optional<FileDialogChoice> choice = runner_(parent, settings_, last_);
    if (!choice)
        return std::nullopt;
    last_ = *choice;
    return choice->fileName;
}

} // namespace tarvil
