#include "clickable_label.h"

#include <QMouseEvent>

#include <utility>

namespace tarvil {

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The double-click's second press; its release is no new click.
    pressed_ = false;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !std::exchange(pressed_, false))
        return;
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace tarvil
