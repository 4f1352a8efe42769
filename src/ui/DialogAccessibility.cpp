/*
 * Installs one event filter on the application and acts on two events: key presses that turn tab
 * pages, and the showing of a dialog or of a page inside one. When a dialog is shown, its fields
 * take names from their labels at once, while the focus is looked at from a zero-delay timer,
 * after Qt has placed it. A focus on a visible field stays; otherwise FirstField walks the
 * window's focus chain to find one. The filter swallows a key only when it turned a page, so other
 * events take their usual course.
 */
#include "ui/DialogAccessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace quill {

namespace {

bool IsField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QCheckBox*>(widget) != nullptr ||
           qobject_cast<const QRadioButton*>(widget) != nullptr;
}

// The focus can sit on a widget nested in a field, so the parents are tried too, up to but not
// including the window. A null widget gives false.
bool IsFieldOrInside(const QWidget* widget) {
    for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
        if (IsField(widget))
            return true;
    }
    return false;
}

// Written ampersands are parked as U+FFFF while the mnemonic marks are removed, then put back:
// "&Save && Close:" becomes "Save & Close". Trimming before the colon test finds a colon followed
// by spaces, and trimming afterwards handles "Name :".
QString NameOfLabel(const QString& text) {
    QString name = text;
    // "&&" is a written "&"; a single "&" marks the mnemonic.
    name.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
    name.remove(QLatin1Char('&'));
    name.replace(QChar(0xFFFF), QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

// Ctrl+Tab and Ctrl+Page Down go to the next page of the tab widget the
// focus is in, Ctrl+Shift+Tab and Ctrl+Page Up to the one before, whatever
// field has the focus (a combo box or a text area keeps Ctrl+Tab otherwise).
bool TurnPage(QWidget* focus, const QKeyEvent& key) {
    // A key press that a widget ignores is passed on to its parents, and the filter sees it again
    // for each. Accepting it only for the focus widget keeps one press from being tried more than
    // once.
    if (!(key.modifiers() & Qt::ControlModifier) || focus != QApplication::focusWidget() ||
        qobject_cast<QDialog*>(focus->window()) == nullptr)
        return false;
    int step = 0;
    // Shift+Tab usually arrives as Key_Backtab, but a Key_Tab with Shift held is accepted as well.
    if (key.key() == Qt::Key_Backtab ||
        (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier)) ||
        key.key() == Qt::Key_PageUp)
        step = -1;
    else if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_PageDown)
        step = 1;
    if (step == 0)
        return false;
    // The innermost tab widget around the focus decides. With a single page it leaves the key to
    // the field.
    for (QWidget* w = focus; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            if (tabs->count() < 2)
                return false;
            // Adding the count keeps the sum from going negative: with three pages, going back
            // from page 0 gives (0 - 1 + 3) % 3 = 2, the last page.
            tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
            return true;
        }
    }
    return false;
}

class CDialogFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            TurnPage(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            auto* widget = static_cast<QWidget*>(watched);
            // QTabWidget keeps its pages in a QStackedWidget, so they are recognized by their
            // parent.
            if (dialog == nullptr && qobject_cast<QStackedWidget*>(widget->parentWidget()) &&
                qobject_cast<QDialog*>(widget->window())) {
                // A page of a dialog came up: a focus left on the page before
                // goes to this page's first field.
                QTimer::singleShot(0, widget, [guard = QPointer<QWidget>(widget)] {
                    // The page may be hidden again by the time the timer fires.
                    if (guard.isNull() || !guard->isVisible())
                        return;
                    // The window can still name a widget of the page before as its focus widget,
                    // so its visibility decides whether the focus has to move.
                    QWidget* focus = guard->window()->focusWidget();
                    if (focus != nullptr && focus->isVisible())
                        return;
                    if (QWidget* field = FirstField(*guard))
                        field->setFocus(Qt::TabFocusReason);
                });
            }
            if (dialog != nullptr) {
                NameFieldsByLabels(*dialog);
                // Qt places the focus as the show completes; look after it.
                QTimer::singleShot(0, dialog, [guard = QPointer<QDialog>(dialog)] {
                    if (!guard.isNull())
                        ReadyDialog(*guard);
                });
            }
        }
        return false;
    }
};

}  // namespace

void InstallDialogAccessibility() {
    // The application owns the filter, and the QPointer turns null when it is deleted, so a later
    // application object can get a filter of its own.
    static QPointer<CDialogFilter> filter;
    if (!filter.isNull() || qApp == nullptr)
        return;
    filter = new CDialogFilter(qApp);
    qApp->installEventFilter(filter);
}

void NameFieldsByLabels(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        // A name set by the dialog itself is kept, and where two labels share a buddy, the first
        // one with a usable text names it.
        if (buddy == nullptr || !buddy->accessibleName().isEmpty())
            continue;
        const QString name = NameOfLabel(label->text());
        if (!name.isEmpty())
            buddy->setAccessibleName(name);
    }
}

QWidget* FirstField(QWidget& root) {
    // The focus chain runs through the whole window; start at its top.
    QWidget* top = root.window();
    QWidget* widget = top->nextInFocusChain();
    // The chain is a ring, so coming back to top means that everything was tried; the step limit
    // bounds the walk in any case.
    for (int steps = 0; widget != nullptr && widget != top && steps < 1000; ++steps) {
        // isVisibleTo(top) doesn't need the window itself to be on screen, yet still rules out
        // fields on hidden pages. isAncestorOf leaves out root itself.
        if (IsField(widget) && root.isAncestorOf(widget) && widget->isVisibleTo(top) &&
            widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            return widget;
        widget = widget->nextInFocusChain();
    }
    return nullptr;
}

void ReadyDialog(QWidget& dialog) {
    NameFieldsByLabels(dialog);
    // IsFieldOrInside is false for null, so the second focusWidget() is reached only when there is
    // one.
    if (IsFieldOrInside(dialog.focusWidget()) && dialog.focusWidget()->isVisible())
        return;
    if (QWidget* field = FirstField(dialog))
        field->setFocus(Qt::TabFocusReason);
}

}  // namespace quill
