#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <thread>

#include "../irc/IrcTestSupport.h"
#include "base/Strings.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/InputPanel.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"
#include "ui/TabBar.h"
#include "view/AutoScroll.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatView.h"

using namespace quill;

namespace {

std::u16string Last(const CChatView& view) {
    std::u16string last;
    view.Lines().Visit([&](const ChatLine& line) {
        last = line.text;
        return true;
    });
    return last;
}

class FrameTest : public test::CShownFrameTest {
protected:
    CTabBar& Tabs() { return frame->Tabs(); }
    // A quick tap: the release is already queued when the press is handled.
    void Tap(int x, int y) {
        const QPointF local(x, y);
        QCoreApplication::postEvent(
            &Tabs(), new QMouseEvent(QEvent::MouseButtonRelease, local, Tabs().mapToGlobal(local),
                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        Tabs().OnTabBarTap(x, y);
    }
    QAction* Item(uint32_t id) { return frame->MenuBar()->FindItem(id); }
};

TEST_F(FrameTest, StartsWithTheSystemTabAndItsWelcome) {
    EXPECT_EQ(frame->windowTitle(), "Quill");
    ASSERT_EQ(Tabs().Count(), 1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    EXPECT_EQ(Last(*Tabs().Tab(0).view), u"<font color=\"green\">Welcome to Quill!</font>");
    EXPECT_TRUE(frame->InputLine()->hasFocus() || !frame->isActiveWindow());
    EXPECT_EQ(frame->MenuBar()->KeyCount(), 2);
}

TEST_F(FrameTest, TabsKeepTheirInvariants) {
    EXPECT_TRUE(Tabs().AddTab(u"#chat"));
    EXPECT_FALSE(Tabs().AddTab(u"#Chat"));  // names ignore letter case
    EXPECT_EQ(Tabs().FindTab(u"#CHAT"), 1);
    for (int i = 2; i < MAX_TABS; ++i) {
        EXPECT_TRUE(Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i))));
    }
    EXPECT_FALSE(Tabs().AddTab(u"#eleventh"));
    EXPECT_EQ(Tabs().Count(), MAX_TABS);

    // Removal shifts the later tabs left, each with its own view.
    CChatView* third = Tabs().Tab(3).view.get();
    CChatView* fourth = Tabs().Tab(4).view.get();
    EXPECT_TRUE(Tabs().RemoveTab(u"#T2"));
    EXPECT_EQ(Tabs().Tab(2).view.get(), third);
    EXPECT_EQ(Tabs().Tab(3).view.get(), fourth);
    EXPECT_TRUE(Tabs().AddTab(u"#new"));
    EXPECT_EQ(Tabs().Tab(2).view.get(), third);
    EXPECT_NE(Tabs().Tab(9).view.get(), nullptr);

    // Exactly the selected tab is current and visible.
    EXPECT_TRUE(Tabs().SelectTabByName(u"#CHAT"));
    for (int i = 0; i < Tabs().Count(); ++i) {
        EXPECT_EQ(Tabs().Tab(i).current, i == 1) << i;
        EXPECT_EQ(Tabs().Tab(i).view->isVisible(), i == 1) << i;
    }
    EXPECT_FALSE(Tabs().SelectTab(10));
    EXPECT_EQ(Tabs().CurrentIndex(), 1);

    // The System tab is never closed.
    Tabs().SelectTab(0);
    frame->OnCommand(40025);
    EXPECT_EQ(Tabs().GetTabName(0), u"System");
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
}

TEST_F(FrameTest, HiddenTabsTurnUnreadUntilSelected) {
    Tabs().AddTab(u"#a");
    Tabs().SelectTab(0);
    EXPECT_TRUE(Tabs().AppendToTab(u"#A", u"hello"));
    EXPECT_TRUE(Tabs().Tab(1).unread);
    Tabs().SelectTab(1);
    EXPECT_FALSE(Tabs().Tab(1).unread);
    Tabs().AppendToTab(u"#a", u"again");
    EXPECT_FALSE(Tabs().Tab(1).unread);
    EXPECT_FALSE(Tabs().AppendToTab(u"#nowhere", u"dropped"));
}

TEST_F(FrameTest, ABurstIntoAHiddenTabMarksItAtOnceAndPaintsNothing) {
    Tabs().AddTab(u"#flood");
    Tabs().SelectTab(0);
    const CChatView& hidden = *Tabs().Tab(1).view;
    const CChatView& shown = *Tabs().Tab(0).view;
    test::SettlePaints(shown);
    const int hiddenPaints = hidden.PaintCount();
    const int shownPaints = shown.PaintCount();
    for (int i = 0; i < 1000; ++i) {
        Tabs().AppendToTab(u"#flood", u"line " + WideFromAscii(std::to_string(i)));
    }
    EXPECT_TRUE(Tabs().Tab(1).unread);  // before any paint
    EXPECT_FALSE(Tabs().Tab(0).unread);
    test::SettlePaints(shown);
    EXPECT_EQ(hidden.PaintCount(), hiddenPaints);
    EXPECT_EQ(shown.PaintCount(), shownPaints);  // only the tab's name changed
    EXPECT_EQ(Last(hidden), u"line 999");
    Tabs().SelectTab(1);
    ASSERT_TRUE(test::PumpUntil([&] { return hidden.PaintCount() > hiddenPaints; }));
    EXPECT_FALSE(Tabs().Tab(1).unread);
}

TEST_F(FrameTest, MenusFollowTabsAndConnectionState) {
    Tabs().AddTab(u"#a");
    Tabs().AddTab(u"bob");
    Tabs().SelectTabByName(u"bob");
    EXPECT_EQ(Item(40018)->text(), "#a");
    EXPECT_TRUE(Item(40018)->isEnabled());
    EXPECT_EQ(Item(40013)->text(), "<empty>");
    EXPECT_FALSE(Item(40013)->isEnabled());
    EXPECT_TRUE(Item(40025)->isEnabled());
    EXPECT_FALSE(Item(40031)->isEnabled());  // users list needs a connection
    EXPECT_TRUE(Item(40020)->isEnabled());
    EXPECT_FALSE(Item(40021)->isEnabled());
    frame->State().serverConnected = true;
    Tabs().UpdateMenus();
    EXPECT_TRUE(Item(40031)->isEnabled());
    EXPECT_FALSE(Item(40020)->isEnabled());
    EXPECT_TRUE(Item(40021)->isEnabled());
    frame->State().serverConnected = false;
    frame->State().connectPending = true;
    Tabs().UpdateMenus();
    EXPECT_FALSE(Item(40020)->isEnabled());
    EXPECT_TRUE(Item(40021)->isEnabled());
    frame->State().connectPending = false;

    frame->OnCommand(40011);
    EXPECT_FALSE(Item(40025)->isEnabled());  // on the System tab
    frame->OnCommand(40018);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#a");
    frame->OnCommand(40013);  // Tab4 with three tabs: nothing
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#a");

    const bool autoScroll = IsAutoScroll();
    EXPECT_EQ(Item(40064)->isChecked(), autoScroll);
    frame->OnCommand(40064);
    EXPECT_EQ(Item(40064)->isChecked(), !autoScroll);
    frame->OnCommand(40064);
    EXPECT_EQ(Item(40064)->isChecked(), autoScroll);
    EXPECT_EQ(IsAutoScroll(), autoScroll);
}

TEST_F(FrameTest, AddToMacrosFollowsTheInputLineWhenAPopupOpens) {
    QMenu* commands = frame->MenuBar()->KeyMenu(0);
    ASSERT_NE(commands, nullptr);
    frame->InputLine()->clear();
    commands->popup(QPoint(0, 0));
    EXPECT_FALSE(Item(40093)->isEnabled());
    commands->hide();
    frame->InputLine()->setText("x");
    commands->popup(QPoint(0, 0));
    EXPECT_TRUE(Item(40093)->isEnabled());
    commands->hide();
}

TEST_F(FrameTest, ClearAndTopicCommands) {
    Tabs().AddTab(u"#a");
    Tabs().SelectTabByName(u"#a");
    Tabs().AppendToTab(u"#a", u"one");
    frame->OnCommand(40059);
    EXPECT_EQ(Tabs().Tab(1).view->Lines().Count(), 1u);
    EXPECT_EQ(Last(*Tabs().Tab(1).view),
              u"<font color=\"red\">Current tab has been cleared.</font>");
    frame->OnCommand(40161);
    EXPECT_EQ(Last(*Tabs().Tab(1).view),
              u"<font color=\"green\">* Requesting channel topic</font>");
    Tabs().SelectTab(0);
    frame->OnCommand(40161);  // not a channel: nothing
    EXPECT_EQ(Tabs().Tab(0).view->Lines().Count(), 1u);
}

TEST_F(FrameTest, ClosingAChannelTabWhileConnectedSendsPartFirst) {
    test::CLoopbackPeer peer;
    ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
    ASSERT_TRUE(peer.Accept());
    frame->State().serverConnected = true;
    Tabs().AddTab(u"#a");
    Tabs().SelectTabByName(u"#a");
    frame->OnCommand(40025);
    EXPECT_TRUE(peer.WaitFor("PART #a\r\n"));
    EXPECT_EQ(Tabs().FindTab(u"#a"), 1);  // stays until the server confirms
    Tabs().SetTabKicked(u"#a", true);
    frame->OnCommand(40025);
    EXPECT_EQ(Tabs().FindTab(u"#a"), -1);  // kicked: gone without a PART
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    EXPECT_EQ(peer.Received().find("PART #a\r\nPART"), std::string::npos);
    frame->Session().Disconnect();
    frame->State().serverConnected = false;
}

TEST_F(FrameTest, CellsShiftSoTheCurrentTabStaysOnTheBar) {
    for (int i = 1; i < MAX_TABS; ++i) {
        Tabs().AddTab(u"#averylongchannelname" + WideFromAscii(std::to_string(i)));
    }
    Tabs().SelectTab(0);
    EXPECT_EQ(Tabs().FirstCellX(), 2);
    Tabs().SelectTab(MAX_TABS - 1);
    int end = 2;
    for (int i = 0; i < MAX_TABS; ++i) {
        end += Tabs().Tab(i).labelWidth + 1;
    }
    ASSERT_GT(end, frame->ClientWidth());
    EXPECT_EQ(Tabs().FirstCellX(), frame->ClientWidth() - end);
    // Taps are tested against the shifted cells; a cell's last pixel + 1 is still its own.
    int x = Tabs().FirstCellX();
    for (int i = 0; i < MAX_TABS - 2; ++i) {
        x += Tabs().Tab(i).labelWidth + 1;
    }
    const int cell8 = x;
    Tap(cell8 + 1, 5);
    EXPECT_EQ(Tabs().CurrentIndex(), MAX_TABS - 2);
    EXPECT_EQ(Tabs().Tab(1).labelWidth, Tabs().MaxTabWidth());  // wider names are clipped
}

TEST_F(FrameTest, TapBoundaryBelongsToTheEarlierTab) {
    Tabs().AddTab(u"#a");
    Tabs().AddTab(u"#b");
    Tabs().SelectTab(0);
    const int first = Tabs().FirstCellX();
    const int boundary = first + Tabs().Tab(0).labelWidth + 1;
    Tabs().SelectTab(2);
    Tap(boundary, 3);
    EXPECT_EQ(Tabs().CurrentIndex(), 0);
    Tap(boundary + 1, 3);
    EXPECT_EQ(Tabs().CurrentIndex(), 1);
    Tap(frame->ClientWidth() - 1, 3);  // beyond the last tab
    EXPECT_EQ(Tabs().CurrentIndex(), 1);
}

TEST_F(FrameTest, LayoutLeavesRoomForSoftKeysOrTheInputPanel) {
    const int tabTop = Tabs().TabHeight() + 1;
    const int bar = frame->MenuBar()->BarHeight();
    const int lineHeight = frame->InputLineHeight();
    InputPanelState hidden;
    frame->OnSize(hidden);
    const int h = frame->height() - bar;
    EXPECT_EQ(Tabs().Tab(0).view->geometry(), QRect(0, tabTop, frame->width(), h - tabTop - bar));
    EXPECT_EQ(frame->InputLine()->geometry(),
              QRect(0, h - lineHeight + 1, frame->width(), lineHeight));

    InputPanelState docked;
    docked.flags = SIPF_ON | SIPF_DOCKED;
    docked.panel = QRect(0, 400, 480, 240);
    frame->OnSize(docked);
    EXPECT_EQ(Tabs().Tab(0).view->geometry().height(), frame->height() - tabTop - 240);
    EXPECT_EQ(frame->MenuBarHeight(), 240);

    InputPanelState empty;
    empty.flags = SIPF_ON | SIPF_DOCKED;  // a panel that reports no height
    frame->OnSize(empty);
    EXPECT_EQ(frame->MenuBarHeight(), 24);
}

TEST_F(FrameTest, ViewTapsInsertTheWordIntoTheInputLine) {
    frame->InputLine()->setText("say ");
    frame->InputLine()->end(false);
    const char16_t word[] = u"alice ";
    frame->Target()->Send(WM_INSERTTEXT, 0, const_cast<char16_t*>(word));
    EXPECT_EQ(frame->InputLine()->text(), "say alice ");
    frame->InputLine()->undo();
    EXPECT_EQ(frame->InputLine()->text(), "say ");
}

TEST(FrameLifetime, QuitEndsTheWorkerWithoutWaitingForIt) {
    CPreferences prefs;
    std::weak_ptr<CNetworkHost> network;
    {
        CMainFrame frame(prefs);
        ASSERT_TRUE(frame.OnCreate());
        network = frame.Network();
        frame.OnCommand(40002);
        EXPECT_TRUE(frame.State().quitRequested);
    }
    for (int i = 0; i < 200 && !network.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(network.expired());  // the worker ended and let go of the state
}

TEST(SingleInstance, ASecondStartAsksTheFirstToComeForward) {
    const QString name = QStringLiteral("quill-test-%1").arg(QCoreApplication::applicationPid());
    CSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.OnActivationRequest([&] { ++requests; });
    bool secondWasFirst = true;
    std::thread second([&] {
        CSingleInstance later(name);
        secondWasFirst = later.Claim();
    });
    for (int i = 0; i < 300 && requests == 0; ++i) {
        QTest::qWait(10);
    }
    second.join();
    EXPECT_FALSE(secondWasFirst);
    EXPECT_EQ(requests, 1);
}

}  // namespace
