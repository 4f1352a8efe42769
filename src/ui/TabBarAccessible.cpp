/*
 * Describes the strip to assistive technology through Qt's accessibility interfaces. The factory
 * gives Qt an interface for the strip, which creates one child per tab index when first asked and
 * keeps its id in tabs_. Children store no tab data; they read the strip at each call, so they
 * stay current without being updated. The note functions turn changes in the strip into Qt events,
 * and do nothing while accessibility is inactive.
 */
#include "ui/TabBarAccessible.h"

#include <QAccessible>
#include <QPointer>
#include <QWindow>

#include "platform/qt/ChildlessAccessible.h"
#include "platform/qt/QtText.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

constexpr char kUnread[] = "unread";

class CTabAccessible final : public CChildlessAccessible<CTabBar>,
                             public QAccessibleActionInterface {
public:
    CTabAccessible(CTabBar* bar, int index) : CChildlessAccessible(bar), index_(index) {}

    // An interface can outlive its tab, or the strip itself, so the other methods ask this before
    // reading a tab. The null check has to come first.
    bool isValid() const override { return !owner_.isNull() && index_ < owner_->Count(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return QString();
        const CChatTab& tab = owner_->Tab(index_);
        if (t == QAccessible::Name)
            return ToQString(tab.name);
        if (t == QAccessible::Description)
            return tab.unread ? QString::fromLatin1(kUnread) : QString();
        return QString();
    }
    QRect rect() const override {
        if (!isValid())
            return QRect();
        // Has to add up the same widths and gaps as the strip's painting, or the reported
        // rectangle would miss the cell.
        int x = owner_->FirstCellX();
        for (int i = 0; i < index_; ++i)
            x += owner_->Tab(i).labelWidth + 1;
        const QRect local(x, 2, owner_->Tab(index_).labelWidth, owner_->TabHeight() - 2);
        // The strip's cells are laid out in its parent's coordinates.
        const QWidget* frame = owner_->parentWidget();
        const QPoint origin =
            frame != nullptr ? frame->mapToGlobal(local.topLeft()) : local.topLeft();
        return QRect(origin, local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        if (isValid() && owner_->Tab(index_).current)
            s.selected = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The receiver turns the void pointer back into an action interface, so it must point at
        // that base, not at the start of the object.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        // The tab may have been closed since the action was offered. Otherwise this takes the same
        // path as a tap.
        if (actionName == pressAction() && isValid())
            owner_->SelectTab(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A position, not an identity: once tab 1 is removed, this interface at 1 speaks for the tab
    // that moved there from 2.
    int index_;
};

QAccessibleInterface* TabBarFactory(const QString& className, QObject* object) {
    // The name has to match the meta-object's, namespace included, which also makes the cast
    // valid. Null leaves the object to other factories.
    if (className == QLatin1String("quill::CTabBar") && object->isWidgetType())
        return new CTabBarAccessible(static_cast<CTabBar*>(object));
    return nullptr;
}

}  // namespace

void InstallTabBarAccessibility() {
    // A static local is initialised once, so further strips add no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(TabBarFactory);
        return true;
    }();
    (void)installed;
}

void NoteTabBarChanged(CTabBar& bar) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent changed(&bar, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
}

namespace {

void NoteTab(CTabBar& bar, int index, QAccessible::Event type) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&bar);
    // The event must name the tab rather than the strip, so the child's interface is fetched, and
    // created if this is its first use. Null means the index is out of range.
    QAccessibleInterface* tab = strip == nullptr ? nullptr : strip->child(index);
    if (tab == nullptr)
        return;
    QAccessibleEvent changed(tab, type);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace

void NoteTabUnread(CTabBar& bar, int index) {
    // The unread mark is part of the tab's description, hence this event type.
    NoteTab(bar, index, QAccessible::DescriptionChanged);
}

void NoteTabSelected(CTabBar& bar, int index) {
    NoteTab(bar, index, QAccessible::Selection);
}

CTabBarAccessible::CTabBarAccessible(CTabBar* bar)
    : QAccessibleWidget(bar, QAccessible::PageTabList, QStringLiteral("Tabs")) {}

CTabBarAccessible::~CTabBarAccessible() {
    // Goes over all slots, not just the tabs now open, as an interface stays registered after its
    // tab has closed. An id of 0 means none was created.
    for (QAccessible::Id id : tabs_) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
}

CTabBar* CTabBarAccessible::Bar() const {
    return static_cast<CTabBar*>(widget());
}

QString CTabBarAccessible::text(QAccessible::Text t) const {
    // A name set on the widget itself takes precedence.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return QStringLiteral("Tabs");
    return QAccessibleWidget::text(t);
}

int CTabBarAccessible::childCount() const {
    return Bar()->Count();
}

QAccessibleInterface* CTabBarAccessible::child(int index) const {
    if (index < 0 || index >= childCount() || static_cast<size_t>(index) >= tabs_.size())
        return nullptr;
    // A reference, so that the new id is stored in the array and the next call returns the same
    // interface.
    QAccessible::Id& id = tabs_[static_cast<size_t>(index)];
    if (id == 0)
        id = QAccessible::registerAccessibleInterface(new CTabAccessible(Bar(), index));
    return QAccessible::accessibleInterface(id);
}

int CTabBarAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (size_t i = 0; i < tabs_.size(); ++i) {
        // The slot must also belong to an open tab: after going from four tabs to three, the
        // interface at index 3 gives -1.
        if (tabs_[i] == id && static_cast<int>(i) < childCount())
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace quill
