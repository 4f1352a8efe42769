// The chat view's accessible interface on the offscreen platform: the lines
// as list items named by their plain text, the lines in view, the scroll
// actions, and the announcements a screen reader speaks: the current tab's
// new lines, at most one announcement an interval, a burst told as a count.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "view/PlainText.h"
#include "view/qt/ChatView.h"
#include "view/qt/ChatViewAccessible.h"

using namespace quill;

namespace {

// The announcements a view makes while a recorder lives.
struct AnnouncementRecorder {
    // The lambda keeps this recorder's address, so a recorder has to stay where it was built: a
    // copy or a move would leave the announcements going to the old object. What is heard is
    // stored in the order it is announced.
    explicit AnnouncementRecorder(CChatView& view) : announcer(new CChatAnnouncer(view)) {
        QObject::connect(announcer, &CChatAnnouncer::Announced,
                         [this](const QString& text) { heard.push_back(text); });
    }
    CChatAnnouncer* announcer;
    std::vector<QString> heard;
};

// A chat view named #chan in a window of its own. The target is null because these tests look at
// the accessible interface and the announcements, not at messages sent by the view.
struct AccessibleShownView {
    AccessibleShownView() : view(&window, nullptr, QRect(0, 0, 300, 200)) {
        window.resize(300, 200);
        // The name serves twice: the list reports it as its own name, and the announcement of a
        // burst ends with it.
        view.setAccessibleName(QStringLiteral("#chan"));
        window.show();
        // EXPECT and not ASSERT, because gtest's ASSERT returns from the function, which a
        // constructor can't do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Declared before the view so that it is destroyed after it. The view then takes itself out of
    // the window's children; the other way round the window would delete a member as its child.
    QWidget window;
    CChatView view;
};

}  // namespace

TEST(ChatViewAccessibleTest, LinesAreListItemsNamedByTheirPlainText) {
    AccessibleShownView shown;
    // The literal is split after \x03 because a hex escape swallows all hex digits behind it:
    // written in one piece, \x0304 would be a single character and not a colour code with its
    // number.
    shown.view.AppendLine(FormatMessageLine(u"ann",
                                            ConvertFormattingCodes(u"\x02hi\x02 \x03"
                                                                   u"04there"),
                                            u"me"));
    shown.view.AppendLine(FormatRedLine(u"a <b> & c"));
    shown.view.AppendLine(u"<p>one<br>two</p> three");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "#chan");
    ASSERT_EQ(list->childCount(), 3);
    const QString first = list->child(0)->text(QAccessible::Name);
    // What stands between the brackets isn't compared, so the two ends of the name are checked on
    // their own.
    EXPECT_TRUE(first.startsWith("ann (")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("): hi there")) << first.toStdString();
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "a <b> & c");
    // A break and the end of a paragraph each count as a blank, and the blank typed after the
    // paragraph adds no second one.
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), "one two three");
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* line = list->child(i);
        EXPECT_EQ(line->role(), QAccessible::ListItem);
        EXPECT_EQ(line->parent(), list);
        EXPECT_EQ(list->indexOfChild(line), i);
        EXPECT_FALSE(line->state().invisible);
        // Both rectangles are in screen coordinates, as Qt's accessible interfaces give them.
        EXPECT_TRUE(list->rect().contains(line->rect().center()));
    }
    // An index one past the end gives null, so a caller that counts too far gets no stale item.
    EXPECT_EQ(list->child(3), nullptr);
    // The description counts lines from 1, while the child indexes count from 0.
    EXPECT_EQ(list->text(QAccessible::Description), "Lines 1 to 3 of 3");
}

TEST(ChatViewAccessibleTest, TheVisibleRangeFollowsTheScreenReadersScrolling) {
    AccessibleShownView shown;
    // Sixty lines are more than 200 pixels can show, so the range in view starts after the first
    // line and ends at index 59.
    for (int i = 0; i < 60; ++i)
        shown.view.AppendLine(u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
    // VisibleRange isn't part of Qt's interface, hence the cast. It is unchecked and relies on a
    // CChatView being given a CChatViewAccessible.
    auto* chat = static_cast<CChatViewAccessible*>(list);
    const auto [first, last] = chat->VisibleRange();
    EXPECT_EQ(last, 59);
    EXPECT_GT(first, 0);
    EXPECT_TRUE(list->child(0)->state().offscreen);
    EXPECT_FALSE(list->child(59)->state().offscreen);
    EXPECT_EQ(list->text(QAccessible::Description), QString("Lines %1 to 60 of 60").arg(first + 1));

    QAccessibleActionInterface* actions = list->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::previousPageAction()));
    actions->doAction(QAccessibleActionInterface::previousPageAction());
    const auto [pageFirst, pageLast] = chat->VisibleRange();
    EXPECT_LT(pageLast, 59);
    EXPECT_LT(pageFirst, first);
    // One step down is less than the page just scrolled up, so the end of the range is compared
    // with where the page left it and not with 59.
    actions->doAction(QAccessibleActionInterface::scrollDownAction());
    EXPECT_GT(chat->VisibleRange().second, pageLast);
    // The second page down runs into the end of the document, where the range has to stop at the
    // last line.
    actions->doAction(QAccessibleActionInterface::nextPageAction());
    actions->doAction(QAccessibleActionInterface::nextPageAction());
    EXPECT_EQ(chat->VisibleRange().second, 59);
}

TEST(ChatViewAccessibleTest, LinesLetGoAreNoLongerHandedOut) {
    AccessibleShownView shown;
    shown.view.AppendLine(u"kept");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
    ASSERT_EQ(list->childCount(), 1);
    // Asking for the id registers the line's interface with Qt, as happens when a screen reader
    // holds on to a line. After the clearing that id must lead to nothing.
    const QAccessible::Id before = QAccessible::uniqueId(list->child(0));
    shown.view.ClearLines();
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
    shown.view.AppendLine(u"new");
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "new");
}

TEST(ChatViewAccessibleTest, ANewLineIsAnnouncedAndABurstIsToldAsACount) {
    AccessibleShownView shown;
    AnnouncementRecorder recorder(shown.view);
    shown.view.AppendLine(FormatMessageLine(u"ann", u"hello", u"me"));
    // Checked with no event loop run in between: the first line after silence is spoken during the
    // append itself.
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_TRUE(recorder.heard[0].endsWith("): hello")) << recorder.heard[0].toStdString();

    // Within the interval nothing more is said, however many lines come.
    for (int i = 0; i < 40; ++i)
        shown.view.AppendLine(FormatMessageLine(u"bob", u"flood", u"me"));
    EXPECT_EQ(recorder.heard.size(), 1u);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.heard.size(), 2u, 5 * CHAT_ANNOUNCE_INTERVAL_MS);
    // The line already spoken isn't counted again: 41 lines came in all, and 40 of them were held
    // back.
    EXPECT_EQ(recorder.heard[1], "40 new messages in #chan");

    // One line after a quiet interval is told by its text again.
    QTest::qWait(CHAT_ANNOUNCE_INTERVAL_MS + 50);
    shown.view.AppendLine(FormatRedLine(u"alone"));
    ASSERT_EQ(recorder.heard.size(), 3u);
    EXPECT_EQ(recorder.heard[2], "alone");
}

TEST(ChatViewAccessibleTest, LinesOfAHiddenTabAreNotAnnounced) {
    AccessibleShownView shown;
    // A second tab in the same window, declared after it and so destroyed before it.
    CChatView other(&shown.window, nullptr, QRect(0, 0, 300, 200));
    other.hide();
    AnnouncementRecorder recorder(shown.view);
    AnnouncementRecorder otherRecorder(other);
    other.AppendLine(u"elsewhere");
    shown.view.AppendLine(u"here");
    for (int i = 0; i < 5; ++i)
        other.AppendLine(u"elsewhere");
    // Longer than an interval, so that an announcement held back for either tab would have been
    // made by now.
    QTest::qWait(CHAT_ANNOUNCE_INTERVAL_MS + 200);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0], "here");
    EXPECT_TRUE(otherRecorder.heard.empty());
    // Being silent doesn't mean dropping lines: the one before and the five after are all in the
    // hidden tab.
    EXPECT_EQ(other.Lines().Count(), 6u);
}

TEST(ChatViewAccessibleTest, AnnouncementTexts) {
    struct Case {
        int count;
        const char* tab;
        const char* expected;
    };
    // A count of one gives the line's own text and leaves the tab out. A larger count gives the
    // number, and the tab's name unless that is empty.
    const Case cases[] = {
        {1, "#chan", "ann: hi"},
        {2, "#chan", "2 new messages in #chan"},
        {12, "#chan", "12 new messages in #chan"},
        {3, "", "3 new messages"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatAnnouncementText(c.count, "ann: hi", c.tab), c.expected) << c.count;
}
