#pragma once

#include <QAccessible>
#include <QLabel>

namespace tarvil {

// A label that takes its clicks and reports each one. A double-click counts
// as one click, not two. Assistive tools see it as a link by default, named
// by its text, whose one action is a click.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);
    explicit ClickableLabel(const QString &text, QWidget *parent = nullptr);

    QAccessible::Role AccessibleRole() const { return accessibleRole_; }
    void SetAccessibleRole(QAccessible::Role role) { accessibleRole_ = role; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
    QAccessible::Role accessibleRole_ = QAccessible::Link;
};

} // namespace tarvil
