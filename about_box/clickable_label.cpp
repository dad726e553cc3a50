/*
 * Turns a left press and release on one label into a clicked signal, which assistive tools can
 * also trigger. The mouse handlers share pressed_: a left press sets it and the left release uses
 * it up. Both constructors make sure that Qt has the accessibility factory.
 */
#include "clickable_label.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

#include <utility>

namespace tarvil {

namespace {

class ClickableLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickableLabelAccessible(ClickableLabel *label)
        : QAccessibleWidget(label, label->AccessibleRole())
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget wins; the label's text serves only when that is empty.
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = Label()->text();
        return text;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            emit Label()->clicked();
    }

private:
    ClickableLabel *Label() const { return qobject_cast<ClickableLabel *>(widget()); }
};

QAccessibleInterface *AccessibleClickableLabel(const QString &, QObject *object)
{
    auto *label = qobject_cast<ClickableLabel *>(object);
    // Null for any other object lets Qt go on to its other factories.
    return label ? new ClickableLabelAccessible(label) : nullptr;
}

void InstallAccessibleFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleClickableLabel);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    InstallAccessibleFactoryOnce();
}

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    InstallAccessibleFactoryOnce();
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears this, so the left release then
    // gives no click.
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
    // Qt sends the release to the pressed widget even after a drag off it; letting go outside
    // cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace tarvil
