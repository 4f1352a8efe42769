#pragma once
// The tab strip as assistive technology sees it: a page tab list whose
// children are the tabs, each named by its tab's name, selected when it is the
// current tab, described as unread when a line arrived while it was hidden,
// and pressed to make it current. UI thread only.

#include <QAccessibleWidget>
#include <array>

namespace quill {

class CTabBar;

// Installs the factory that gives the tab strip its interface (once).
void InstallTabBarAccessibility();

// Called by the strip when tabs came or went; when the tab at index was
// marked unread or made current.
void NoteTabBarChanged(CTabBar& bar);
void NoteTabUnread(CTabBar& bar, int index);
void NoteTabSelected(CTabBar& bar, int index);

class CTabBarAccessible final : public QAccessibleWidget {
public:
    explicit CTabBarAccessible(CTabBar* bar);
    ~CTabBarAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;

    CTabBar* Bar() const;

private:
    mutable std::array<QAccessible::Id, 10> tabs_{};
};

}  // namespace quill
