/*
 * Answers accessibility queries about a chat view from the view's live state, and turns appended
 * lines into announcements. The factory gives a view one CChatViewAccessible, which makes line
 * objects as they are asked for, registers them with QAccessible and keeps only their ids; its
 * cached line tops serve every question of place and visibility. A new line goes through
 * NoteChatViewLineAdded to the view's CChatAnnouncer, which counts it, waits if it spoke recently,
 * then raises events on the notification object. InstallChatViewAccessibility has to come first,
 * because the casts to CChatViewAccessible rely on its factory.
 */
#include "view/qt/ChatViewAccessible.h"

#include <QAccessible>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/qt/ChildlessAccessible.h"
#include "view/PlainText.h"
#include "view/qt/ChatView.h"

namespace quill {

namespace {

QString LineText(const CChatView& view, int index) {
    // Announce passes count - 1, so an emptied view arrives here as -1 and yields an empty string.
    // LineTexts is read because text needs no measured heights.
    if (index < 0 || static_cast<size_t>(index) >= view.LineTexts().Count())
        return QString();
    const WideString text = MarkupPlainText(view.LineTexts().At(static_cast<size_t>(index)).text);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Client y of every line's top, the document's end last.
std::vector<int> LineTops(const CChatView& view) {
    std::vector<int> tops;
    tops.reserve(view.Lines().Count() + 1);
    // The scroll offset is added to document coordinates, so it is negative once scrolled down.
    // With offset -30 and heights 20, 20 and 40 the tops are -29, -9 and 11, and the end is 51.
    int y = view.ScrollOffset() + 1;
    for (size_t i = 0; i < view.Lines().Count(); ++i) {
        tops.push_back(y);
        y += view.Lines().LineHeight(i);
    }
    // The closing entry lets the last line's height be a difference of neighbours like the others;
    // an empty view still gives one entry.
    tops.push_back(y);
    return tops;
}

// Whether any announcer was ever made: until then, and while no assistive
// technology is active, a new line has nobody to tell.
bool announcerMade = false;

CChatAnnouncer* AnnouncerOf(const CChatView& view) {
    return view.findChild<CChatAnnouncer*>(QString(), Qt::FindDirectChildrenOnly);
}

// A child of a view's interface with no children of its own: a line, or the
// view's notification object.
using CChatViewLeafAccessible = CChildlessAccessible<CChatView>;

// One line of a view, made when a client asks for it.
class CChatLineAccessible final : public CChatViewLeafAccessible {
public:
    CChatLineAccessible(CChatView* view, int index)
        : CChatViewLeafAccessible(view), index_(index) {}

    bool isValid() const override {
        // A line object knows only its index, so it turns invalid when the view shrinks below it.
        return !owner_.isNull() && static_cast<size_t>(index_) < owner_->Lines().Count();
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || owner_.isNull())
            return QString();
        return LineText(*owner_, index_);
    }
    QRect rect() const override {
        auto* view = parent() == nullptr ? nullptr : static_cast<CChatViewAccessible*>(parent());
        return view == nullptr ? QRect() : view->LineRect(index_);
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        if (owner_.isNull())
            return s;
        auto* view = static_cast<CChatViewAccessible*>(parent());
        // With nothing in view the range is -1, -1, and every index lies past last, so the line
        // reports itself invisible.
        const auto [first, last] = view->VisibleRange();
        if (index_ < first || index_ > last || !owner_->isVisible()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

private:
    int index_;
};

// The notification object of a view: its name is the last announcement.
class CChatAnnouncementAccessible final : public CChatViewLeafAccessible {
public:
    explicit CChatAnnouncementAccessible(CChatView* view) : CChatViewLeafAccessible(view) {}

    bool isValid() const override { return !owner_.isNull(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || owner_.isNull())
            return QString();
        // The text is read from the announcer at query time, so one object serves every
        // announcement and only its name changes.
        const CChatAnnouncer* announcer = AnnouncerOf(*owner_);
        return announcer == nullptr ? QString() : announcer->LastAnnouncement();
    }
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* ChatViewFactory(const QString& className, QObject* object) {
    // The match is on the meta-object's class name with its namespace, so renaming either one
    // needs the same change here. A null result leaves the object to Qt's other factories.
    if (className == QLatin1String("quill::CChatView") && object->isWidgetType())
        return new CChatViewAccessible(static_cast<CChatView*>(object));
    return nullptr;
}

// Set on a view once its interface is made, so that views nobody asked about
// never get one.
constexpr char kHasInterface[] = "quillAccessibleMade";

CChatViewAccessible* AccessibleOf(CChatView& view) {
    // queryAccessibleInterface would make a missing interface, so the property is tested first;
    // the interface's constructor sets it.
    if (!view.property(kHasInterface).toBool())
        return nullptr;
    return static_cast<CChatViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
}

}  // namespace

void InstallChatViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(ChatViewFactory);
        return true;
    }();
    (void)installed;
}

void NoteChatViewLineAdded(CChatView& view) {
    // Once any view has an announcer this shortcut is off for all views, since an announcer may
    // have listeners to its signal even with no assistive technology active.
    if (!announcerMade && !QAccessible::isActive())
        return;
    CChatAnnouncer* announcer = AnnouncerOf(view);
    if (announcer == nullptr) {
        if (!QAccessible::isActive())
            return;
        // The view becomes the QObject parent, which both frees the announcer and lets AnnouncerOf
        // find it.
        announcer = new CChatAnnouncer(view);
    }
    announcer->LineAdded();
}

void NoteChatViewLinesRemoved(CChatView& view) {
    if (CChatViewAccessible* accessible = AccessibleOf(view))
        accessible->ForgetLines();
}

QString ChatAnnouncementText(int count, const QString& lastLine, const QString& tabName) {
    if (count <= 1)
        return lastLine;
    if (tabName.isEmpty())
        return QStringLiteral("%1 new messages").arg(count);
    // The count goes in first and the tab name last, so a tab name that itself contains %1 is left
    // as it is.
    return QStringLiteral("%1 new messages in %2").arg(count).arg(tabName);
}

CChatViewAccessible::CChatViewAccessible(CChatView* view)
    : QAccessibleWidget(view, QAccessible::List) {
    view->setProperty(kHasInterface, true);
}

CChatViewAccessible::~CChatViewAccessible() {
    // Registered interfaces belong to QAccessible's cache, not to this object, so they must be
    // deleted by id here.
    ForgetLines();
    if (announcer_ != 0)
        QAccessible::deleteAccessibleInterface(announcer_);
}

CChatView* CChatViewAccessible::View() const {
    return static_cast<CChatView*>(widget());
}

QAccessible::State CChatViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

QString CChatViewAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Description) {
        const auto [first, last] = VisibleRange();
        const auto count = static_cast<qsizetype>(View()->Lines().Count());
        if (first < 0)
            return QStringLiteral("No lines");
        return QStringLiteral("Lines %1 to %2 of %3").arg(first + 1).arg(last + 1).arg(count);
    }
    return QAccessibleWidget::text(t);
}

int CChatViewAccessible::childCount() const {
    return static_cast<int>(View()->Lines().Count());
}

QAccessibleInterface* CChatViewAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // Asking again for an index returns the same object, so a client sees a stable identity until
    // ForgetLines.
    const auto found = lines_.find(index);
    if (found != lines_.end())
        return QAccessible::accessibleInterface(found->second);
    auto* line = new CChatLineAccessible(View(), index);
    lines_.emplace(index, QAccessible::registerAccessibleInterface(line));
    return line;
}

int CChatViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    // Only lines handed out by child() are found; the notification object is not in lines_ and
    // gives -1.
    for (const auto& [index, lineId] : lines_) {
        if (lineId == id)
            return index;
    }
    return -1;
}

QAccessibleInterface* CChatViewAccessible::childAt(int x, int y) const {
    const auto [first, last] = VisibleRange();
    // LineRect is in screen coordinates, as x and y are. An empty range of -1, -1 runs no
    // iteration, and only the line that was hit gets an object.
    for (int i = std::max(0, first); i <= last; ++i) {
        if (LineRect(i).contains(x, y))
            return child(i);
    }
    return nullptr;
}

QStringList CChatViewAccessible::actionNames() const {
    return {scrollUpAction(), scrollDownAction(), previousPageAction(), nextPageAction()};
}

void CChatViewAccessible::doAction(const QString& actionName) {
    CChatView* view = View();
    if (actionName == scrollUpAction())
        view->OnScrollRequest(SCROLL_LINE_UP, 0);
    else if (actionName == scrollDownAction())
        view->OnScrollRequest(SCROLL_LINE_DOWN, 0);
    else if (actionName == previousPageAction())
        view->OnScrollRequest(SCROLL_PAGE_UP, 0);
    else if (actionName == nextPageAction())
        view->OnScrollRequest(SCROLL_PAGE_DOWN, 0);
    else {
        // An action not handled above scrolls nothing here, so it returns before the events below.
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // Scrolling changes both which lines are visible and the description built from them, so both
    // are reported.
    QAccessibleEvent moved(view, QAccessible::VisibleDataChanged);
    QAccessible::updateAccessibility(&moved);
    QAccessibleEvent described(view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

QStringList CChatViewAccessible::keyBindingsForAction(const QString& actionName) const {
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

std::pair<int, int> CChatViewAccessible::VisibleRange() const {
    const CChatView* view = View();
    const std::vector<int>& tops = Tops();
    int first = -1;
    int last = -1;
    for (size_t i = 0; i + 1 < tops.size(); ++i) {
        if (tops[i + 1] > 0 && tops[i] < view->ClientHeight()) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
    }
    return {first, last};
}

QRect CChatViewAccessible::LineRect(int index) const {
    const CChatView* view = View();
    const std::vector<int>& tops = Tops();
    if (index < 0 || static_cast<size_t>(index) + 1 >= tops.size())
        return QRect();
    // The rectangle is not cut to the client area, so a line half scrolled out extends beyond the
    // view.
    const QRect local(0, tops[static_cast<size_t>(index)], view->ClientWidth(),
                      tops[static_cast<size_t>(index) + 1] - tops[static_cast<size_t>(index)]);
    return QRect(view->mapToGlobal(local.topLeft()), local.size());
}

void CChatViewAccessible::ForgetLines() {
    for (const auto& [index, id] : lines_)
        QAccessible::deleteAccessibleInterface(id);
    lines_.clear();
    // No real key has a negative count, so the next Tops call rebuilds. Without this, lines
    // replaced by others of equal count and total height could keep stale tops.
    topsKey_ = {-1, -1, -1, -1};
}

const std::vector<int>& CChatViewAccessible::Tops() const {
    const CChatView* view = View();
    const std::array<int, 4> key{static_cast<int>(view->Lines().Count()), view->DocumentHeight(),
                                 view->ScrollOffset(), view->ClientHeight()};
    if (key != topsKey_) {
        tops_ = LineTops(*view);
        topsKey_ = key;
    }
    return tops_;
}

QAccessibleInterface* CChatViewAccessible::Announcer() const {
    // Made on first use and kept by id until the destructor. It is not among the children that
    // childCount and child report.
    if (announcer_ == 0)
        announcer_ =
            QAccessible::registerAccessibleInterface(new CChatAnnouncementAccessible(View()));
    return QAccessible::accessibleInterface(announcer_);
}

CChatAnnouncer::CChatAnnouncer(CChatView& view) : QObject(&view), view_(view) {
    announcerMade = true;
    timer_.setSingleShot(true);
    // Passing this as context ends the connection with the announcer.
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Lines of a tab left meanwhile are not told.
        if (!view_.isVisible()) {
            pending_ = 0;
            return;
        }
        Announce();
    });
}

void CChatAnnouncer::LineAdded() {
    // Only the tab in view speaks; the tab bar tells of the others.
    if (!view_.isVisible())
        return;
    // Counted before the timer check, so a line arriving during the wait is part of the
    // announcement the timer makes.
    ++pending_;
    if (timer_.isActive())
        return;
    // Before the first announcement the clock is invalid and counts as a full interval, so the
    // first line is told at once. After one at 0 ms, lines at 300 and 700 ms start a single 700 ms
    // wait and are told together as 2.
    const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : CHAT_ANNOUNCE_INTERVAL_MS;
    if (since >= CHAT_ANNOUNCE_INTERVAL_MS)
        Announce();
    else
        timer_.start(static_cast<int>(CHAT_ANNOUNCE_INTERVAL_MS - since));
}

void CChatAnnouncer::Announce() {
    if (pending_ == 0)
        return;
    const int count = static_cast<int>(view_.Lines().Count());
    last_ = ChatAnnouncementText(pending_, LineText(view_, count - 1), view_.accessibleName());
    // The state is settled before the signal, so a line added by a listener counts toward the next
    // announcement.
    pending_ = 0;
    sinceLast_.restart();
    // Emitted ahead of the activity test, so listeners hear it without assistive technology.
    emit Announced(last_);
    if (!QAccessible::isActive())
        return;
    auto* accessible =
        static_cast<CChatViewAccessible*>(QAccessible::queryAccessibleInterface(&view_));
    if (accessible == nullptr)
        return;
    QAccessibleInterface* announcer = accessible->Announcer();
    // The notification object reads its name back from last_, which therefore has to be set before
    // these events go out.
    QAccessibleEvent named(announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace quill
