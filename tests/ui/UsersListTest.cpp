// The users list and its actions, and the traffic counter, on the real window
// connected through its own network worker to a peer on 127.0.0.1: the
// members come from the names reply the worker tracks, the actions are read
// on the peer's side of the wire.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/TrafficCounters.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "settings/VORegistry.h"
#include "support/DialogSupport.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/TrafficDlg.h"
#include "ui/dialogs/UsersDlg.h"

using namespace quill;
using namespace quill::test;

namespace {

// Drives the members dialog and the traffic dialog through the window's commands and menus, and
// compares what reaches the loopback peer with exact text. The fixture connects and joins a
// channel, and the dialog checks mostly run in a callback while the dialog is open. After the peer
// sends a line, Sync has to come before a check of the window, because the worker handles lines on
// its own time. Wire takes what has arrived since its last call, so each comparison covers just
// the action before it. The values below are the command ids given to OnCommand and to the menus.
enum : uint32_t {
    INFO = 40144,
    WHOIS = 40145,
    QUERY = 40146,
    OP = 40149,
    DEOP = 40150,
    VOICE = 40151,
    DEVOICE = 40152,
    KICK = 40153,
    BAN = 40154,
    KICKBAN = 40155,
    VERSION = 40156,
    CLOSE = 40143,
};

// Holds the peer's end of the connection, the beep count and the wire reader for one test. The
// member functions build on each other: ConnectAndJoin uses Sync, Sync uses PeerGets, and Wire
// removes the PONGs that Sync causes.
class UsersListTest : public test::CShownFrameTest {
protected:
    // The preferences are copied after the slot helper has worked on them, so writing the copy
    // back keeps what the helper set.
    void SetUp() override {
        CShownFrameTest::SetUp();
        logs = test::UseLoggedLoopbackSlot(prefs, peer.Port());
        PreferenceValues values = prefs.GetValues();
        values.servers[values.aserv].CodePage = 65001;
        prefs.SetValues(values);
        // The observer captures this fixture, so it must be removed before the fixture is
        // destroyed; TearDown does that.
        SetMessageBeepObserver([this] { ++beeps; });
    }
    void TearDown() override {
        // Removed before the disconnect, so a beep during the shutdown is not counted, and no
        // later beep can reach a destroyed fixture. The disconnect needs the frame and therefore
        // comes before the base class's TearDown.
        SetMessageBeepObserver({});
        frame->OnCommand(40021);  // Disconnect
        CShownFrameTest::TearDown();
    }

    // Connects the window as the user does and joins #c with the members
    // bob, @Alice, +carl and Dave; the worker has tracked them on return.
    void ConnectAndJoin() {
        // A failed ASSERT leaves this helper but not the test that called it, so the test's later
        // checks may then fail as well.
        ASSERT_TRUE(test::ConnectWindowToPeer(*frame, peer, WAIT_MS));
        peer.Send(
            ":srv 001 me :Welcome\r\n:me!u@h JOIN :#c\r\n"
            ":srv 353 me = #c :bob @Alice +carl Dave\r\n:srv 366 me #c :End of /NAMES list.\r\n");
        // The current tab shows that the JOIN was handled, but says nothing about the names reply
        // sent after it; the Sync that follows waits for that.
        ASSERT_TRUE(PumpUntil([&] { return Tabs().GetCurrentTabName() == u"#c"; }, WAIT_MS));
        Sync();
        // Reads and drops the text sent so far, so that the first Wire() in a test starts with the
        // test's own actions.
        Wire();  // the login lines
    }
    // The worker answers a PING after it has handled every line before it.
    void Sync() {
        // Each call uses a new token, so the answer to an earlier PING cannot end this wait. The
        // line end in the searched text keeps "sync1" from matching "sync10".
        const std::string token = "sync" + std::to_string(++syncs_);
        peer.Send("PING :" + token + "\r\n");
        ASSERT_TRUE(PeerGets("PONG " + token + "\r\n")) << DumpTab(Tabs(), SYSTEM_TAB);
        // The PONG proves that the worker is done, but events it queued for the window still have
        // to be delivered before widgets are read.
        QApplication::processEvents();
    }
    bool PeerGets(const std::string& what) { return test::PeerReceives(peer, what, WAIT_MS); }
    // What the server received since the last call, without the worker's PONGs.
    std::string Wire() {
        std::string out = wire_.Read(frame->Session(), peer);
        // Cuts from the start of each PONG through its line end. With "PONG sync3\r\nKICK #c
        // bob\r\n", p is 0 and the line end is at 10, so 10 + 2 - 0 = 12 characters go and the
        // KICK stays. Answers to tokens that don't begin with "sync" are kept.
        for (size_t p = out.find("PONG sync"); p != std::string::npos; p = out.find("PONG sync")) {
            out.erase(p, out.find("\r\n", p) + 2 - p);
        }
        return out;
    }

    // The result tells whether the dialog appeared at all, so tests check it: without that, a
    // callback that never ran would pass unnoticed.
    bool WithUsersList(const std::function<void(CUsersDlg&)>& inside) {
        return WhileShown<CUsersDlg>([this] { frame->OnCommand(40031); }, inside);
    }
    // Matches the whole text shown, mark included: "Dave" does not find "@Dave". The result is -1
    // for no match, which HoldAndChoose takes as a press below the last row, so check it first
    // where the member might be missing.
    static int RowOf(CUsersDlg& dialog, const QString& text) {
        const QList<QTableWidgetItem*> found = dialog.List()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.front()->row();
    }
    // Holds the row as a finger does (or right-clicks it; row -1: below the
    // last row) and chooses the menu item `id`; the menu's offset from the
    // press goes to offset.
    static void HoldAndChoose(CUsersDlg& dialog, int row, uint32_t id, Qt::MouseButton button,
                              QPoint* offset = nullptr) {
        QTableWidget* list = dialog.List();
        QWidget* viewport = list->viewport();
        // The -1 case presses 4 pixels above the viewport's bottom edge, which is empty space only
        // while the rows don't fill the list.
        const QPoint at = row >= 0 ? list->visualItemRect(list->item(row, 0)).center()
                                   : QPoint(viewport->width() / 2, viewport->height() - 4);
        // Where the press lands on the screen now: the window manager may
        // still move the dialog while it is held.
        const QPoint pressed = viewport->mapToGlobal(at);
        QPoint shownAt;
        // The test:: qualifier is needed: it picks the support helper, which takes a point, rather
        // than this function, which takes a row.
        test::HoldAndChoose(list, at, id, button, &shownAt);
        if (offset != nullptr) {
            *offset = shownAt - pressed;
        }
    }

    CTabBar& Tabs() { return frame->Tabs(); }

    test::CLoopbackPeer peer;
    std::string logs;
    // Runs on through the whole test, so tests that expect beeps compare the difference around one
    // action.
    int beeps = 0;

private:
    // Numbers the Sync tokens within one test.
    int syncs_ = 0;
    test::CWireReader wire_;
};

// ---- the list ----

TEST(UsersListOrder, PlainCodeUnitOrderStableWithDuplicates) {
    struct Case {
        std::vector<WideString> in;
        std::vector<WideString> out;
    };
    // Marks are compared like any other character: '+' (0x2B) comes before '@' (0x40), which comes
    // before the capitals (from 0x41) and the small letters (from 0x61). So "+carl" leads although
    // the nick alone would sort last.
    const Case cases[] = {
        {{u"bob", u"@Alice", u"+carl", u"Dave"}, {u"+carl", u"@Alice", u"Dave", u"bob"}},
        {{u"b", u"a", u"b", u"@b", u"a"}, {u"@b", u"a", u"a", u"b", u"b"}},
        // No case folding, no locale: "Z" < "a" < "z" < "é".
        {{u"\u00e9", u"z", u"a", u"Z"}, {u"Z", u"a", u"z", u"\u00e9"}},
        // Code units, not code points: a surrogate pair sorts before U+FF5E.
        {{u"\uff5e", u"\U0001F600"}, {u"\U0001F600", u"\uff5e"}},
        {{}, {}},
    };
    // Taken by value because SortMemberNames sorts in place and the table is const.
    for (Case c : cases) {
        SortMemberNames(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST_F(UsersListTest, ListsTheChannelsMembersSortedWithTheirMarks) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        EXPECT_TRUE(dialog.isMaximized());
        // ASSERT inside the callback returns from the callback alone; the checks after
        // WithUsersList still run.
        ASSERT_NE(dialog.DoneButton(), nullptr);
        QTableWidget* list = dialog.List();
        EXPECT_EQ(list->columnCount(), 1);
        EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Available Users");
        EXPECT_TRUE(list->showGrid());
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        QStringList rows;
        for (int r = 0; r < list->rowCount(); ++r) {
            rows << list->item(r, 0)->text();
        }
        EXPECT_EQ(rows, (QStringList{"+carl", "@Alice", "Dave", "bob"}));
        EXPECT_TRUE(dialog.ChosenNick().empty());  // nothing selected yet
        EXPECT_EQ(dialog.focusWidget(), static_cast<QWidget*>(list));
    });
    EXPECT_TRUE(shown);
    // Once the dialog has closed, the keyboard focus has to be back on the input line.
    EXPECT_EQ(frame->focusWidget(), static_cast<QWidget*>(frame->InputLine()));
}

TEST_F(UsersListTest, FollowsWhatTheServerConfirmsWhileShown) {
    ConnectAndJoin();
    const auto rows = [](CUsersDlg& dialog) {
        QStringList out;
        for (int r = 0; r < dialog.List()->rowCount(); ++r) {
            out << dialog.List()->item(r, 0)->text();
        }
        return out;
    };
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        // Selected before the steps, so that they also show whether the selection stays with the
        // nick while its row moves.
        dialog.List()->selectRow(RowOf(dialog, "Dave"));
        struct Step {
            const char* line;
            QStringList rows;
        };
        // The steps build on each other, so their order matters: each starts from the rows the
        // step before it left. In the third, "+o-o Dave Alice" pairs modes and nicks in order, so
        // Dave gains the mark and Alice loses hers. In the last, a names reply after a finished
        // one replaces the whole list.
        const Step steps[] = {
            {":eve!u@h JOIN #c", {"+carl", "@Alice", "Dave", "bob", "eve"}},
            {":bob!u@h PART #c :bye", {"+carl", "@Alice", "Dave", "eve"}},
            {":Alice!u@h MODE #c +o-o Dave Alice", {"+carl", "@Dave", "Alice", "eve"}},
            {":Alice!u@h MODE #c +v eve", {"+carl", "+eve", "@Dave", "Alice"}},
            {":carl!u@h NICK :karl", {"+eve", "+karl", "@Dave", "Alice"}},
            {":Dave!u@h KICK #c Alice :out", {"+eve", "+karl", "@Dave"}},
            {":eve!u@h QUIT :gone", {"+karl", "@Dave"}},
            {":srv 353 me = #c :me zed\r\n:srv 366 me #c :End", {"me", "zed"}},  // anew
        };
        for (const Step& step : steps) {
            peer.Send(std::string(step.line) + "\r\n");
            Sync();
            EXPECT_EQ(rows(dialog), step.rows) << step.line;
            // Applies from the MODE step that makes him "@Dave" until the last step removes him.
            // In between his row changes from 1 to 2 and back to 1, so a selection kept by row
            // number would name another member.
            if (RowOf(dialog, "@Dave") >= 0) {
                EXPECT_EQ(dialog.ChosenNick(), u"Dave") << step.line;  // the selection follows
            }
        }
        EXPECT_TRUE(dialog.ChosenNick().empty());  // Dave is no longer listed
    });
    EXPECT_TRUE(shown);
}

// A row can only be older than the channel for an instant, or when the list
// was made before: an action then finds the member gone and sends nothing.
TEST_F(UsersListTest, AnActionOnAMemberNoLongerThereBeepsAndSendsNothing) {
    ConnectAndJoin();
    Tabs().SelectTabByName(u"#c");
    // Two ways for an entry to go out of date: bob lives on under another nick, Dave has left. The
    // third entry below, "@nobody", was not in the channel at all.
    peer.Send(":bob!u@h NICK :robert\r\n:Dave!u@h PART #c\r\n");
    Sync();
    for (const char16_t* entry : {u"bob", u"Dave", u"@nobody"}) {
        // Built directly with a hand-made list, which gives the dialog an entry that the tracked
        // members no longer contain.
        CUsersDlg dialog(*frame, {entry});  // as the list was before
        dialog.List()->selectRow(0);
        for (uint32_t id : {KICK, OP, INFO, QUERY}) {
            const int before = beeps;
            dialog.OnCommand(id);
            EXPECT_EQ(Wire(), "") << Q(entry).toStdString() << " " << id;
            // One beep for each refused command, for the two that change the channel as well as
            // for the information request and the query.
            EXPECT_EQ(beeps - before, 1);
        }
    }
    // The system tab and #c: the refused queries opened no tab.
    EXPECT_EQ(Tabs().Count(), 2);
    // The member under the new name is acted on.
    CUsersDlg dialog(*frame, {u"robert"});
    dialog.List()->selectRow(0);
    dialog.OnCommand(KICK);
    EXPECT_EQ(Wire(), "KICK #c robert\r\n");
}

// A nick longer than a row shows is acted on whole, never as the part shown
// (which may be another member's whole nick).
TEST_F(UsersListTest, ALongNickIsActedOnWhole) {
    ConnectAndJoin();
    const std::string longNick(400, 'n');
    // Exactly as long as the longest text a row shows, so this nick appears whole while the longer
    // one is cut to the same text.
    const std::string shortNick(USERS_ITEM_LIMIT, 'n');
    peer.Send(":srv 353 me = #c :" + longNick + " " + shortNick + "\r\n");
    Sync();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        QTableWidget* list = dialog.List();
        // RowOf would give just the first of the two equal rows, so both items are collected here.
        const QList<QTableWidgetItem*> rows =
            list->findItems(QString::fromStdString(shortNick), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 2);  // both show the same 255 characters
        for (QTableWidgetItem* item : rows) {
            list->setCurrentItem(item);
            dialog.OnCommand(KICK);
        }
        const std::string wire = Wire();
        // Searching with the line end tells the two apart: in the long nick's line another 'n'
        // follows the first 255, so the short nick's line cannot match inside it.
        EXPECT_NE(wire.find("KICK #c " + longNick + "\r\n"), std::string::npos);
        EXPECT_NE(wire.find("KICK #c " + shortNick + "\r\n"), std::string::npos);
    });
    EXPECT_TRUE(shown);
}

TEST_F(UsersListTest, NothingOpensWhileTheSystemTabIsCurrent) {
    ConnectAndJoin();
    Tabs().SelectTabByName(SYSTEM_TAB);
    // The callback is empty because it isn't expected to run; the false result is the check.
    EXPECT_FALSE(WithUsersList([](CUsersDlg&) {}));
    EXPECT_EQ(Wire(), "");
}

// ---- the actions ----

TEST_F(UsersListTest, ActionsInARowWithTheDialogOpen) {
    ConnectAndJoin();
    struct Case {
        const char* entry;  // the item chosen
        uint32_t id;
        const char* wire;  // exactly what the server receives
    };
    // The mark is taken off before sending, so "@Alice" becomes Alice. The peer confirms none of
    // these commands, so the list stays as it was and bob can still be banned after his kick. The
    // kick-and-ban entry also fixes the order of its two lines.
    const Case cases[] = {
        {"@Alice", OP, "MODE #c +o Alice\r\n"},
        {"@Alice", DEOP, "MODE #c -o Alice\r\n"},
        {"Dave", VOICE, "MODE #c +v Dave\r\n"},
        {"+carl", DEVOICE, "MODE #c -v carl\r\n"},
        {"bob", KICK, "KICK #c bob\r\n"},
        {"bob", BAN, "MODE #c +b bob\r\n"},
        {"Dave", KICKBAN, "KICK #c Dave\r\nMODE #c +b Dave\r\n"},
        {"bob", INFO, "WHOIS bob bob\r\n"},
        {"+carl", WHOIS, "WHOIS carl\r\n"},
        {"+carl", VERSION, "PRIVMSG carl :\x01VERSION\x01\r\n"},
    };
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        for (const Case& c : cases) {
            const int row = RowOf(dialog, c.entry);
            ASSERT_GE(row, 0) << c.entry;
            HoldAndChoose(dialog, row, c.id, Qt::RightButton);
            EXPECT_EQ(Wire(), c.wire) << c.entry << " " << c.id;
            EXPECT_TRUE(dialog.isVisible());
        }
    });
    EXPECT_TRUE(shown);
    // Relies on the VERSION case being last in the table, as this reads the last line of the
    // channel's tab.
    EXPECT_EQ(TabLastLine(Tabs(), u"#c"), FormatGreenLine(u"* Requesting version of carl"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(UsersListTest, AHeldFingerOpensTheMenuWhereItIs) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        QPoint offset;
        HoldAndChoose(dialog, RowOf(dialog, "@Alice"), OP, Qt::LeftButton, &offset);
        // Zero offset means that the menu's position is the very point pressed.
        EXPECT_EQ(offset, QPoint(0, 0));
        EXPECT_EQ(Wire(), "MODE #c +o Alice\r\n");
        // No row was selected beforehand, so the hold itself has to select the member under it.
        EXPECT_EQ(dialog.ChosenNick(), u"Alice");
    });
    EXPECT_TRUE(shown);
}

TEST_F(UsersListTest, TheMenuKeyOpensTheMenuAtTheCurrentMember) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        QTableWidget* list = dialog.List();
        list->selectRow(RowOf(dialog, "Dave"));
        QPoint shownAt;
        QPoint expected;
        test::ChooseInPopup(
            [&] {
                // Worked out right before the event is sent, so that a move of the dialog in the
                // meantime does not spoil the comparison.
                const QRect row = list->visualItemRect(list->item(RowOf(dialog, "Dave"), 0));
                expected = list->viewport()->mapToGlobal(row.center());
                // A keyboard request carries no useful position, here (0,0), so the dialog has to
                // take the place from the current row.
                QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
                QApplication::sendEvent(list, &request);
            },
            WHOIS, &shownAt);
        EXPECT_EQ(Wire(), "WHOIS Dave\r\n");
        EXPECT_EQ(shownAt, expected);
    });
    EXPECT_TRUE(shown);
}

TEST_F(UsersListTest, EnterTalksWithTheCurrentMember) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        QTableWidget* list = dialog.List();
        list->selectRow(RowOf(dialog, "Dave"));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(Tabs().GetCurrentTabName(), u"Dave");
        EXPECT_TRUE(dialog.isVisible());
        // Opening a conversation is local: a tab appears and the server is told nothing.
        EXPECT_EQ(Wire(), "");
    });
    EXPECT_TRUE(shown);
}

TEST_F(UsersListTest, WithoutASelectedMemberNothingIsSent) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        // Leaves bob selected, which gives the next hold a selection to clear. If it stayed, the
        // second KICK would go to bob again.
        HoldAndChoose(dialog, RowOf(dialog, "bob"), KICK, Qt::RightButton);
        EXPECT_EQ(Wire(), "KICK #c bob\r\n");
        // A hold below the last member clears the selection.
        HoldAndChoose(dialog, -1, KICK, Qt::RightButton);
        EXPECT_TRUE(dialog.ChosenNick().empty());
        EXPECT_EQ(Wire(), "");
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_TRUE(shown);
}

TEST_F(UsersListTest, CloseEndsTheList) {
    ConnectAndJoin();
    for (uint32_t id : {uint32_t{CLOSE}, uint32_t{40057}, IDOK, IDCANCEL}) {
        // Starts as true so that a callback which never ran cannot pass for a closed dialog.
        bool visibleAfter = true;
        EXPECT_TRUE(WithUsersList([&](CUsersDlg& dialog) {
            if (id == CLOSE) {
                HoldAndChoose(dialog, 0, CLOSE, Qt::RightButton);
            } else {
                dialog.OnCommand(id);
            }
            // Read inside the callback, while the dialog object is certain to exist.
            visibleAfter = dialog.isVisible();
        }));
        EXPECT_FALSE(visibleAfter) << id;
    }
    EXPECT_EQ(Wire(), "");
}

TEST_F(UsersListTest, QueryOpensTheTabAndLaterActionsStayOnTheChannel) {
    ConnectAndJoin();
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        HoldAndChoose(dialog, RowOf(dialog, "+carl"), QUERY, Qt::RightButton);
        EXPECT_EQ(Tabs().GetCurrentTabName(), u"carl");
        // The list is about #c, whatever tab the query made current.
        HoldAndChoose(dialog, RowOf(dialog, "+carl"), VOICE, Qt::RightButton);
        // Covers both choices, since Wire was not called between them: the query sent nothing, and
        // the voice went to #c although carl's tab was current.
        EXPECT_EQ(Wire(), "MODE #c +v carl\r\n");
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(TabLines(Tabs(), u"carl"),
              (std::vector<std::u16string>{FormatGreenLine(u"* Now talking with carl")}));
    // The log holds the plain text without the colour formatting of the tab's line. It is searched
    // rather than compared whole, so other text around the line does not matter.
    const std::string log = ReadFile(GlobalChatLog().LogFilePath(u"carl"));
    EXPECT_NE(log.find("* Now talking with carl\r\n"), std::string::npos) << log;
}

TEST_F(UsersListTest, QueryAtTenTabsOpensNothing) {
    ConnectAndJoin();
    // Starts at 2 because the system tab and #c exist already. With ten as the limit this adds #t2
    // to #t9; the name is built from one digit, so a higher limit would run past '9'.
    for (int i = 2; i < MAX_TABS; ++i) {
        ASSERT_TRUE(Tabs().AddTab(u"#t" + WideString(1, static_cast<char16_t>(u'0' + i))));
    }
    ASSERT_EQ(Tabs().Count(), MAX_TABS);
    const bool shown = WithUsersList([&](CUsersDlg& dialog) {
        HoldAndChoose(dialog, RowOf(dialog, "Dave"), QUERY, Qt::RightButton);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
    EXPECT_EQ(Tabs().FindTab(u"Dave"), -1);
    // The refused query leaves the current tab alone and reports on the system tab instead.
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#c");
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* Failed to join Dave, too many channels created"));
    EXPECT_EQ(Wire(), "");
}

// Nicks come from the server: shown as plain text, acted on as they came, and
// never sent when they cannot be one argument of a command line.
TEST_F(UsersListTest, ServerNicksShownPlainAndUnsendableOnesBeep) {
    ConnectAndJoin();
    Tabs().SelectTabByName(u"#c");
    // Makes the nick with the markup a real member, so that the first case below can be sent; the
    // other entries are not members.
    peer.Send(":srv 353 me = #c :<b>x</b>\r\n");
    Sync();
    struct Case {
        const char16_t* entry;
        const char* shown;
        const char* wire;  // after Op
        int beeps;
    };
    // Control characters are left out of the shown text, but the 4 after \x03 is an ordinary
    // character and stays. The literal is split because a hex escape takes in every hex digit that
    // follows, so "\x02b" would be one character.
    const Case cases[] = {
        {u"@<b>x</b>", "@<b>x</b>", "MODE #c +o <b>x</b>\r\n", 0},
        // Never a member (the server's nick would not be kept): refused.
        {u"a\x02"
         u"b\x03"
         u"4c",
         "ab4c", "", 1},
        {u"two words", "two words", "", 1},
        {u"line\nbreak", "linebreak", "", 1},
        {u"cr\rhere", "crhere", "", 1},
        {u"@", "@", "", 0},  // a mark without a nick: nothing chosen
    };
    for (const Case& c : cases) {
        CUsersDlg dialog(*frame, {c.entry});
        ASSERT_EQ(dialog.List()->rowCount(), 1);
        EXPECT_EQ(dialog.List()->item(0, 0)->text(), QString::fromUtf8(c.shown));
        dialog.List()->selectRow(0);
        const int before = beeps;
        dialog.OnCommand(OP);
        EXPECT_EQ(Wire(), c.wire) << c.shown;
        EXPECT_EQ(beeps - before, c.beeps) << c.shown;
    }
    // An item shows at most 255 characters; the nick behind it is whole.
    CUsersDlg dialog(*frame, {WideString(300, u'n')});
    EXPECT_EQ(dialog.List()->item(0, 0)->text().size(), 255);
    dialog.List()->selectRow(0);
    // The row was cut to 255 characters, yet the chosen nick still has all 300.
    EXPECT_EQ(dialog.ChosenNick(), WideString(300, u'n'));
}

// ---- the traffic counter ----

TEST(TrafficLabel, KilobytesWithTheRemainderDropped) {
    // The number of bytes is divided by 1024 and the fraction dropped: 2047 gives 1, not 2. The
    // largest 32-bit value is one byte short of 4194304 KB and so gives 4194303; rounding up, or a
    // signed number, would show here.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0 KB"}, {1023, "0 KB"}, {1024, "1 KB"}, {2047, "1 KB"}, {4294967295u, "4194303 KB"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(TrafficLabelText(bytes), shown) << bytes;
    }
}

uint32_t StoredNumber(const char16_t* name) {
    // A new store object on the same file reads what has been saved, not values the running
    // program may still hold in memory.
    CStore stored(CStore::User().FilePath());  // what is on disk
    StoreValue value;
    if (!stored.Get(QUILL_REGISTRY_KEY, name, value)) {
        // Stands for a missing value, so that it cannot be mistaken for a counter stored as 0.
        return 0xDEADBEEF;
    }
    return value.number;
}

TEST_F(UsersListTest, TrafficCounterShowsASnapshotOfAllFour) {
    TrafficCounters& traffic = GlobalTraffic();
    // The counters are global to the process, so all four are set here rather than taken as
    // earlier tests left them. Each of the values sits at an edge of the rounding.
    traffic.sessionSent = 0;
    traffic.sessionReceived = 1023;
    traffic.totalSent = 2047;
    traffic.totalReceived = 4294967295u;
    const bool shown = WhileShown<CTrafficDlg>(
        [&] { frame->OnCommand(40099); },
        [&](CTrafficDlg& dialog) {
            EXPECT_TRUE(dialog.isMaximized());
            EXPECT_EQ(dialog.SessionSentLabel()->text(), "0 KB");
            EXPECT_EQ(dialog.SessionReceivedLabel()->text(), "0 KB");
            EXPECT_EQ(dialog.TotalSentLabel()->text(), "1 KB");
            EXPECT_EQ(dialog.TotalReceivedLabel()->text(), "4194303 KB");
            // The labels' parents are checked too, as a session number placed in the totals box
            // would otherwise pass.
            auto* session = qobject_cast<QGroupBox*>(dialog.SessionSentLabel()->parentWidget());
            auto* totals = qobject_cast<QGroupBox*>(dialog.TotalSentLabel()->parentWidget());
            ASSERT_NE(session, nullptr);
            ASSERT_NE(totals, nullptr);
            EXPECT_EQ(session->title(), "Current Session");
            EXPECT_EQ(totals->title(), "Totals");
            // 5000 / 1024 is 4 with the fraction dropped, which is what the second opening below
            // expects.
            traffic.sessionSent = 5000;  // not shown until opened again
            QApplication::processEvents();
            EXPECT_EQ(dialog.SessionSentLabel()->text(), "0 KB");
            CSoftKeyBar* keys = dialog.SoftKeyBar();
            ASSERT_NE(keys, nullptr);
            EXPECT_EQ(keys->KeyButton(0)->text(), "Done");
            keys->PressKey(0);  // the "Done" key ends it
            EXPECT_FALSE(dialog.isVisible());
        });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(WhileShown<CTrafficDlg>([&] { frame->OnCommand(40099); },
                                        [&](CTrafficDlg& dialog) {
                                            EXPECT_EQ(dialog.SessionSentLabel()->text(), "4 KB");
                                            dialog.OnCommand(40158);
                                            EXPECT_FALSE(dialog.isVisible());
                                        }));
}

TEST_F(UsersListTest, ResetWhileConnectedSavesOnlyLaterTraffic) {
    ConnectAndJoin();
    // Ensures a total of at least 97 KB (100000 / 1024), so the "0 KB" after the reset is a real
    // change and not a small number rounded down.
    GlobalTraffic().totalSent += 100000;  // earlier sessions
    const bool shown = WhileShown<CTrafficDlg>(
        [&] { frame->OnCommand(40099); },
        [&](CTrafficDlg& dialog) {
            EXPECT_NE(dialog.TotalSentLabel()->text(), "0 KB");
            QAction* reset = dialog.SoftKeyBar()->FindItem(40157);
            ASSERT_NE(reset, nullptr);
            EXPECT_EQ(reset->text(), "Reset Counters");
            reset->trigger();
            for (QLabel* label : {dialog.SessionSentLabel(), dialog.SessionReceivedLabel(),
                                  dialog.TotalSentLabel(), dialog.TotalReceivedLabel()}) {
                EXPECT_EQ(label->text(), "0 KB");
            }
            EXPECT_TRUE(dialog.isVisible());
        });
    ASSERT_TRUE(shown);
    // Checked while still connected: the reset itself writes the zeros, without waiting for the
    // connection to end.
    EXPECT_EQ(StoredNumber(u"send"), 0u);
    EXPECT_EQ(StoredNumber(u"recv"), 0u);

    // Traffic after the reset: a line each way and the worker's answer.
    const std::string said = "PRIVMSG #c :after the reset\r\n";
    const std::string ping = "PING :later\r\n";
    // Goes out without its line end, which is added on the way; the expected count below uses the
    // full text because the two bytes are counted too.
    frame->Session().SendRaw(said.substr(0, said.size() - 2).c_str());
    peer.Send(ping);
    // By the time this answer arrives, the PING has been received and answered, so both belong to
    // the counts before the disconnect.
    ASSERT_TRUE(PeerGets("PONG later\r\n"));
    // 29 bytes for the message and 12 for the PONG make 41 sent; the PING gives 13 received. The
    // comparison is exact, so any traffic left over from before the reset would make it fail.
    const uint32_t sent = static_cast<uint32_t>(said.size() + std::string("PONG later\r\n").size());
    const uint32_t received = static_cast<uint32_t>(ping.size());
    // The end of the connection saves the totals.
    frame->OnCommand(40021);
    // Polled because the saving need not be finished when the disconnect command returns. The
    // received total is read once the sent one has its final value.
    EXPECT_TRUE(PumpUntil([&] { return StoredNumber(u"send") == sent; }, WAIT_MS))
        << StoredNumber(u"send") << " " << sent;
    EXPECT_EQ(StoredNumber(u"recv"), received);
    // The reset cleared the session counter as well, so it equals the total, and the end of the
    // connection leaves it standing.
    EXPECT_EQ(GlobalTraffic().sessionSent, sent);
}

}  // namespace
