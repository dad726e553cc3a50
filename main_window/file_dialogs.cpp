#include "file_dialogs.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>

#include <algorithm>

namespace tarvil {

namespace {

// A labelled list of the encodings below the dialog's own controls.
QComboBox *AddEncodingChoice(QFileDialog &dialog, const QList<EncodingChoice> &encodings, EncodingChoice selected)
{
    auto *list = new QComboBox(&dialog);
    list->setObjectName(QStringLiteral("encodingChoice"));
    for (const EncodingChoice encoding : encodings)
        list->addItem(EncodingChoiceName(encoding), QVariant::fromValue(static_cast<int>(encoding)));
    list->setCurrentIndex(static_cast<int>(std::max<qsizetype>(0, encodings.indexOf(selected))));
    auto *label = new QLabel(QStringLiteral("&Кодировка:"), &dialog);
    label->setBuddy(list);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(list, row, 1);
    }
    return list;
}

// Icons and type names from a file's name alone. Qt's own provider reads a
// file whose name tells nothing of its type, and reading a file in /proc or
// /sys, or a device, can keep the dialog waiting for good.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        return QIcon::fromTheme(MimeType(info).iconName(), icon(File));
    }

    QString type(const QFileInfo &info) const override { return MimeType(info).comment(); }

private:
    QMimeType MimeType(const QFileInfo &info) const
    {
        return mimeTypes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }

    QMimeDatabase mimeTypes_;
};

} // namespace

QString EncodingChoiceName(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::Automatic:
        return QStringLiteral("Автоматически");
    case EncodingChoice::Windows1251:
        return QStringLiteral("Windows-1251");
    case EncodingChoice::Utf8:
        return QStringLiteral("UTF-8");
    }
    return QString();
}

std::optional<FileDialogChoice> RunSystemFileDialog(QWidget *parent, const FileDialogSettings &settings,
                                                    const FileDialogChoice &last)
{
    NameOnlyIconProvider icons; // outlives the dialog, which does not own it
    QFileDialog dialog(parent, settings.title);
    // Qt's own dialog, as a native one takes neither the icons nor added
    // controls; set first, since a native dialog ignores the icon provider.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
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
    const QComboBox *encodings =
        settings.encodings.isEmpty() ? nullptr : AddEncodingChoice(dialog, settings.encodings, last.encoding);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const EncodingChoice encoding =
        encodings ? static_cast<EncodingChoice>(encodings->currentData().toInt()) : last.encoding;
    return FileDialogChoice{dialog.selectedFiles().constFirst(), dialog.selectedNameFilter(), encoding};
}

TextFileDialog::TextFileDialog(FileDialogSettings settings, FileDialogRunner runner, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), runner_(std::move(runner))
{
    if (!settings_.encodings.isEmpty())
        last_.encoding = settings_.encodings.constFirst();
}

std::optional<FileDialogChoice> TextFileDialog::Execute(QWidget *parent)
{
    const std::optional<FileDialogChoice> choice = runner_(parent, settings_, last_);
    if (choice) {
        last_ = *choice;
        // An encoding forced on one file to open is no guess for the next one.
        if (!settings_.forSaving && !settings_.encodings.isEmpty())
            last_.encoding = settings_.encodings.constFirst();
    }
    return choice;
}

void TextFileDialog::SetEncoding(EncodingChoice encoding)
{
    last_.encoding = encoding;
}

} // namespace tarvil
