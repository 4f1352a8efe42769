/*
 * Builds a bar of one or two keys along the bottom of its owner and turns taps, F1/F2 and menu
 * choices into one signal, CommandSelected, with a command id. Create makes the keys and their
 * menus from the table first, then fits heights and starts following the owner's size. Each
 * command's QAction carries its id as a property and is listed in items_, which the calls that
 * enable, check or relabel an item search by id. A key's place in keys_ is the index that its
 * shortcut, its action and PressKey share.
 */
#include "platform/qt/SoftKeyBar.h"

#include "platform/qt/InputPanel.h"
#include "platform/qt/QtText.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

namespace quill {

namespace {

// An action without this property reads as id 0, which stands for "no command" throughout this
// file.
const char* const kIdProperty = "quillCommandId";

uint32_t CommandId(const QAction* action) {
    return action->property(kIdProperty).toUInt();
}

}  // namespace

// The bar is a child of its owner, which deletes it. F1 presses key 0 and F2 key 1; a bar with one
// key leaves F2 free.
CSoftKeyBar* CSoftKeyBar::Create(QWidget* owner, const std::vector<MenuEntry>& keys) {
    if (owner == nullptr || keys.empty() || keys.size() > 2)
        return nullptr;
    auto* bar = new CSoftKeyBar(owner);
    for (const MenuEntry& key : keys)
        bar->AddKey(key);

    const Qt::Key functionKeys[] = {Qt::Key_F1, Qt::Key_F2};
    for (int i = 0; i < bar->KeyCount(); ++i) {
        auto* shortcut = new QShortcut(QKeySequence(functionKeys[i]), owner);
        shortcut->setContext(Qt::WindowShortcut);
        // The bar is the connection's context, so the shortcut, which belongs to the owner, calls
        // nothing once the bar is gone.
        QObject::connect(shortcut, &QShortcut::activated, bar, [bar, i] { bar->PressKey(i); });
    }

    // On a phone the keys and their menus are big enough for a finger.
    bar->touchHeight_ = TouchTargetHeight(owner->screen());
    for (const Key& key : bar->keys_) {
        key.button->setMinimumHeight(bar->touchHeight_);
    }
    // FollowOwner reads height(), so the height must be fixed before it runs. A hint of 30 with a
    // touch height of 48 gives 48.
    bar->setFixedHeight(std::max(bar->sizeHint().height(), bar->touchHeight_));
    // The search is recursive, so it also reaches the submenus that AddMenuEntries made inside a
    // key's menu.
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        bar->FitMenuToFingers(menu);
    }
    owner->installEventFilter(bar);
    bar->FollowOwner();
    bar->show();
    return bar;
}

CSoftKeyBar::CSoftKeyBar(QWidget* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("softKeyBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// A popup key is not registered and has no id, so the calls by id reach the items of its menu but
// not the key itself.
void CSoftKeyBar::AddKey(const MenuEntry& entry) {
    Key key;
    key.action = new QAction(ToQString(entry.label), this);
    key.button = new QToolButton(this);
    key.button->setDefaultAction(key.action);
    key.button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    key.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout()->addWidget(key.button);

    if (entry.IsPopup()) {
        key.menu = new QMenu(this);
        FillMenu(key.menu, entry.children);
    } else if (entry.id != 0) {
        Register(key.action, entry.id);
    } else {
        key.action->setEnabled(false);  // the blank key does nothing
    }
    // The action captures the index and not a pointer to the Key, because a later push_back may
    // move the elements of keys_.
    const size_t index = keys_.size();
    keys_.push_back(key);
    connect(key.action, &QAction::triggered, this, [this, index] {
        const Key& k = keys_[index];
        if (k.menu != nullptr) {
            PressKey(static_cast<int>(index));
        } else if (const uint32_t id = CommandId(k.action); id != 0) {
            emit CommandSelected(id);
        }
    });
}

// The recursion hands the same `added` down, so it sees the items of every depth in table order,
// but no separator and no popup title.
void AddMenuEntries(QMenu* menu, const std::vector<MenuEntry>& entries,
                    const std::function<void(QAction*, const MenuEntry&)>& added) {
    for (const MenuEntry& entry : entries) {
        if (entry.IsSeparator()) {
            menu->addSeparator();
        } else if (entry.IsPopup()) {
            AddMenuEntries(menu->addMenu(ToQString(entry.label)), entry.children, added);
        } else {
            added(menu->addAction(ToQString(entry.label)), entry);
        }
    }
}

void CSoftKeyBar::FillMenu(QMenu* menu, const std::vector<MenuEntry>& entries) {
    AddMenuEntries(menu, entries, [this](QAction* item, const MenuEntry& entry) {
        QAction* action = Register(item, entry.id);
        connect(action, &QAction::triggered, this,
                [this, action] { emit CommandSelected(CommandId(action)); });
    });
}

void CSoftKeyBar::FitMenuToFingers(QMenu* menu) const {
    if (touchHeight_ <= 0) {
        return;
    }
    const int text = menu->fontMetrics().height();
    // Half the missing height goes above the text and half below, rounded up so that the item
    // never falls short: touch height 48 and text 17 give 16, and 16 + 17 + 16 = 49. A font taller
    // than the touch height gets no padding.
    const int padding = std::max(0, (touchHeight_ - text + 1) / 2);
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { padding: %1px 24px %1px 12px; }").arg(padding));
}

// Actions are listed in the order they are made, a key's whole menu before the next key, and that
// decides which one FindItem calls the first.
QAction* CSoftKeyBar::Register(QAction* action, uint32_t id) {
    action->setProperty(kIdProperty, id);
    items_.push_back(action);
    return action;
}

QToolButton* CSoftKeyBar::KeyButton(int index) const {
    if (index < 0 || index >= KeyCount())
        return nullptr;
    return keys_[static_cast<size_t>(index)].button;
}

QMenu* CSoftKeyBar::KeyMenu(int index) const {
    if (index < 0 || index >= KeyCount())
        return nullptr;
    return keys_[static_cast<size_t>(index)].menu;
}

std::vector<QAction*> CSoftKeyBar::ItemsWithId(uint32_t id) const {
    std::vector<QAction*> found;
    // Id 0 names no command, so it matches nothing, even if a menu item was registered with it.
    if (id == 0)
        return found;
    for (QAction* action : items_) {
        if (CommandId(action) == id)
            found.push_back(action);
    }
    return found;
}

QAction* CSoftKeyBar::FindItem(uint32_t id) const {
    const std::vector<QAction*> found = ItemsWithId(id);
    return found.empty() ? nullptr : found.front();
}

// Disabling a command key also stops its function key, since PressKey tests the same action.
bool CSoftKeyBar::EnableItem(uint32_t id, bool enabled) {
    const std::vector<QAction*> found = ItemsWithId(id);
    for (QAction* action : found)
        action->setEnabled(enabled);
    return !found.empty();
}

bool CSoftKeyBar::CheckItem(uint32_t id, bool checked) {
    const std::vector<QAction*> found = ItemsWithId(id);
    for (QAction* action : found) {
        // Qt ignores setChecked on an action that is not checkable, so this comes first. The item
        // stays checkable after it is unchecked.
        action->setCheckable(true);
        action->setChecked(checked);
    }
    return !found.empty();
}

// "A&B", a tab and "C" become "A&&B C".
WideString CSoftKeyBar::LiteralLabel(WideStringView text) {
    WideString label;
    for (char16_t c : text) {
        if (c == u'&') {
            label += u"&&";
        } else {
            label.push_back(c == u'\t' ? u' ' : c);
        }
    }
    return label;
}

bool CSoftKeyBar::SetItemShortcut(uint32_t id, const QKeySequence& key) {
    const std::vector<QAction*> found = ItemsWithId(id);
    for (QAction* action : found) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    return !found.empty();
}

// The text is set as given, so an "&" marks a mnemonic; a caller with plain text passes it through
// LiteralLabel first.
bool CSoftKeyBar::SetItemLabel(uint32_t id, const WideString& label) {
    const std::vector<QAction*> found = ItemsWithId(id);
    for (QAction* action : found)
        action->setText(ToQString(label));
    return !found.empty();
}

void CSoftKeyBar::PressKey(int index) {
    if (index < 0 || index >= KeyCount())
        return;
    const Key& key = keys_[static_cast<size_t>(index)];
    // The function keys come here without passing through the button, so a disabled key must be
    // refused here too.
    if (!key.action->isEnabled())
        return;
    if (key.menu == nullptr) {
        if (const uint32_t id = CommandId(key.action); id != 0)
            emit CommandSelected(id);
        return;
    }
    // Above the key, as far to its side of the bar as fits on the screen.
    const QSize size = key.menu->sizeHint();
    QPoint at = key.button->mapToGlobal(QPoint(0, 0));
    // The last of two keys lines its menu up with its own right edge: a key 200 wide with a menu
    // of 150 moves the menu 50 to the right. A lone key keeps the left edge.
    if (index == KeyCount() - 1 && KeyCount() > 1)
        at.rx() += key.button->width() - size.width();
    at.ry() -= size.height();
    // popup() returns at once; the choice arrives later through the item's triggered signal.
    key.menu->popup(at);
}

// The filter only watches: the event still goes on to the owner.
bool CSoftKeyBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        FollowOwner();
    }
    return QWidget::eventFilter(watched, event);
}

void CSoftKeyBar::FollowOwner() {
    // A bar placed in its owner's layout is positioned by that layout.
    if (QLayout* layout = owner_->layout(); layout != nullptr && layout->indexOf(this) >= 0)
        return;
    // An owner of 400 by 600 with a bar 48 high puts the bar at y = 552, 400 wide. Raising it
    // keeps the owner's other children from covering it.
    setGeometry(0, owner_->height() - height(), owner_->width(), height());
    raise();
}

}  // namespace quill
