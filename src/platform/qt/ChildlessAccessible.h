#pragma once
// What an accessible child of a widget's interface answers when it has no
// children of its own (a tab of the strip, a line of a view): its parent is
// the widget's interface, its window the widget's, and it has no object and
// takes no text. The widget may go first: every answer checks for it.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace quill {

template <typename Widget>
class CChildlessAccessible : public QAccessibleInterface {
public:
    explicit CChildlessAccessible(Widget* owner) : owner_(owner) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return owner_.isNull() ? nullptr : owner_->window()->windowHandle();
    }
    QAccessibleInterface* parent() const override {
        return owner_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(owner_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<Widget> owner_;
};

}  // namespace quill
