#pragma once
// Helpers for tests that drive the window's modal dialogs and popup menus as
// a user does: act while a dialog is shown, hold a list row and choose an
// item of the menu that opens.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "platform/qt/FullScreenDialog.h"
#include "support/WindowSupport.h"

namespace quill::test {

// The item of a menu or of its submenus whose data is the command `id`.
inline QAction* FindMenuAction(QMenu* menu, uint32_t id) {
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            if (QAction* inner = FindMenuAction(action->menu(), id)) {
                return inner;
            }
        } else if (id != 0 && action->data().toUInt() == id) {
            return action;
        }
    }
    return nullptr;
}

// Calls `open`, which runs a modal dialog of type T, and `inside` once that
// dialog is shown and, under a window system, active (as it is when a user
// can touch it: a popup opened before the window system activates the
// dialog is closed by that activation); a dialog still shown afterwards gets
// OK. False when no such dialog came up before `open` returned.
template <typename T>
bool WhileShown(const std::function<void()>& open, const std::function<void(T&)>& inside) {
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (QGuiApplication::platformName() != "offscreen" &&
                QApplication::activeWindow() != dialog) {
                return;
            }
            poll.stop();
            ran = true;
            inside(*dialog);
            if (dialog->isVisible()) {
                dialog->OnCommand(IDOK);
            }
        }
    });
    poll.start();
    open();
    poll.stop();
    return ran;
}

// Runs `act` and chooses the item `id` in the popup menu that opens meanwhile;
// the menu's top left corner goes to shownAt.
inline void ChooseInPopup(const std::function<void()>& act, uint32_t id,
                          QPoint* shownAt = nullptr) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        poll.stop();
        if (shownAt != nullptr) {
            *shownAt = menu->pos();
        }
        if (QAction* action = FindMenuAction(menu, id)) {
            action->trigger();
        }
        menu->close();
    });
    poll.start();
    EXPECT_TRUE(GiveRecentInput());
    act();
}

// Presses the list's viewport at `at` with `button` (the left button stays
// down until the hold is recognised), chooses the item `id` in the menu that
// opens, and releases.
inline void HoldAndChoose(QAbstractItemView* list, const QPoint& at, uint32_t id,
                          Qt::MouseButton button, QPoint* shownAt = nullptr) {
    ChooseInPopup(
        [&] {
            QTest::mousePress(list->viewport(), button, Qt::NoModifier, at);
            QTest::mouseRelease(list->viewport(), button, Qt::NoModifier, at);
        },
        id, shownAt);
}

}  // namespace quill::test
