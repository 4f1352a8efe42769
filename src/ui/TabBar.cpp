/*
 * Keeps the tabs in a fixed array whose first count_ slots are in use, each slot owning its chat
 * view, and paints their names as cells along the strip. Look-ups by name go through Find, and
 * text for a tab goes straight to its view. The current tab is recorded twice, as a flag in its
 * slot and as currentIndex_; selecting a tab settles both and brings views, menus, main frame and
 * assistive technology into line. Cell positions are not stored: painting and hit tests add up the
 * label widths from FirstCellX, so a tap lands on what was painted.
 */
#include "ui/TabBar.h"
#include "platform/qt/QtText.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/InputPanel.h"
#include "platform/qt/SoftKeyBar.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBarAccessible.h"
#include "view/AutoScroll.h"
#include "view/qt/ChatView.h"
#include "view/qt/QtSurface.h"

namespace quill {

namespace {

constexpr int kTabFontHeight = 10;

// Switch to Tab items, for the tabs at index 0 to 4.
constexpr uint32_t kSwitchIds[] = {ID_TAB1, ID_TAB2, ID_TAB3, ID_TAB4, ID_TAB5};

// Tap handling of the bar: the strip takes presses and hands them on as the
// main window would, in the main window's coordinates.
class CTabBarPressFilter final : public QObject {
public:
    // The bar is the filter's parent and deletes it, so no one else has to keep or free it.
    explicit CTabBarPressFilter(CTabBar& bar) : QObject(&bar), bar_(bar) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = bar_.mapToParent(mouse->position().toPoint());
        // The bar can be gone when this returns, and the filter with it, so no member is read
        // afterwards. Returning true keeps the press from the widget's own handlers; other event
        // types pass through untouched.
        bar_.OnTabBarTap(p.x(), p.y(), mouse->button());
        return true;
    }

private:
    CTabBar& bar_;
};

}  // namespace

bool IsSystemTab(WideStringView name) {
    // Stricter than Find, which folds case: "system" is false here even though Find would match it
    // to the System tab.
    return name == WideStringView(SYSTEM_TAB);
}

CTabBar::CTabBar(CMainFrame& owner) : QWidget(&owner), owner_(owner) {
    setObjectName("tabBar");
    // 10 logical pixels: the window system scales them for a dense screen,
    // as the chat font's sizes are.
    font_ = MakeQtFont(FontDescription{u"Tahoma", kTabFontHeight});
    setFont(font_);
    const QFontMetrics metrics(font_);
    // The cap for a cell's width, taken from a sample name. Longer names keep this width and are
    // clipped when painted.
    maxTabWidth_ = metrics.horizontalAdvance("#samplechannel") + 5;
    // On a phone the tabs are tapped: the bar, with its line, is as tall as a
    // fingertip; the labels stay in the middle.
    tabHeight_ = std::max(metrics.height() + 3, TouchTargetHeight(owner.screen()) - 1);
    // One pixel taller than a tab: the line under the tabs is drawn at y = tabHeight_.
    setGeometry(0, 0, owner.width(), tabHeight_ + 1);
    installEventFilter(new CTabBarPressFilter(*this));
    // Installed before the strip is shown, so that the first request for its accessible interface
    // already finds the factory.
    InstallTabBarAccessibility();
    show();
}

CTabBar::~CTabBar() {
    DestroyAllViews();
}

// Scans only the slots in use and returns the first match, or -1. The case mapping is asked of the
// session at each call, so a change of mapping counts from the next look-up on.
int CTabBar::Find(WideStringView name) const {
    // Names compare as the server compares nicks and channels: "[foo" and
    // "{foo" are one conversation on most networks.
    const CaseMapping mapping = owner_.Session().NickCaseMapping();
    for (int i = 0; i < count_; ++i) {
        if (EqualsNickIgnoreCase(tabs_[static_cast<size_t>(i)].name, name, mapping)) {
            return i;
        }
    }
    return -1;
}

int CTabBar::FindTab(WideStringView name) const {
    return Find(name);
}

QRect CTabBar::ViewRect() const {
    // Where the last layout pass put the views, so that a tab opened between
    // two passes (with the input panel docked, say) fits the others.
    const QRect placed = owner_.ViewRect();
    if (placed.isValid()) {
        return placed;
    }
    // Before any layout pass the rectangle is worked out from the parts around it. With a tab
    // height of 20, a client bottom of 400, a menu bar of 40 and an input line of 30, the view
    // starts at 21 and is 400 - 21 - 40 - 30 = 309 high.
    const int top = tabHeight_ + 1;
    return QRect(0, top, owner_.ClientWidth(),
                 owner_.ClientBottom() - top - owner_.MenuBarHeight() - owner_.InputLineHeight());
}

// Appends a tab and flags it current, but neither clears the flag of the older tab nor moves
// currentIndex_. Until a select call settles this, GetCurrentTabName and CurrentView stop at the
// first flagged slot, which is the older tab.
bool CTabBar::AddTab(const WideString& name) {
    if (count_ == MAX_TABS || Find(name) >= 0) {
        return false;
    }
    CChatTab& tab = tabs_[static_cast<size_t>(count_)];
    tab.name = name;
    tab.current = true;
    tab.unread = false;
    tab.kicked = false;
    // The 4 extra pixels leave room beside the text, which is painted 2 pixels into the cell: a
    // name 40 wide gets a cell of 44, unless the cap is smaller.
    tab.labelWidth =
        std::min(QFontMetrics(font_).horizontalAdvance(ToQString(name)) + 4, maxTabWidth_);
    tab.view = std::make_unique<CChatView>(&owner_, owner_.Target(), ViewRect());
    tab.view->setAccessibleName(ToQString(name));
    tab.view->ClearLines();
    // At the bottom of the stacking order the new view covers none of its sibling widgets.
    tab.view->lower();
    if (owner_.InputLine() != nullptr) {
        owner_.InputLine()->setFocus();
    }
    // Counted only now that the view exists: the loops over the tabs use view without a null
    // check, so a slot must be complete before they can reach it.
    ++count_;
    update();
    // Sent after the count has changed, because the accessible strip reads its number of children
    // from Count().
    NoteTabBarChanged(*this);
    return true;
}

bool CTabBar::AddBackgroundTab(const WideString& name) {
    if (!AddTab(name)) {
        return false;
    }
    CChatTab& tab = tabs_[static_cast<size_t>(count_ - 1)];
    // AddTab put the new tab in the last slot and flagged it. With the flag cleared, the tab in
    // front stays the current one, and AppendToTab can mark this one unread.
    tab.current = false;
    tab.view->hide();
    return true;
}

bool CTabBar::RenameTab(WideStringView from, const WideString& to) {
    const int index = Find(from);
    const int taken = Find(to);
    // An index of -1 means no such tab and 0 is the System tab, so one test refuses both. A match
    // on the tab itself is allowed, so "bob" can become "Bob" although the two compare as equal.
    if (index <= 0 || to.empty() || (taken >= 0 && taken != index)) {
        return false;  // never the System tab
    }
    CChatTab& tab = tabs_[static_cast<size_t>(index)];
    tab.name = to;
    tab.labelWidth =
        std::min(QFontMetrics(font_).horizontalAdvance(ToQString(to)) + 4, maxTabWidth_);
    // The whole strip, not one cell: a new label width moves every cell after it.
    update();
    UpdateMenus();
    return true;
}

// Selects nothing. When the current tab goes, the caller has to select another, as CloseCurrentTab
// does, since currentIndex_ is left as it was.
bool CTabBar::RemoveTab(const WideString& name) {
    const int index = Find(name);
    if (index < 0) {
        return false;
    }
    tabs_[static_cast<size_t>(index)].view.reset();
    // Closes the gap and keeps the order: with four tabs and index 1 removed, 2 moves to 1 and 3
    // to 2. Moving a slot hands over its view.
    for (int i = index; i + 1 < count_; ++i) {
        tabs_[static_cast<size_t>(i)] = std::move(tabs_[static_cast<size_t>(i + 1)]);
    }
    --count_;
    // The freed slot goes back to its defaults, so that the next tab put there inherits no topic
    // or flags.
    tabs_[static_cast<size_t>(count_)] = CChatTab();
    NoteTabBarChanged(*this);
    return true;
}

bool CTabBar::SelectTab(int index) {
    if (index < 0 || index >= count_) {
        return false;
    }
    // Every tab is cleared, not just the one at currentIndex_, because AddTab can leave more than
    // one flagged.
    for (int i = 0; i < count_; ++i) {
        CChatTab& tab = tabs_[static_cast<size_t>(i)];
        tab.current = false;
        tab.view->hide();
    }
    CChatTab& tab = tabs_[static_cast<size_t>(index)];
    tab.current = true;
    tab.unread = false;
    currentIndex_ = index;
    update();
    tab.view->show();
    // The menus and the main frame are told only after flags, index and view agree, since
    // UpdateMenus looks up the current tab itself.
    UpdateMenus();
    owner_.CurrentTabChanged();
    NoteTabSelected(*this, index);
    return true;
}

bool CTabBar::SelectTabByName(const WideString& name) {
    const int found = Find(name);
    for (int i = 0; i < count_; ++i) {
        CChatTab& tab = tabs_[static_cast<size_t>(i)];
        if (i == found) {
            tab.current = true;
            tab.unread = false;
            tab.view->show();
            // Works in the middle of the loop because the tabs before i are already cleared: the
            // search for the current tab stops at i, even if a later one still has its flag.
            UpdateMenus();
            currentIndex_ = i;
            NoteTabSelected(*this, i);
        } else {
            tab.view->hide();
            tab.current = false;
        }
    }
    update();
    owner_.CurrentTabChanged();
    return true;
}

WideString CTabBar::GetCurrentTabName() const {
    for (int i = 0; i < count_; ++i) {
        if (tabs_[static_cast<size_t>(i)].current) {
            return tabs_[static_cast<size_t>(i)].name;
        }
    }
    return WideString();
}

WideString CTabBar::GetTabName(int index) const {
    return index >= 0 && index < count_ ? tabs_[static_cast<size_t>(index)].name : WideString();
}

// Null when no tab is flagged, so callers check the result before using it.
CChatView* CTabBar::CurrentView() const {
    for (int i = 0; i < count_; ++i) {
        if (tabs_[static_cast<size_t>(i)].current) {
            return tabs_[static_cast<size_t>(i)].view.get();
        }
    }
    return nullptr;
}

bool CTabBar::AppendToTab(WideStringView name, WideStringView markup) {
    const int index = Find(name);
    if (index < 0) {
        return false;
    }
    CChatTab& tab = tabs_[static_cast<size_t>(index)];
    tab.view->AppendLine(markup);
    // Only the first line to reach a hidden tab repaints the cell and is announced; later ones
    // find it unread already, until the tab is selected.
    if (!tab.current && !tab.unread) {
        tab.unread = true;
        update(CellRect(index));  // only the name turns red
        NoteTabUnread(*this, index);
    }
    return true;
}

bool CTabBar::SetTabTopic(WideStringView name, WideStringView topic) {
    const int index = Find(name);
    if (index < 0) {
        return false;
    }
    tabs_[static_cast<size_t>(index)].topic = WideString(topic);
    // A hidden tab only stores its topic. Selecting it later makes the same call to the main
    // frame.
    if (tabs_[static_cast<size_t>(index)].current) {
        owner_.CurrentTabChanged();
    }
    return true;
}

bool CTabBar::IsTabKicked(WideStringView name) const {
    const int index = Find(name);
    return index >= 0 && tabs_[static_cast<size_t>(index)].kicked;
}

void CTabBar::SetTabKicked(WideStringView name, bool kicked) {
    const int index = Find(name);
    if (index >= 0) {
        tabs_[static_cast<size_t>(index)].kicked = kicked;
    }
}

void CTabBar::SelectPreviousTab() {
    if (currentIndex_ >= 1) {
        SelectTab(currentIndex_ - 1);
    }
}

void CTabBar::SelectNextTab() {
    // No wrap-around: with three tabs and index 2, 2 < 2 fails and nothing happens.
    if (currentIndex_ < count_ - 1) {
        SelectTab(currentIndex_ + 1);
    }
}

void CTabBar::CloseCurrentTab() {
    // A copy, because RemoveTab overwrites the slot that holds the name.
    const WideString name = GetCurrentTabName();
    if (name.empty() || IsSystemTab(name)) {
        return;
    }
    // Only a channel still joined on a live connection needs a part. Private conversations,
    // channels the user was kicked from and tabs left after a disconnect are removed at once.
    if (owner_.State().serverConnected && name.front() == u'#' && !IsTabKicked(name)) {
        // The tab goes when the server confirms the part.
        const std::string channel = Narrow(owner_.Prefs().GetCodePage(), name);
        owner_.Session().SendPart(channel.c_str());
        return;
    }
    RemoveTab(name);
    // Index 0 is the System tab, which this method refuses to close, so there is a tab to fall
    // back on.
    SelectTab(0);
}

void CTabBar::ClearCurrentTab() {
    if (CChatView* view = CurrentView()) {
        view->ClearLines();
        view->AppendLine(FormatRedLine(LoadString(IDS_TAB_CLEARED)));
    }
}

void CTabBar::RequestCurrentTopic() {
    const WideString name = GetCurrentTabName();
    // The size is tested before front() is called, which an empty name does not allow. It also
    // rules out a bare "#".
    if (IsSystemTab(name) || name.size() <= 1 || name.front() != u'#') {
        return;
    }
    const std::string channel = Narrow(owner_.Prefs().GetCodePage(), name);
    owner_.Session().RequestTopic(channel.c_str());
    owner_.ShowStatusLine(name, LoadString(IDS_REQUESTING_TOPIC));
}

// Sets each item anew from the tabs and the connection state, so it can be called after any
// change, in any order.
void CTabBar::UpdateMenus() {
    CSoftKeyBar* bar = owner_.MenuBar();
    if (bar == nullptr) {
        return;
    }
    const WideString current = GetCurrentTabName();
    const bool system = IsSystemTab(current);
    const CConnectionState& state = owner_.State();
    bar->EnableItem(ID_USERS_LIST, !system && state.serverConnected);
    bar->EnableItem(ID_CLOSE_TAB, !system);
    // Only the first five tabs have menu items. With three tabs, the last two items read "<empty>"
    // and are disabled.
    for (int i = 0; i < 5; ++i) {
        const bool present = i < count_;
        // A tab's name is shown as it stands: its "&" is no mnemonic.
        bar->SetItemLabel(kSwitchIds[i], present ? CSoftKeyBar::LiteralLabel(GetTabName(i))
                                                 : WideString(u"<empty>"));
        bar->EnableItem(kSwitchIds[i], present);
    }
    const bool pending = state.connectPending;
    // While a connect is pending, Connect is off and Disconnect is on, so the attempt can be
    // broken off.
    bar->EnableItem(ID_CONNECT, !pending && !state.serverConnected);
    bar->EnableItem(ID_DISCONNECT, pending || state.serverConnected);
    bar->CheckItem(ID_AUTO_SCROLL, IsAutoScroll());
}

void CTabBar::ShowTabMenu(const QPoint& screenPoint, const WideString& nick) {
    const std::vector<MenuEntry>* menus = LoadMenuResource(IDM_CONTEXT_MENUS);
    // The tab menu is the second entry of the resource, so fewer than two entries means there is
    // nothing to show.
    if (menus == nullptr || menus->size() < 2) {
        return;
    }
    const MenuEntry& tabMenu = (*menus)[1];
    const WideString current = GetCurrentTabName();
    const bool system = IsSystemTab(current);
    const bool connected = owner_.State().serverConnected;
    QMenu menu(&owner_);
    for (const MenuEntry& entry : tabMenu.children) {
        if (entry.IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(ToQString(entry.label));
        action->setData(entry.id);
        bool enabled = true;
        if (entry.id == ID_USERS_LIST || entry.id == ID_REQUEST_TOPIC) {
            enabled = !system && connected;
        } else if (entry.id == ID_CLOSE_TAB) {
            enabled = !system;
        }
        action->setEnabled(enabled);
    }
    if (!nick.empty()) {
        menu.addSeparator();
        QAction* ignore = menu.addAction(
            ToQString(FormatText(LoadString(IDS_IGNORE_NICK), {CSoftKeyBar::LiteralLabel(nick)})));
        // The id lets the check after exec recognise this entry.
        ignore->setData(ID_IGNORE_NICK);
        // Carried out by its own signal: the menu may end without handing it back.
        connect(ignore, &QAction::triggered, this, [this, nick] { owner_.IgnoreCommand(nick); });
    }
    // Done last, when all entries are in the menu.
    if (const CSoftKeyBar* bar = owner_.MenuBar()) {
        bar->FitMenuToFingers(&menu);
    }
    owner_.activateWindow();
    QAction* chosen = menu.exec(screenPoint);
    if (owner_.InputLine() != nullptr) {
        owner_.InputLine()->setFocus();
    }
    // Ignore has already run from its signal, with the nick; OnCommand would get only the id. The
    // chosen action belongs to the menu, so it is read before the menu goes out of scope.
    if (chosen != nullptr && chosen->data().toUInt() != ID_IGNORE_NICK) {
        owner_.OnCommand(chosen->data().toUInt());
    }
}

// The index must be in range, as it is not checked. With a first x of 2 and a first label of 40,
// the second cell starts at 2 + 40 + 1 = 43.
QRect CTabBar::CellRect(int index) const {
    int x = FirstCellX();
    for (int i = 0; i < index; ++i) {
        x += tabs_[static_cast<size_t>(i)].labelWidth + 1;
    }
    return QRect(x, 2, tabs_[static_cast<size_t>(index)].labelWidth, tabHeight_ - 2);
}

// Adds up the cells to the end of the current one and shifts the row left by what sticks out. With
// labels of 60, the fifth tab current and a client width of 200, e is 2 + 5 * 61 = 307 and the row
// starts at -107, so the fifth cell spans 137 to 197.
int CTabBar::FirstCellX() const {
    int e = 2;
    for (int i = 0; i < count_; ++i) {
        e += tabs_[static_cast<size_t>(i)].labelWidth + 1;
        if (tabs_[static_cast<size_t>(i)].current) {
            break;
        }
    }
    const int clientWidth = owner_.ClientWidth();
    return e > clientWidth ? clientWidth - e : 2;
}

int CTabBar::TabAt(int x) const {
    int cellX = FirstCellX();
    for (int j = 0; j < count_; ++j) {
        const int width = tabs_[static_cast<size_t>(j)].labelWidth;
        // The gap counts as part of the cell to its left, and so does the first pixel of the next
        // cell. With a first x of 2 and a width of 40, tab 0 takes 2 to 43 and tab 1 starts at 44.
        if (cellX <= x && x <= cellX + width + 1) {
            return j;
        }
        cellX += width + 1;
    }
    return -1;
}

void CTabBar::OnTabBarTap(int x, int y, Qt::MouseButton button) {
    const QPoint screen = owner_.mapToGlobal(QPoint(x, y));
    // The bar can be destroyed while the hold is being decided, so this is checked before any
    // member is used again.
    const QPointer<CTabBar> alive(this);
    if (RecognizeHold(&owner_, screen, button) == HoldResult::ContextMenu) {
        if (alive.isNull()) {
            return;
        }
        // The menu acts on the current tab: the one pointed at becomes current first.
        if (const int index = TabAt(x); index >= 0) {
            SelectTab(index);
        }
        ShowTabMenu(screen);
        return;
    }
    if (alive.isNull()) {
        return;
    }
    // A tap beside the cells changes nothing.
    if (const int index = TabAt(x); index >= 0) {
        SelectTab(index);
    }
}

void CTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int clientWidth = owner_.ClientWidth();
    painter.fillRect(rect(), QColor(228, 235, 235));
    painter.setFont(font_);
    int x = FirstCellX();
    for (int i = 0; i < count_; ++i) {
        const CChatTab& tab = tabs_[static_cast<size_t>(i)];
        const int w = tab.labelWidth;
        if (!tab.current) {
            painter.fillRect(QRect(x, 2, w, tabHeight_ - 2), QColor(206, 219, 219));
        } else {
            painter.setPen(QColor(156, 155, 145));
            // Drawn before the current cell is filled, which reaches one pixel lower than the
            // others and so opens the line beneath it. With a tab height of 20 the line is at y =
            // 20; the current cell fills 2 to 20, the others 2 to 19.
            painter.drawLine(0, tabHeight_, clientWidth, tabHeight_);
            painter.fillRect(QRect(x, 2, w, tabHeight_ - 1), QColor(253, 253, 253));
            painter.drawLine(x, 3, x, tabHeight_);
            painter.drawLine(x + w - 1, 3, x + w - 1, tabHeight_);
            painter.drawLine(x + 1, 2, x + w - 2, 2);
            painter.setPen(QColor(204, 201, 205));
            // A shadow in the one-pixel gap; the next cell starts right after it.
            painter.drawLine(x + w, 4, x + w, tabHeight_ - 1);
        }
        painter.setPen(tab.unread ? QColor(255, 0, 0) : QColor(0, 0, 0));
        const QRect cell(x, 2, w, tabHeight_ - 2);
        // Keeps the clip to this one label; without the restore, the cells after it would be cut
        // off.
        painter.save();
        painter.setClipRect(cell);
        painter.drawText(cell.adjusted(2, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ToQString(tab.name));
        painter.restore();
        x += w + 1;
    }
}

void CTabBar::RefontAllViews() {
    for (int i = 0; i < count_; ++i) {
        tabs_[static_cast<size_t>(i)].view->Refont();
    }
}

// Leaves an empty tab set. Setting the count to 0 matters as much as freeing the views, since
// later loops would otherwise reach slots without one; a second call finds nothing to do.
void CTabBar::DestroyAllViews() {
    for (int i = 0; i < count_; ++i) {
        tabs_[static_cast<size_t>(i)].view.reset();
    }
    count_ = 0;
}

void CTabBar::RejoinAllTabs(CIrcSession& session) {
    const uint32_t codePage = owner_.Prefs().GetCodePage();
    // Starts at 1 to pass over the System tab.
    for (int i = 1; i < count_; ++i) {
        // A query tab holds a nick, not a channel.
        const WideString& tab = tabs_[static_cast<size_t>(i)].name;
        if (tab.empty() || tab.front() != u'#') {
            continue;
        }
        const std::string name = Narrow(codePage, tab);
        session.SendJoin(name.c_str());
    }
}

}  // namespace quill
