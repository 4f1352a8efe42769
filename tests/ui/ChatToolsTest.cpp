// Ignore, the topic bar, the find bar, away marks and the channel list on the
// real window, fed by a session that parses server lines as the network side
// does; logs and settings are real files in the run's temporary folder.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "base/Clock.h"
#include "base/Strings.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/MessageBeep.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "support/DialogSupport.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/ChannelListModel.h"
#include "ui/FindBar.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/TopicBar.h"
#include "ui/dialogs/ChannelListDlg.h"
#include "ui/dialogs/IgnoreListDlg.h"
#include "ui/dialogs/UsersDlg.h"
#include "view/qt/ChatView.h"

using namespace quill;
using namespace quill::test;

namespace {

// Drives the shown main frame with typed commands, menu codes, mouse and key events and raw IRC
// lines, then checks tabs, widgets, the chat log, the preferences and the bytes on a loopback
// socket. Lines given to Feed are parsed by feeder, a session separate from the frame's own, and
// their effect can be checked as soon as Feed returns. What the frame sends leaves through
// frame->Session(), so a test that checks the wire first connects that session. Tests that let the
// window's worker do the connecting must instead wait for a PONG and then process the queued
// events.
class ChatToolsTest : public CShownFrameTest {
protected:
    void SetUp() override {
        CShownFrameTest::SetUp();
        // A free port stands in the settings at first; a test that connects through the window's
        // worker puts its peer's port there instead.
        UseLoggedLoopbackSlot(prefs, FreeLoopbackPort());
        feeder.Bind(frame->Target(), WM_IRCEVENT, 65001);
        RegisterWorkerHandlers(feeder);
        // The settings file is the run's: each test starts with an empty list.
        frame->Ignored().SetMasks({});
        // The masks are held by the frame and by the preferences, so both are emptied before the
        // save; otherwise one test's masks would be found by the next.
        prefs.SetIgnoreMasks({});
        ASSERT_TRUE(prefs.SaveIgnoreMasks());
    }

    // SplitLines takes text as it comes from a socket, so the line end is added here and callers
    // pass one bare line.
    void Feed(const std::string& line) { feeder.SplitLines(line + "\r\n"); }
    CTabBar& Tabs() { return frame->Tabs(); }
    // Connects the frame's session directly, without the worker. Connect can return before Accept
    // runs because the system completes the handshake for a listening socket. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void ConnectTo(CLoopbackPeer& peer) {
        ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
        ASSERT_TRUE(peer.Accept());
    }
    static std::string LogOf(const char16_t* name) {
        return ReadFile(GlobalChatLog().LogFilePath(name));
    }
    // Searches for a part of each line, case-sensitively, because stored lines carry the nick and
    // markup around the text. A text interrupted by markup would not be found.
    static bool Mentions(const std::vector<std::u16string>& lines, WideStringView text) {
        for (const std::u16string& line : lines) {
            if (line.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }

    // A member, so time already stands still when SetUp runs and stays so until the fixture is
    // destroyed.
    CScopedFixedClock clock{MakeLocalTime(2024, 3, 5, 14, 5)};
    CIrcSession feeder;
};

// ---- ignore ----

TEST_F(ChatToolsTest, AnIgnoredSenderIsNotShownLoggedNotifiedOrAnswered) {
    CLoopbackPeer peer;
    // The socket is needed for the last check: whether a CTCP request was answered can only be
    // seen on the wire.
    ConnectTo(peer);
    ASSERT_TRUE(Tabs().AddTab(u"#chat"));
    // One mask matches by host, the next by nick. A bare nick is completed to nick!*@*, so eve
    // falls under the first and mallory under the second, whatever the case.
    frame->ExecuteInput(u"/ignore *!*@spam.example");
    frame->ExecuteInput(u"/ignore Mallory");
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatGreenLine(u"* Ignoring Mallory!*@*"));
    // Taken after both senders are ignored; a private message that got through would open a query
    // tab and raise it.
    const int tabs = Tabs().Count();
    for (const char* from : {":mallory!m@h", ":eve!e@spam.example"}) {
        const std::string f = from;
        Feed(f + " PRIVMSG #chat :buy now");
        // The literal is split because a hex escape takes every hex digit that follows: \x01
        // joined to ACTION would swallow the A and the C.
        Feed(f +
             " PRIVMSG #chat :\x01"
             "ACTION sells\x01");
        Feed(f + " PRIVMSG me :psst");
        // A CTCP VERSION request is answered with a NOTICE, so the absence of that word on the
        // wire below shows that no reply went out.
        Feed(f + " PRIVMSG me :\x01VERSION\x01");
        Feed(f + " NOTICE me :notice");
    }
    // A sender who is not ignored shows that the tab and the log do take lines, so the missing
    // texts are missing because of the masks.
    Feed(":bob!b@h PRIVMSG #chat :heard");
    EXPECT_EQ(Tabs().Count(), tabs);  // no query tab
    const std::vector<std::u16string> chat = TabLines(Tabs(), u"#chat");
    EXPECT_FALSE(Mentions(chat, u"buy now"));
    EXPECT_FALSE(Mentions(chat, u"sells"));
    EXPECT_TRUE(Mentions(chat, u"heard"));
    EXPECT_FALSE(Mentions(TabLines(Tabs(), SYSTEM_TAB), u"notice"));
    const std::string log = LogOf(u"#chat");
    EXPECT_EQ(log.find("buy now"), std::string::npos) << log;
    EXPECT_NE(log.find("heard"), std::string::npos) << log;
    CWireReader wire;
    EXPECT_EQ(wire.Read(frame->Session(), peer).find("NOTICE"), std::string::npos);

    // Not ignored any more: heard again.
    frame->ExecuteInput(u"/unignore mallory");
    Feed(":mallory!m@h PRIVMSG #chat :back");
    EXPECT_TRUE(Mentions(TabLines(Tabs(), u"#chat"), u"back"));
    frame->Session().Disconnect();
}

TEST_F(ChatToolsTest, IgnoreFollowsTheServersCaseMapping) {
    ASSERT_TRUE(Tabs().AddTab(u"#chat"));
    // Under rfc1459 the braces are the lower case of the square brackets, so {X} and [x] are one
    // nick. Under ascii only letters fold, and they are two.
    ASSERT_TRUE(frame->IgnoreCommand(u"[x]"));
    Feed(":{X}!u@h PRIVMSG #chat :one");  // rfc1459 until the server says otherwise
    // The mask stays as it was; only the comparison changes, so the same sender is hidden before
    // this line and heard after it.
    Feed(":srv 005 me CHANTYPES=# CASEMAPPING=ascii :are supported by this server");
    Feed(":{X}!u@h PRIVMSG #chat :two");
    const std::vector<std::u16string> chat = TabLines(Tabs(), u"#chat");
    EXPECT_FALSE(Mentions(chat, u"one"));
    EXPECT_TRUE(Mentions(chat, u"two"));
}

TEST_F(ChatToolsTest, TheListIsKeptInTheSettingsAndTypedCommandsCheckTheirMask) {
    int beeps = 0;
    // The observer holds a reference to the local counter, so it has to be taken off again before
    // the test returns.
    SetMessageBeepObserver([&] { ++beeps; });
    frame->ExecuteInput(u"/ignore bob");
    frame->ExecuteInput(u"/ignore BOB");  // already there
    // Adding bob was silent; BOB gives the same mask when case is ignored and is refused with the
    // one beep.
    EXPECT_EQ(beeps, 1);
    frame->ExecuteInput(u"/unignore carol");  // not there
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(frame->InputLine()->text(), QString());
    // The menu action takes the same way as a typed nick: carol is completed to carol!*@* and
    // saved, as the list printed next shows.
    frame->OnUsersAction(USERS_IGNORE, u"carol");  // the users list's hold menu
    frame->ExecuteInput(u"/ignore");
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatGreenLine(u"* Ignore list: bob!*@* carol!*@*"));
    SetMessageBeepObserver({});
    // A new start reads the list from the settings file.
    CStore file(CStore::User().FilePath());
    // Fresh preferences are loaded, because prefs still holds the masks in memory and would prove
    // nothing about the file.
    CPreferences again;
    again.Load(file);
    EXPECT_EQ(again.GetIgnoreMasks(), (std::vector<WideString>{u"bob!*@*", u"carol!*@*"}));
    // Other commands of these letters still go to the server as typed.
    CLoopbackPeer peer;
    ConnectTo(peer);
    CWireReader wire;
    wire.Read(frame->Session(), peer);  // the login
    frame->ExecuteInput(u"/info");
    frame->ExecuteInput(u"/userhost bob");
    // Compared whole: the slash is dropped, the rest goes out as typed, and neither word is
    // mistaken for a form of ignore or unignore.
    EXPECT_EQ(wire.Read(frame->Session(), peer), "info\r\nuserhost bob\r\n");
    frame->Session().Disconnect();
}

TEST_F(ChatToolsTest, TheChatsHoldMenuIgnoresTheNickInTwoTaps) {
    // The first function opens the menu and the id picks the item. The nick handed to ShowTabMenu
    // is the one ignored; the test opens no query tab for it.
    ChooseInPopup([&] { Tabs().ShowTabMenu(frame->mapToGlobal(QPoint(40, 80)), u"bob"); },
                  ID_IGNORE_NICK);
    EXPECT_EQ(frame->Ignored().Masks(), (std::vector<WideString>{u"bob!*@*"}));
}

// The window's own worker tracks the members; a hold on a nick in the chat
// offers to ignore it, and the users list marks the members seen away.
TEST_F(ChatToolsTest, HoldingANickInTheChatIgnoresItAndTheUsersListMarksTheAway) {
    CLoopbackPeer peer;
    // Replaces the port from SetUp, since here the window's worker connects by the settings.
    UseLoggedLoopbackSlot(prefs, peer.Port());
    ASSERT_TRUE(ConnectWindowToPeer(*frame, peer, WAIT_MS));
    peer.Send(
        ":srv 001 me :Welcome\r\n:me!u@h JOIN :#c\r\n"
        ":srv 353 me = #c :me bob @carl\r\n:srv 366 me #c :End of /NAMES list.\r\n"
        ":bob!b@h PRIVMSG #c :flood\r\n:carl!c@h AWAY :lunch\r\nPING :sync\r\n");
    // Lines are handled in order, so the PONG tells that the worker has read all that came before
    // the PING. Its events may still be queued for the window, hence processEvents next.
    ASSERT_TRUE(PeerReceives(peer, "PONG sync\r\n", WAIT_MS));
    QApplication::processEvents();
    ASSERT_EQ(Tabs().GetCurrentTabName(), u"#c");
    CChatView* view = Tabs().CurrentView();
    // LineRect wants a line number, At an index from 0. With a first number of 7 and 3 lines, the
    // last line is number 9 at index 2.
    const int64_t last =
        view->Lines().FirstLineNumber() + static_cast<int64_t>(view->Lines().Count()) - 1;
    // The press below aims at the last line, so that line must be bob's message and not some later
    // notice.
    ASSERT_NE(view->Lines().At(view->Lines().Count() - 1).text.find(u"flood"),
              std::u16string::npos);
    // The line's rectangle is only of use once the view has laid out and painted the new lines.
    SettlePaints(*view);
    // The nick is the line's first word.
    const QPoint onNick = view->LineRect(last).topLeft() + QPoint(6, view->LineHeight() / 2);
    ChooseInPopup([&] { QTest::mousePress(view, Qt::RightButton, {}, onNick); }, ID_IGNORE_NICK);
    // The menu opened on the press, so the release is sent afterwards to leave no button held in
    // the view.
    QTest::mouseRelease(view, Qt::RightButton, {}, onNick);
    EXPECT_EQ(frame->Ignored().Masks(), (std::vector<WideString>{u"bob!*@*"}));
    // The mark differs from the first one, so the earlier PONG cannot be taken for the answer to
    // this PING.
    peer.Send(":bob!b@h PRIVMSG #c :more flood\r\nPING :sync2\r\n");
    ASSERT_TRUE(PeerReceives(peer, "PONG sync2\r\n", WAIT_MS));
    QApplication::processEvents();
    EXPECT_FALSE(Mentions(TabLines(Tabs(), u"#c"), u"more flood"));

    // The second function runs while the dialog is up; its checks count only if the dialog
    // appeared, which is why the result is tested afterwards.
    const bool shown = WhileShown<CUsersDlg>(
        [&] { frame->OnCommand(40031); },
        [&](CUsersDlg& dialog) {
            QTableWidget* list = dialog.List();
            for (int r = 0; r < list->rowCount(); ++r) {
                // The cell shows the channel prefix with the nick, so the operator carl is looked
                // up as "@carl".
                const bool away = list->item(r, 0)->text() == "@carl";
                EXPECT_EQ(list->item(r, 0)->icon().isNull(), !away) << r;
                if (away) {
                    list->selectRow(r);
                }
            }
            // The hold menu's Ignore acts on the chosen member.
            QAction* ignore = FindMenuAction(dialog.ActionsMenu(), USERS_IGNORE);
            ASSERT_NE(ignore, nullptr);
            EXPECT_EQ(ignore->text(), "Ignore");
            ignore->trigger();
        });
    EXPECT_TRUE(shown);
    // The prefix is not part of the nick: the row "@carl" gives the mask carl!*@*.
    EXPECT_EQ(frame->Ignored().Masks(), (std::vector<WideString>{u"bob!*@*", u"carl!*@*"}));
    frame->OnCommand(40021);
}

TEST_F(ChatToolsTest, TheIgnoreListDialogAddsAndRemovesMasks) {
    frame->IgnoreCommand(u"bob");
    const bool shown = WhileShown<CIgnoreListDlg>(
        [&] { frame->OnCommand(ID_IGNORE_LIST); },
        [&](CIgnoreListDlg& dialog) {
            EXPECT_TRUE(dialog.isMaximized());
            EXPECT_EQ(dialog.List()->count(), 1);
            QTest::keyClicks(dialog.MaskEdit(), "*!*@spam.example");
            dialog.OnCommand(IGNORE_ADD);
            EXPECT_EQ(dialog.List()->count(), 2);
            // Masks keep the order they were added in, so row 0 is bob's and the typed mask is the
            // one that remains.
            dialog.List()->setCurrentRow(0);
            dialog.OnCommand(IGNORE_REMOVE);
            ASSERT_EQ(dialog.List()->count(), 1);
            EXPECT_EQ(dialog.List()->item(0)->text(), "*!*@spam.example");
        });
    EXPECT_TRUE(shown);
    EXPECT_EQ(frame->Ignored().Masks(), (std::vector<WideString>{u"*!*@spam.example"}));
    // The dialog has to change the frame's list and the preferences together; if they parted, the
    // next start would bring back other masks.
    EXPECT_EQ(prefs.GetIgnoreMasks(), frame->Ignored().Masks());
}

// ---- the topic bar ----

TEST_F(ChatToolsTest, TheTopicBarFollowsTheTopicAboveTheChannelsViewOnly) {
    ASSERT_TRUE(Tabs().AddTab(u"#chat"));
    ASSERT_TRUE(Tabs().AddTab(u"carol"));
    Tabs().SelectTabByName(u"#chat");
    CTopicBar* bar = frame->TopicBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());  // no topic yet
    // The literal is split before "all" because its a is a hex digit and would join the escape.
    // The topic keeps its control codes; only TopicRichText turns them into bold.
    Feed(
        ":srv 332 me #chat :Welcome \x02"
        "all\x02");
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Topic(),
              u"Welcome \x02"
              "all\x02");
    EXPECT_TRUE(TopicRichText(bar->Topic()).contains("<b>all</b>"));
    const CChatView* view = Tabs().CurrentView();
    // QRect's bottom() is the last row inside the rectangle, so the view starts one pixel further
    // down, without gap or overlap.
    EXPECT_EQ(view->geometry().top(), bar->geometry().bottom() + 1);
    Feed(":bob!b@h TOPIC #chat :A new topic");
    EXPECT_EQ(bar->Topic(), u"A new topic");
    // Long: cut with "…" on one line; a tap shows the whole text.
    Feed(":bob!b@h TOPIC #chat :" + std::string(60, 'w') + " " + std::string(60, 'v') + " end");
    // The topic has 125 characters: 60, a blank, 60 and " end". The blanks give the unfolded bar
    // places to wrap.
    EXPECT_TRUE(bar->Elided());
    const int folded = bar->height();
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_TRUE(bar->Expanded());
    EXPECT_GT(bar->height(), folded);
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_EQ(bar->height(), folded);
    // Queries and System have none; back in the channel it is there again.
    Tabs().SelectTabByName(u"carol");
    EXPECT_FALSE(bar->isVisible());
    Tabs().SelectTab(0);
    EXPECT_FALSE(bar->isVisible());
    // With the bar hidden the view gets the whole area back, not the part left under the bar.
    EXPECT_EQ(Tabs().CurrentView()->geometry(), frame->ViewRect());
    Tabs().SelectTabByName(u"#chat");
    EXPECT_TRUE(bar->isVisible());
    // A larger chat font makes the line taller.
    const int small = bar->HeightFor(400);
    // These preferences are shared by the whole process, so the old size is kept and put back for
    // the tests that follow.
    const uint32_t size = GlobalPreferences().GetValues().fs;
    GlobalPreferences().Update([](PreferenceValues& v) { v.fs = 2; });
    // The bar is told of the new font size by this call, after the update and again after the size
    // is restored.
    bar->Refont();
    EXPECT_GT(bar->HeightFor(400), small);
    GlobalPreferences().Update([size](PreferenceValues& v) { v.fs = size; });
    bar->Refont();
    Feed(":bob!b@h TOPIC #chat :");  // cleared
    EXPECT_FALSE(bar->isVisible());
}

// ---- the find bar ----

TEST_F(ChatToolsTest, FindMarksTheMatchScrollsToItAndEscReturnsToTheBottom) {
    ASSERT_TRUE(Tabs().AddTab(u"#chat"));
    Tabs().SelectTabByName(u"#chat");
    CChatView* view = Tabs().CurrentView();
    // Eighty lines are meant to overfill the view, with the two matches 40 lines apart, so going
    // from one to the other has to scroll.
    for (int i = 0; i < 80; ++i) {
        const std::string text = i == 10   ? "the Needle here"
                                 : i == 50 ? "a needle &lt;again&gt;"
                                           : "line " + std::to_string(i);
        Tabs().AppendToTab(u"#chat", FormatMessageLine(u"bob", W(text), u"me"));
    }
    const int bottom = view->ScrollOffset();
    QTest::keyClick(frame->InputLine(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* bar = frame->FindBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), frame->InputLine()->geometry());
    // Typed in capitals to match both "Needle" and "needle": the search ignores case.
    QTest::keyClicks(bar->Text(), "NEEDLE");
    // Line numbers need not start at 0. The tab holds only the appended lines, so text i is line
    // first + i.
    const int64_t first = view->Lines().FirstLineNumber();
    ASSERT_EQ(bar->MatchCount(), 2u);
    // The newest match first, marked and in view.
    EXPECT_EQ(bar->CurrentLine(), first + 50);
    EXPECT_EQ(view->FindHighlight(), first + 50);
    EXPECT_TRUE(view->ClientRect().contains(view->LineRect(first + 50)));
    QTest::keyClick(bar->Text(), Qt::Key_Return);
    EXPECT_EQ(bar->CurrentLine(), first + 10);
    EXPECT_TRUE(view->ClientRect().contains(view->LineRect(first + 10)));
    EXPECT_NE(view->ScrollOffset(), bottom);
    EXPECT_EQ(bar->Status()->text(), "2 of 2");
    QTest::keyClick(bar->Text(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->CurrentLine(), first + 50);
    // Markup is not searched, its entities are read as shown.
    QTest::keyClick(bar->Text(), Qt::Key_A, Qt::ControlModifier);
    // Replaces the selected text. The word stands in the stored markup of the lines but not in
    // what the user sees, so it must not match.
    QTest::keyClicks(bar->Text(), "font");
    EXPECT_EQ(bar->MatchCount(), 0u);
    EXPECT_EQ(bar->Status()->text(), "No match");
    bar->Text()->clear();
    // The stored line has &lt;again&gt;, which is compared as the shown <again>.
    QTest::keyClicks(bar->Text(), "<again>");
    EXPECT_EQ(bar->MatchCount(), 1u);
    QTest::keyClick(bar->Text(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(view->FindHighlight().has_value());
    EXPECT_EQ(view->ScrollOffset(), bottom);
    // The window's own focus: a compositor may not have activated the window.
    EXPECT_EQ(frame->focusWidget(), static_cast<QWidget*>(frame->InputLine()));
    // The Commands item opens it too.
    frame->MenuBar()->FindItem(ID_FIND)->trigger();
    EXPECT_TRUE(bar->isVisible());
    // Its tab goes while it is open: it searches the tab that is current then.
    ASSERT_TRUE(Tabs().RemoveTab(u"#chat"));
    // The bar lets go of the removed tab's view at once, as it would otherwise keep a pointer to a
    // view that is gone.
    EXPECT_EQ(bar->View(), nullptr);
    Tabs().SelectTab(0);
    EXPECT_TRUE(bar->IsOpen());
    EXPECT_EQ(bar->View(), Tabs().CurrentView());
    QTest::keyClicks(bar->Text(), "x");
    QTest::keyClick(bar->Text(), Qt::Key_Escape);
    EXPECT_FALSE(bar->IsOpen());
}

// ---- away ----

TEST_F(ChatToolsTest, OwnAwayInTheTitleAndOthersAwayOnceInTheirQuery) {
    Feed(":srv 306 me :You have been marked as being away");
    EXPECT_TRUE(frame->OwnAway());
    EXPECT_EQ(frame->windowTitle(), "Quill (away)");
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatGreenLine(u"* You are marked as away"));
    Feed(":srv 305 me :You are no longer marked as being away");
    EXPECT_EQ(frame->windowTitle(), "Quill");
    ASSERT_TRUE(Tabs().AddTab(u"carol"));
    // The reply spells the nick Carol and the tab is carol: the query is found without regard to
    // case, while the line keeps the server's spelling.
    Feed(":srv 301 me Carol :at lunch");
    // Servers send 301 for each message to someone away, so the same reply repeated must not add a
    // second line.
    Feed(":srv 301 me Carol :at lunch");
    const std::vector<std::u16string> query = TabLines(Tabs(), u"carol");
    EXPECT_EQ(std::count(query.begin(), query.end(), FormatGreenLine(u"Carol is away: at lunch")),
              1);
    EXPECT_TRUE(frame->IsNickAway(u"carol"));
    // AWAY without a text means the user is back. It also clears the memory of what was told, so
    // the next 301 is shown again.
    Feed(":carol!c@h AWAY");  // away-notify: back
    EXPECT_FALSE(frame->IsNickAway(u"carol"));
    // Dave has no tab: the away mark is kept by nick, not by query.
    Feed(":dave!d@h AWAY :gone");
    EXPECT_TRUE(frame->IsNickAway(u"DAVE"));
    // Back and away again: told once more.
    Feed(":srv 301 me carol :again");
    EXPECT_EQ(TabLastLine(Tabs(), u"carol"), FormatGreenLine(u"carol is away: again"));
}

// ---- the channel list ----

TEST_F(ChatToolsTest, TheChannelListFillsAsItArrivesFiltersSortsAndJoins) {
    CLoopbackPeer peer;
    ConnectTo(peer);
    // ConnectTo goes past the worker and brings no EV_CONNECTED, the event that sets this flag.
    frame->State().serverConnected = true;
    Feed(":srv 321 me Channel :Users Name");
    CChannelListModel& entries = frame->ChannelListEntries();
    for (int i = 0; i < 5000; ++i) {
        // User counts run from 0 to 96 by the remainder, so 96 must head the list once sorted.
        // Entry 4321 alone has quill in its topic, between bold codes.
        Feed(":srv 322 me #c" + std::to_string(i) + " " + std::to_string(i % 97) + " :topic " +
             std::to_string(i) + (i == 4321 ? " \x02quill\x02 fans" : ""));
    }
    EXPECT_TRUE(entries.Receiving());
    // Rows reach the views before the end, in batches.
    EXPECT_TRUE(PumpUntil([&] { return entries.rowCount() > 0; }, WAIT_MS));
    // Split after the colour code because 4 is a hex digit: \x034 would be the single character 4.
    Feed(
        ":srv 322 me #quill 5 :Quill \x03"
        "4talk");
    Feed(":srv 323 me :End of /LIST");
    EXPECT_FALSE(entries.Receiving());
    EXPECT_EQ(entries.Kept(), 5001u);
    EXPECT_EQ(entries.Cut(), 0u);
    // Sorted by users once whole: the most first.
    EXPECT_EQ(entries.data(entries.index(0, 1), Qt::DisplayRole).toUInt(), 96u);
    CWireReader wire;
    // Takes the login off the wire, so that the read after the dialog shows only what the dialog
    // caused.
    wire.Read(frame->Session(), peer);
    const bool shown = WhileShown<CChannelListDlg>(
        [&] { frame->OnCommand(ID_CHANNEL_LIST); },  // a list is there: not asked again
        [&](CChannelListDlg& dialog) {
            EXPECT_TRUE(dialog.isMaximized());
            EXPECT_EQ(dialog.Table()->model()->columnCount(), 3);
            QTest::keyClicks(dialog.Filter(), "QUILL");
            // The filter looks in names and topics and ignores case: #quill matches by name,
            // #c4321 by its topic.
            ASSERT_EQ(entries.rowCount(), 2);
            EXPECT_EQ(dialog.Status()->text(), "2 of 5001 channels");
            dialog.OnCommand(CHANNELS_SORT_NAME);
            EXPECT_EQ(entries.ChannelAt(0), u"#c4321");
            EXPECT_EQ(entries.data(entries.index(0, 2), Qt::DisplayRole).toString(),
                      "topic 4321 quill fans");
            EXPECT_EQ(entries.ChannelAt(1), u"#quill");
            // The row counts in the list as filtered and sorted, so 1 is #quill and not the second
            // channel received.
            dialog.JoinRow(1);  // a tap on the row
        });
    EXPECT_TRUE(shown);
    // The exact text also shows that opening the dialog sent no LIST, since a list was already
    // there.
    EXPECT_EQ(wire.Read(frame->Session(), peer), "JOIN #quill\r\n");
    frame->Session().Disconnect();
}

TEST_F(ChatToolsTest, ALongChannelListIsCutAndSaysSo) {
    Feed(":srv 321 me Channel :Users Name");
    const std::string line = ":srv 322 me #c 1 :t\r\n";
    std::string many;
    // The <= gives one entry more than the limit, so exactly one is cut. The equal names are not
    // merged; each line counts.
    for (size_t i = 0; i <= CHANNEL_LIST_LIMIT; ++i) {
        many += line;
    }
    // The block has its own line ends and goes in as one piece, without Feed, which would add
    // another.
    feeder.SplitLines(many);
    Feed(":srv 323 me :End of /LIST");
    CChannelListModel& entries = frame->ChannelListEntries();
    EXPECT_EQ(entries.Kept(), CHANNEL_LIST_LIMIT);
    EXPECT_EQ(entries.Cut(), 1u);
    const bool shown = WhileShown<CChannelListDlg>(
        [&] { frame->OnCommand(ID_CHANNEL_LIST); },
        [&](CChannelListDlg& dialog) {
            EXPECT_TRUE(dialog.Status()->text().contains("The list was cut at 50000 channels"));
        });
    EXPECT_TRUE(shown);
}

}  // namespace
