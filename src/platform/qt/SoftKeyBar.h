#pragma once
// The soft-key menu bar: a bar along the bottom edge of its owner with one or
// two keys. A key either sends its command or opens a popup menu built from a
// menu table; every menu item sends its command id. F1 and F2 press the left
// and the right key.

#include <QKeySequence>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Strings.h"
#include "base/WideString.h"

class QAction;
class QMenu;
class QToolButton;

namespace quill {

// Adds the entries of a menu table to menu: separators, popups filled the
// same way, and an action for each item, which `added` is given with its entry.
void AddMenuEntries(QMenu* menu, const std::vector<MenuEntry>& entries,
                    const std::function<void(QAction*, const MenuEntry&)>& added);

class CSoftKeyBar : public QWidget {
    Q_OBJECT

public:
    // One key per top-level entry of `keys`: a popup entry opens its popup, an
    // item sends its id (an item with id 0 is an inert, blank key). Fails
    // (nullptr) without an owner or with other than one or two keys.
    static CSoftKeyBar* Create(QWidget* owner, const std::vector<MenuEntry>& keys);

    int KeyCount() const { return static_cast<int>(keys_.size()); }
    QToolButton* KeyButton(int index) const;
    // The popup of a key, or nullptr for a command key.
    QMenu* KeyMenu(int index) const;

    // The first key or menu item with command id `id`, or nullptr.
    QAction* FindItem(uint32_t id) const;

    // Item state by command id, applied to every item with that id; false when
    // the bar has no such item. A disabled item is grayed.
    bool EnableItem(uint32_t id, bool enabled);
    bool CheckItem(uint32_t id, bool checked);
    // A text shown in a menu item as it stands: "&" doubled (no mnemonic) and
    // a tab made a blank (it would start the shortcut column).
    static WideString LiteralLabel(WideStringView text);
    // The least height of a key and of a menu item (0: no least height).
    int TouchHeight() const { return touchHeight_; }
    // Gives a menu of the bar (or one like it) items a finger can hit.
    void FitMenuToFingers(QMenu* menu) const;
    // Shows the key beside every item with the id; the key acts while the
    // item's menu is open (the window takes it otherwise).
    bool SetItemShortcut(uint32_t id, const QKeySequence& key);
    bool SetItemLabel(uint32_t id, const WideString& label);

    // What a tap on the key does: a command key sends its command, a menu key
    // opens its popup above the key. Out-of-range indexes are ignored.
    void PressKey(int index);

    // The height the owner's layout leaves free at its bottom edge.
    int BarHeight() const { return height(); }

signals:
    void CommandSelected(uint32_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        QToolButton* button = nullptr;
        QAction* action = nullptr;
        QMenu* menu = nullptr;
    };

    explicit CSoftKeyBar(QWidget* owner);
    void AddKey(const MenuEntry& entry);
    void FillMenu(QMenu* menu, const std::vector<MenuEntry>& entries);
    QAction* Register(QAction* action, uint32_t id);
    std::vector<QAction*> ItemsWithId(uint32_t id) const;
    void FollowOwner();

    QWidget* owner_;
    std::vector<Key> keys_;
    int touchHeight_ = 0;
    std::vector<QAction*> items_;  // every action with a command id
};

}  // namespace quill
