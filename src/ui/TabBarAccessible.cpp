#include "ui/TabBarAccessible.h"

#include <QAccessible>
#include <QPointer>
#include <QWindow>

#include "platform/qt/QtText.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

constexpr char kUnread[] = "unread";

class CTabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CTabAccessible(CTabBar* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override { return !bar_.isNull() && index_ < bar_->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return bar_.isNull() ? nullptr : bar_->window()->windowHandle();
    }
    QAccessibleInterface* parent() const override {
        return bar_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(bar_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return QString();
        const CChatTab& tab = bar_->Tab(index_);
        if (t == QAccessible::Name)
            return ToQString(tab.name);
        if (t == QAccessible::Description)
            return tab.unread ? QString::fromLatin1(kUnread) : QString();
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return QRect();
        int x = bar_->FirstCellX();
        for (int i = 0; i < index_; ++i)
            x += bar_->Tab(i).labelWidth + 1;
        const QRect local(x, 2, bar_->Tab(index_).labelWidth, bar_->TabHeight() - 2);
        // The strip's cells are laid out in its parent's coordinates.
        const QWidget* frame = bar_->parentWidget();
        const QPoint origin =
            frame != nullptr ? frame->mapToGlobal(local.topLeft()) : local.topLeft();
        return QRect(origin, local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        if (isValid() && bar_->Tab(index_).current)
            s.selected = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && isValid())
            bar_->SelectTab(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<CTabBar> bar_;
    int index_;
};

QAccessibleInterface* TabBarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quill::CTabBar") && object->isWidgetType())
        return new CTabBarAccessible(static_cast<CTabBar*>(object));
    return nullptr;
}

}  // namespace

void InstallTabBarAccessibility() {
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
    QAccessibleInterface* tab = strip == nullptr ? nullptr : strip->child(index);
    if (tab == nullptr)
        return;
    QAccessibleEvent changed(tab, type);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace

void NoteTabUnread(CTabBar& bar, int index) {
    NoteTab(bar, index, QAccessible::DescriptionChanged);
}

void NoteTabSelected(CTabBar& bar, int index) {
    NoteTab(bar, index, QAccessible::Selection);
}

CTabBarAccessible::CTabBarAccessible(CTabBar* bar)
    : QAccessibleWidget(bar, QAccessible::PageTabList, QStringLiteral("Tabs")) {}

CTabBarAccessible::~CTabBarAccessible() {
    for (QAccessible::Id id : tabs_) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
}

CTabBar* CTabBarAccessible::Bar() const {
    return static_cast<CTabBar*>(widget());
}

QString CTabBarAccessible::text(QAccessible::Text t) const {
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
        if (tabs_[i] == id && static_cast<int>(i) < childCount())
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace quill
