/*
 * Accepts drags of local files before the target widget sees them, putting entering, moving and
 * dropping through one test, and posts the first file's name after a drop.
 */
#include "file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tarvil {

std::vector<std::string> LocalFiles(const QMimeData *data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and "%FF" decodes to the
    // single byte 0xFF.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    return files;
}

FileDropFilter::FileDropFilter(QWidget *target)
    : QObject(target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject *, QEvent *event)
{
    const bool dragging = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove;
    if (!dragging && event->type() != QEvent::Drop)
        return false;
    // The enter and move events derive from QDropEvent, so one cast serves all three.
    auto *drop = static_cast<QDropEvent *>(event);
    const std::vector<std::string> files = LocalFiles(drop->mimeData());
    if (files.empty() || !drop->possibleActions().testFlag(Qt::CopyAction))
        return false;
    // Set outright, as the drag's source may propose a move.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (!dragging)
        QMetaObject::invokeMethod(this, [this, file = files.front()] { emit FileDropped(file); }, Qt::QueuedConnection);
    return true;
}

} // namespace tarvil
