#pragma once
// The tab set: the System tab, one tab per joined channel and per private
// conversation, at most ten, each with its own chat view; and the strip across
// the top of the main window that shows their names. Every line the user sees
// reaches a tab through AppendToTab. UI thread only.

#include <QFont>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "base/WideString.h"

class QPoint;

namespace quill {

class CChatView;
class CIrcSession;
class CMainFrame;

inline constexpr int MAX_TABS = 10;
inline constexpr int TAB_BAR_ID = 345;
inline constexpr char16_t SYSTEM_TAB[] = u"System";

struct CChatTab {
    WideString name;
    bool current = false;
    bool unread = false;  // a line arrived while the tab was hidden: drawn red
    bool kicked = false;  // closing sends no PART
    WideString topic;     // a channel's topic as the server sent it, codes included
    int labelWidth = 0;
    std::unique_ptr<CChatView> view;
};

// True for the System tab's name, compared exactly.
bool IsSystemTab(WideStringView name);

class CTabBar final : public QWidget {
    Q_OBJECT

public:
    explicit CTabBar(CMainFrame& owner);
    ~CTabBar() override;

    bool AddTab(const WideString& name);
    // Adds a tab behind the current one, which stays current: what the user
    // is typing still goes where it was meant to. Lines then mark it unread.
    bool AddBackgroundTab(const WideString& name);
    // Gives a tab a new name (a query whose nick changed); false when there
    // is no such tab or another tab has the new name already.
    bool RenameTab(WideStringView from, const WideString& to);
    bool RemoveTab(const WideString& name);
    bool SelectTab(int index);
    bool SelectTabByName(const WideString& name);
    int FindTab(WideStringView name) const;
    WideString GetCurrentTabName() const;
    WideString GetTabName(int index) const;
    bool AppendToTab(WideStringView name, WideStringView markup);
    bool IsTabKicked(WideStringView name) const;
    void SetTabKicked(WideStringView name, bool kicked);
    // A channel's topic for the topic bar; false when no tab has that name.
    bool SetTabTopic(WideStringView name, WideStringView topic);
    void SelectPreviousTab();
    void SelectNextTab();
    void CloseCurrentTab();
    void ClearCurrentTab();
    void RequestCurrentTopic();
    void UpdateMenus();
    // The tab menu; with a nick (a hold on it in the chat), "Ignore nick" too.
    void ShowTabMenu(const QPoint& screenPoint, const WideString& nick = WideString());
    void OnTabBarTap(int x, int y, Qt::MouseButton button = Qt::LeftButton);
    void RefontAllViews();
    void DestroyAllViews();
    void RejoinAllTabs(CIrcSession& session);

    int Count() const { return count_; }
    int CurrentIndex() const { return currentIndex_; }
    const CChatTab& Tab(int index) const { return tabs_[static_cast<size_t>(index)]; }
    CChatView* CurrentView() const;
    int TabHeight() const { return tabHeight_; }
    int MaxTabWidth() const { return maxTabWidth_; }
    // The x of the first cell: shifted left so that the current tab stays in view.
    int FirstCellX() const;
    // The index of the tab whose cell holds x (main window coordinates), or -1.
    int TabAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Find(WideStringView name) const;
    QRect ViewRect() const;
    // The cell of the tab at index, as painted.
    QRect CellRect(int index) const;

    CMainFrame& owner_;
    std::array<CChatTab, MAX_TABS> tabs_;
    int count_ = 0;
    int currentIndex_ = 0;
    QFont font_;
    int tabHeight_ = 0;
    int maxTabWidth_ = 0;
};

}  // namespace quill
