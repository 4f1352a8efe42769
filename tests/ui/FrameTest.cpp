/*
 * Drives a real main frame through its tab bar, menus, input line and layout, and ends with the
 * frame's teardown and the claim that keeps a second instance from starting. Most tests share a
 * fixture whose frame is already shown: they send command numbers to OnCommand or call the tab bar
 * directly, then read back tab lines, menu items and geometry. Tests that need another start, such
 * as a phone desktop or a second run, build their own frame on their own preferences. Results that
 * come from the event loop or another thread are pumped or polled for.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../irc/IrcTestSupport.h"
#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/NetworkWorker.h"
#include "platform/LocalSocket.h"
#include "platform/Net.h"
#include "platform/qt/InputPanel.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "support/EventuallyTrue.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"
#include "ui/TabBar.h"
#include "view/AutoScroll.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatView.h"

using namespace quill;
using quill::test::TabLines;

namespace {

// Visits the lines in order and overwrites the result each time, so the newest one remains. A view
// without lines gives an empty string.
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
        // The event queue takes ownership of the event, so it is not deleted here.
        QCoreApplication::postEvent(
            &Tabs(), new QMouseEvent(QEvent::MouseButtonRelease, local, Tabs().mapToGlobal(local),
                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        // The press skips the event queue and goes straight to the handler. Posting the release
        // afterwards would be too late for a handler that waits for it.
        Tabs().OnTabBarTap(x, y);
    }
    QAction* Item(uint32_t id) { return frame->MenuBar()->FindItem(id); }
};

TEST_F(FrameTest, StartsWithTheSystemTabAndItsWelcome) {
    EXPECT_EQ(frame->windowTitle(), "Quill");
    ASSERT_EQ(Tabs().Count(), 1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    EXPECT_EQ(Last(*Tabs().Tab(0).view), u"<font color=\"green\">Welcome to Quill!</font>");
    // Focus can be demanded only of an active window, and the window system may decline to
    // activate this one.
    EXPECT_TRUE(frame->InputLine()->hasFocus() || !frame->isActiveWindow());
    EXPECT_EQ(frame->MenuBar()->KeyCount(), 2);
}

TEST_F(FrameTest, SettingsAndLogProblemsAreShownInRedInTheSystemTab) {
    // mkdtemp overwrites the six X's in place, so this string holds the real folder name
    // afterwards.
    std::string root = "/tmp/quill-frame-XXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    const std::string file = root + "/registry";
    // The quote is never closed, which is the damage. The temporary stream is flushed and closed
    // at the end of this statement, before the store reads the file.
    std::ofstream(file) << "[Software\\Quill]\nNick = string \"cut";
    ::testing::internal::CaptureStderr();
    {
        // Built while stderr is captured, so what loading prints stays out of the test output. The
        // captured text is dropped.
        CStore damaged(file);
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(damaged.GetLoadStatus(), CStore::LoadStatus::Damaged);
        frame->ReportStoreProblems(damaged);
        EXPECT_EQ(Last(*Tabs().Tab(0).view),
                  FormatRedLine(Utf8ToWide("* The settings file " + file +
                                           " was damaged and has been moved aside to " +
                                           damaged.DamagedCopyPath())));
    }
    const size_t before = TabLines(Tabs(), SYSTEM_TAB).size();
    CStore fine(root + "/none");  // missing: nothing to say
    frame->ReportStoreProblems(fine);
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), before);

    // A log folder that cannot be made: one red line, not one per line.
    PreferenceValues values = prefs.GetValues();
    values.Logging = 1;
    prefs.SetValues(values);
    // The chat log is shared by the whole process, so its folder is kept here and put back before
    // the temporary one is deleted.
    const WideString folder = GlobalChatLog().Folder();
    const std::string plain = root + "/plain";
    std::ofstream(plain) << "x";
    // A folder cannot be made below a plain file, whoever runs the test, and the system reports
    // ENOTDIR, whose text is expected below.
    GlobalChatLog().SetFolder(Utf8ToWide(plain + "/logs"));  // below a file
    frame->LogLine(u"#chat", u"one");
    frame->LogLine(u"#chat", u"two");
    // Two lines failed to reach the log, but the tab grew by one: before + 1, not before + 2.
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), before + 1);
    EXPECT_EQ(Last(*Tabs().Tab(0).view),
              FormatRedLine(Utf8ToWide("* Logs cannot be written in " + plain +
                                       "/logs: " + std::strerror(ENOTDIR))));
    GlobalChatLog().SetFolder(folder);
    std::filesystem::remove_all(root);
}

TEST_F(FrameTest, TabsKeepTheirInvariants) {
    EXPECT_TRUE(Tabs().AddTab(u"#chat"));
    EXPECT_FALSE(Tabs().AddTab(u"#Chat"));  // names ignore letter case
    EXPECT_EQ(Tabs().FindTab(u"#CHAT"), 1);
    // System and #chat hold places 0 and 1, so the loop starts at 2 and each name carries its own
    // index: #t2 sits at 2, #t3 at 3.
    for (int i = 2; i < MAX_TABS; ++i) {
        EXPECT_TRUE(Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i))));
    }
    EXPECT_FALSE(Tabs().AddTab(u"#eleventh"));
    EXPECT_EQ(Tabs().Count(), MAX_TABS);

    // Removal shifts the later tabs left, each with its own view.
    CChatView* third = Tabs().Tab(3).view.get();
    CChatView* fourth = Tabs().Tab(4).view.get();
    // With #t2 gone, #t3 moves from 3 to 2 and #t4 from 4 to 3. Comparing the pointers shows that
    // the views moved along and were not rebuilt.
    EXPECT_TRUE(Tabs().RemoveTab(u"#T2"));
    EXPECT_EQ(Tabs().Tab(2).view.get(), third);
    EXPECT_EQ(Tabs().Tab(3).view.get(), fourth);
    EXPECT_TRUE(Tabs().AddTab(u"#new"));
    EXPECT_EQ(Tabs().Tab(2).view.get(), third);
    // The last place was emptied by the shift, so the new tab must have been given a view there.
    EXPECT_NE(Tabs().Tab(9).view.get(), nullptr);

    // Exactly the selected tab is current and visible.
    EXPECT_TRUE(Tabs().SelectTabByName(u"#CHAT"));
    for (int i = 0; i < Tabs().Count(); ++i) {
        EXPECT_EQ(Tabs().Tab(i).current, i == 1) << i;
        EXPECT_EQ(Tabs().Tab(i).view->isVisible(), i == 1) << i;
    }
    // An index past the end is refused and leaves the selection as it was.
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
    // The tab is found although the case differs, and the return value tells whether there was
    // such a tab.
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
    // Paints still due from opening the window are let through first, so the counts below change
    // only through the burst.
    test::SettlePaints(shown);
    const int hiddenPaints = hidden.PaintCount();
    const int shownPaints = shown.PaintCount();
    for (int i = 0; i < 1000; ++i) {
        Tabs().AppendToTab(u"#flood", u"line " + WideFromAscii(std::to_string(i)));
    }
    // No events have run since the loop, so appending itself must set the mark.
    EXPECT_TRUE(Tabs().Tab(1).unread);  // before any paint
    EXPECT_FALSE(Tabs().Tab(0).unread);
    test::SettlePaints(shown);
    EXPECT_EQ(hidden.PaintCount(), hiddenPaints);
    EXPECT_EQ(shown.PaintCount(), shownPaints);  // only the tab's name changed
    EXPECT_EQ(Last(hidden), u"line 999");
    Tabs().SelectTab(1);
    // Selecting only leads to a paint once events run, hence the pumping. How many paints follow
    // is left open.
    ASSERT_TRUE(test::PumpUntil([&] { return hidden.PaintCount() > hiddenPaints; }));
    EXPECT_FALSE(Tabs().Tab(1).unread);
}

TEST_F(FrameTest, MenusFollowTabsAndConnectionState) {
    Tabs().AddTab(u"#a");
    Tabs().AddTab(u"bob");
    Tabs().SelectTabByName(u"bob");
    EXPECT_EQ(Item(40018)->text(), "#a");
    EXPECT_TRUE(Item(40018)->isEnabled());
    // This item stands for the fourth place. System, #a and bob fill three, so it is empty and
    // disabled.
    EXPECT_EQ(Item(40013)->text(), "<empty>");
    EXPECT_FALSE(Item(40013)->isEnabled());
    EXPECT_TRUE(Item(40025)->isEnabled());
    EXPECT_FALSE(Item(40031)->isEnabled());  // users list needs a connection
    EXPECT_TRUE(Item(40020)->isEnabled());
    EXPECT_FALSE(Item(40021)->isEnabled());
    // The state is written directly here, so the menus catch up only when UpdateMenus is called.
    frame->State().serverConnected = true;
    Tabs().UpdateMenus();
    EXPECT_TRUE(Item(40031)->isEnabled());
    EXPECT_FALSE(Item(40020)->isEnabled());
    EXPECT_TRUE(Item(40021)->isEnabled());
    frame->State().serverConnected = false;
    // A pending connection sets this pair of items just as an established one does.
    frame->State().connectPending = true;
    Tabs().UpdateMenus();
    EXPECT_FALSE(Item(40020)->isEnabled());
    EXPECT_TRUE(Item(40021)->isEnabled());
    frame->State().connectPending = false;

    // A tab's "&" is shown as it stands, not taken as a shortcut letter.
    Tabs().AddTab(u"R&D");
    Tabs().UpdateMenus();
    EXPECT_EQ(Item(40013)->text(), "R&&D");
    // Empties the fourth place again, which the command for it below relies on.
    Tabs().RemoveTab(u"R&D");
    Tabs().UpdateMenus();

    frame->OnCommand(40011);
    EXPECT_FALSE(Item(40025)->isEnabled());  // on the System tab
    frame->OnCommand(40018);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#a");
    frame->OnCommand(40013);  // Tab4 with three tabs: nothing
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#a");

    // Auto-scroll is not part of the frame's state, so it is switched twice to leave it as it was
    // found.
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
    // popup() returns at once, unlike exec(). No menu update is called between changing the text
    // and checking the item, so opening the menu must do it.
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
    // The notice is written after the clearing, so one line remains, not none.
    EXPECT_EQ(Tabs().Tab(1).view->Lines().Count(), 1u);
    EXPECT_EQ(Last(*Tabs().Tab(1).view),
              u"<font color=\"red\">Current tab has been cleared.</font>");
    frame->OnCommand(40161);
    EXPECT_EQ(Last(*Tabs().Tab(1).view),
              u"<font color=\"green\">* Requesting channel topic</font>");
    Tabs().SelectTab(0);
    frame->OnCommand(40161);  // not a channel: nothing
    // Still just the welcome line: the command added nothing to the System tab.
    EXPECT_EQ(Tabs().Tab(0).view->Lines().Count(), 1u);
}

TEST_F(FrameTest, ClosingAChannelTabWhileConnectedSendsPartFirst) {
    test::CLoopbackPeer peer;
    ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
    ASSERT_TRUE(peer.Accept());
    // Set by hand, since the peer only accepts the connection and never answers as a server would.
    frame->State().serverConnected = true;
    Tabs().AddTab(u"#a");
    Tabs().SelectTabByName(u"#a");
    frame->OnCommand(40025);
    EXPECT_TRUE(peer.WaitFor("PART #a\r\n"));
    EXPECT_EQ(Tabs().FindTab(u"#a"), 1);  // stays until the server confirms
    // A kicked user has already left the channel, so the tab can go without asking the server.
    Tabs().SetTabKicked(u"#a", true);
    frame->OnCommand(40025);
    EXPECT_EQ(Tabs().FindTab(u"#a"), -1);  // kicked: gone without a PART
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    // A second PART would follow directly after the first in the received bytes, which is the
    // sequence looked for.
    EXPECT_EQ(peer.Received().find("PART #a\r\nPART"), std::string::npos);
    frame->Session().Disconnect();
    frame->State().serverConnected = false;
}

TEST_F(FrameTest, CellsShiftSoTheCurrentTabStaysOnTheBar) {
    for (int i = 1; i < MAX_TABS; ++i) {
        Tabs().AddTab(u"#averylongchannelname" + WideFromAscii(std::to_string(i)));
    }
    Tabs().SelectTab(0);
    // With no shift the first cell starts at x = 2.
    EXPECT_EQ(Tabs().FirstCellX(), 2);
    Tabs().SelectTab(MAX_TABS - 1);
    // The right end of all cells when unshifted: the margin of 2, then each label width plus one
    // pixel between cells.
    int end = 2;
    for (int i = 0; i < MAX_TABS; ++i) {
        end += Tabs().Tab(i).labelWidth + 1;
    }
    // The shift is only tested if the cells really overflow the bar.
    ASSERT_GT(end, frame->ClientWidth());
    // With a client width of 360 and an end of 700, the first cell starts at -340. The cells take
    // 698 pixels, so the last one ends at 358, just inside the bar.
    EXPECT_EQ(Tabs().FirstCellX(), frame->ClientWidth() - end);
    // Taps are tested against the shifted cells; a cell's last pixel + 1 is still its own.
    int x = Tabs().FirstCellX();
    // Stops two short, so x ends at the start of the second to last cell.
    for (int i = 0; i < MAX_TABS - 2; ++i) {
        x += Tabs().Tab(i).labelWidth + 1;
    }
    const int cell8 = x;
    // One pixel further in, because the start itself still counts as the previous cell.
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
    // Selects the third tab so that the tap has something to change. The boundary stays valid
    // because three short names need no shift.
    Tabs().SelectTab(2);
    Tap(boundary, 3);
    EXPECT_EQ(Tabs().CurrentIndex(), 0);
    Tap(boundary + 1, 3);
    EXPECT_EQ(Tabs().CurrentIndex(), 1);
    // A tap that hits no cell keeps the current tab.
    Tap(frame->ClientWidth() - 1, 3);  // beyond the last tab
    EXPECT_EQ(Tabs().CurrentIndex(), 1);
}

TEST_F(FrameTest, OnAPhoneKeysInputLineAndMenusAreSevenMillimetresHigh) {
    // Must be set before the frame is created, and is taken back only after OnCreate, so the
    // heights have to be settled by then.
    qputenv("XDG_CURRENT_DESKTOP", "Phosh:GNOME");
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Rounded up so that the target is never below 7 mm: at 96 dots per inch, 7 / 25.4 * 96 is
    // 26.46, which gives 27.
    const int least = static_cast<int>(std::ceil(7.0 / 25.4 * screen->physicalDotsPerInchY()));
    ASSERT_EQ(TouchTargetHeight(screen), least);
    CPreferences phonePrefs;
    auto phone = std::make_unique<CMainFrame>(phonePrefs);
    ASSERT_TRUE(phone->OnCreate());
    qunsetenv("XDG_CURRENT_DESKTOP");
    phone->ShowWindow();
    QApplication::processEvents();
    EXPECT_GE(phone->MenuBar()->height(), least);
    EXPECT_GE(phone->MenuBar()->KeyButton(0)->height(), least);
    EXPECT_GE(phone->InputLine()->height(), least);
    EXPECT_GE(phone->Tabs().height(), least);
    QMenu* menu = phone->MenuBar()->KeyMenu(1);
    // The entries have a geometry to measure only once the menu has been laid out. Separators are
    // not touched, so they may be lower.
    menu->popup(QPoint(0, 0));
    QApplication::processEvents();
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            EXPECT_GE(menu->actionGeometry(action).height(), least) << action->text().toStdString();
        }
    }
    menu->close();
    // A desktop keeps the style's own heights.
    EXPECT_EQ(TouchTargetHeight(screen), 0);
}

TEST_F(FrameTest, ARightClickOnATabMakesItCurrentBeforeItsMenu) {
    Tabs().AddTab(u"#a");
    Tabs().AddTab(u"bob");
    Tabs().SelectTab(0);
    const int x = Tabs().FirstCellX() + Tabs().Tab(0).labelWidth + 1 + Tabs().Tab(1).labelWidth +
                  1 + 3;  // inside the cell of "bob"
    ASSERT_EQ(Tabs().TabAt(x), 2);
    WideString currentAtMenu;
    QTimer poll;
    poll.setInterval(5);
    // The tap handler does not return while its menu is open, so the menu is worked from a timer
    // that fires inside that wait.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The menu is not up yet; the next tick, 5 ms later, looks again.
        if (menu == nullptr) {
            return;
        }
        currentAtMenu = Tabs().GetCurrentTabName();
        for (QAction* action : menu->actions()) {
            if (action->data().toUInt() == 40025) {  // Close Current Tab
                // Return triggers the active entry, so the wanted one is made active first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // Without the entry the menu is closed anyway, so that the handler returns and the checks
        // below fail instead of the test hanging.
        menu->close();
    });
    poll.start();
    Tabs().OnTabBarTap(x, 3, Qt::RightButton);
    poll.stop();
    EXPECT_EQ(currentAtMenu, u"bob");
    EXPECT_EQ(Tabs().FindTab(u"bob"), -1);  // the tab pointed at was closed
    EXPECT_EQ(Tabs().FindTab(u"#a"), 1);
}

TEST_F(FrameTest, LayoutLeavesRoomForSoftKeysOrTheInputPanel) {
    // The views start one pixel below the tab bar.
    const int tabTop = Tabs().TabHeight() + 1;
    const int lineHeight = frame->InputLineHeight();
    const int w = frame->width();
    InputPanelState hidden;
    frame->OnSize(hidden);
    // Stacked without gaps or overlaps: views, input line, soft keys at the bottom.
    const QRect keys = frame->MenuBar()->geometry();
    // QRect::bottom() is top + height - 1, hence the - 1.
    EXPECT_EQ(keys.bottom(), frame->height() - 1);
    const QRect line = frame->InputLine()->geometry();
    EXPECT_EQ(line, QRect(0, keys.top() - lineHeight, w, lineHeight));
    EXPECT_EQ(Tabs().Tab(0).view->geometry(), QRect(0, tabTop, w, line.top() - tabTop));

    // A docked panel over the lower part of the window: everything above it.
    InputPanelState docked;
    docked.flags = SIPF_ON | SIPF_DOCKED;
    // The panel is given in screen coordinates, so y = 400 in the frame is mapped first. That line
    // becomes the lower edge of the input line.
    docked.panel = QRect(frame->mapToGlobal(QPoint(0, 400)), QSize(w, 240));
    frame->OnSize(docked);
    EXPECT_EQ(frame->InputLine()->geometry(), QRect(0, 400 - lineHeight, w, lineHeight));
    EXPECT_EQ(Tabs().Tab(0).view->geometry(), QRect(0, tabTop, w, 400 - lineHeight - tabTop));
    EXPECT_EQ(frame->MenuBarHeight(), 240);
    // A tab opened while docked fits the others at once.
    ASSERT_TRUE(Tabs().AddTab(u"#new"));
    // No OnSize call comes between, so AddTab itself must place the new view.
    EXPECT_EQ(Tabs().Tab(1).view->geometry(), Tabs().Tab(0).view->geometry());

    // A panel that reports no rectangle changes nothing.
    InputPanelState empty;
    // On and docked, but the rectangle is left at its default. The layout goes back from the
    // docked one to that with the soft keys.
    empty.flags = SIPF_ON | SIPF_DOCKED;
    frame->OnSize(empty);
    EXPECT_EQ(frame->InputLine()->geometry(), line);
}

TEST_F(FrameTest, ADesktopWindowFitsTheScreenAndComesBackWhereItWas) {
    CPreferences otherPrefs;
    auto other = std::make_unique<CMainFrame>(otherPrefs);
    ASSERT_TRUE(other->OnCreate());
    other->ShowWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, so the decorated window has to fit, not
    // just its contents.
    EXPECT_TRUE(area.contains(other->frameGeometry())) << area.width() << "x" << area.height();
    EXPECT_FALSE(other->isMaximized());
    const QRect placed(area.topLeft() + QPoint(10, 20), QSize(300, 400));
    other->setGeometry(placed);
    other->OnCommand(40002);  // Quit remembers the place
    // The first frame is gone before the next is built. The place travels through otherPrefs,
    // which outlives them both.
    other.reset();
    other = std::make_unique<CMainFrame>(otherPrefs);
    ASSERT_TRUE(other->OnCreate());
    other->ShowWindow();
    EXPECT_EQ(other->geometry(), placed);
    other.reset();

    qputenv("XDG_CURRENT_DESKTOP", "Phosh:GNOME");
    other = std::make_unique<CMainFrame>(otherPrefs);
    ASSERT_TRUE(other->OnCreate());
    other->ShowWindow();
    // Kept until after ShowWindow, so that the frame is both created and shown as on a phone.
    qunsetenv("XDG_CURRENT_DESKTOP");
    // The place stored above is still in the preferences, yet a phone window is maximized.
    EXPECT_TRUE(other->isMaximized());
}

TEST_F(FrameTest, ViewTapsInsertTheWordIntoTheInputLine) {
    frame->InputLine()->setText("say ");
    // Puts the cursor at the end without selecting, so the word is added and replaces nothing.
    frame->InputLine()->end(false);
    const char16_t word[] = u"alice ";
    frame->Target()->Send(WM_INSERTTEXT, 0, const_cast<char16_t*>(word));
    EXPECT_EQ(frame->InputLine()->text(), "say alice ");
    // One undo takes back exactly the word, so it must have gone in as a single edit and not by
    // setting the whole text, which would clear the undo history.
    frame->InputLine()->undo();
    EXPECT_EQ(frame->InputLine()->text(), "say ");
}

TEST(FrameLifetime, QuitEndsTheWorkerWithoutWaitingForIt) {
    CPreferences prefs;
    // A weak pointer does not keep the state alive, so it expires once the frame and the worker
    // have both let go.
    std::weak_ptr<CNetworkHost> network;
    {
        CMainFrame frame(prefs);
        ASSERT_TRUE(frame.OnCreate());
        network = frame.Network();
        frame.OnCommand(40002);
        EXPECT_TRUE(frame.State().quitRequested);
    }
    // Waits at most 200 * 10 ms, about two seconds, after the frame has been destroyed.
    for (int i = 0; i < 200 && !network.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(network.expired());  // the worker ended and let go of the state
}

TEST(SingleInstance, ASecondStartAsksTheFirstToComeForward) {
    // The process id keeps test runs going on at the same time from claiming each other's name.
    const QString name = QStringLiteral("quill-test-%1").arg(QCoreApplication::applicationPid());
    CSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.OnActivationRequest([&] { ++requests; });
    // Starts with the wrong answer, so the check below passes only if the second claim really set
    // it.
    bool secondWasFirst = true;
    // The second start runs on its own thread, leaving this one free to run the event loop that
    // delivers the request.
    std::thread second([&] {
        CSingleInstance later(name);
        secondWasFirst = later.Claim();
    });
    for (int i = 0; i < 300 && requests == 0; ++i) {
        QTest::qWait(10);
    }
    // Joined before the result is read, since the thread writes that variable.
    second.join();
    EXPECT_FALSE(secondWasFirst);
    EXPECT_EQ(requests, 1);
}

TEST(SingleInstance, TakesOverTheSocketOfAProcessThatDiedAndKeepsItToTheUser) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("quill.sock").toStdString();
    // What a process that died leaves: the socket file, nobody listening.
    net::CloseSocket(net::ListenLocalSocket(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    {
        CSingleInstance first(QString::fromStdString(path));
        ASSERT_TRUE(first.Claim());
        int requests = 0;
        first.OnActivationRequest([&] { ++requests; });
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The mask drops the file type bits. 0600 lets only the owner read and write, so other
        // users cannot connect.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A client that says something else, or nothing, asks for nothing.
        const int other = net::ConnectLocalSocket(path, 1000);
        ASSERT_GE(other, 0);
        size_t sent = 0;
        net::WriteSome(other, "hello\n", 6, sent);
        net::CloseSocket(other);
        // Connects and hangs up without sending a word.
        net::CloseSocket(net::ConnectLocalSocket(path, 1000));
        CSingleInstance later(QString::fromStdString(path));
        EXPECT_FALSE(later.Claim());
        ASSERT_EVENTUALLY(requests == 1, 3000);
        // Leaves time for a late extra request from the two earlier clients to show up before the
        // count is checked again.
        QTest::qWait(50);
        EXPECT_EQ(requests, 1);
        // Nothing but the socket is left in the folder.
        const QDir::Filters all =
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
        // QDir lists sockets only with the System filter. Joining the names shows any stray file
        // in the failure message.
        EXPECT_EQ(QDir(dir.path()).entryList(all).join(' ').toStdString(), "quill.sock");
    }
    // stat fails because the instance removed its socket file when the block ended.
    EXPECT_NE(::stat(path.c_str(), &info), 0);  // the socket went with the instance
}

}  // namespace
