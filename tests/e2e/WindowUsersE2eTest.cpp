// The users list of the real window, offscreen, connected through its own
// network worker to ngircd and inspircd on 127.0.0.1: in a channel of three
// members the window's user ops and voices one and kicks another, and the
// server's MODE and KICK come back as lines in the channel's tab.

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTest>

#include "base/CodePage.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/WindowOnServer.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/DialogSupport.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/UsersDlg.h"

namespace quill::e2e {
namespace {

using test::DumpTab;
using test::PumpUntil;
using test::TabHasLine;
using test::TabLines;
using test::W;

// Runs one scenario for each server kind: the window joins a channel of its own, two scripted
// peers follow, and menu commands are then chosen on rows of the open users dialog. Answers arrive
// asynchronously, so the checks pump the event loop until the expected text turns up in a tab, on
// a peer's connection or in the list itself. The order of steps matters: the window has to be in
// the channel before the peers join, and later rows are looked up with the prefix that an earlier
// command gave them.
constexpr uint32_t OP = 40149;
constexpr uint32_t INFO = 40144;
constexpr uint32_t VOICE = 40151;
constexpr uint32_t KICK = 40153;

class WindowUsersE2e : public CWindowOnServerTest {
protected:
    void SetUp() override {
        CWindowOnServerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a window that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        me_ = UniqueName("wu");
        channel_ = "#" + UniqueName("qu");
        frame_->show();
        // A fatal failure here makes gtest skip the test body, so no command is sent to a window
        // that is not ready.
        ASSERT_TRUE(test::WaitReadyForInput(*frame_));
        // The window makes the channel: its operator.
        prefs_.SetValues(ValuesOnServer(me_, "/join " + channel_));
    }
    // A line in the channel's tab holding the text.
    bool ChannelShows(const std::string& text) {
        const WideString wanted = W(text);
        return PumpUntil([&] {
            // The lines are fetched anew on each poll, so one that arrives while the loop is
            // pumping is found. A substring is enough, whatever else the line holds.
            for (const auto& line : TabLines(Tabs(), W(channel_))) {
                if (line.find(wanted) != std::u16string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    // The peer's next line holding all the pieces, while the window keeps running.
    bool PeerSees(CScriptedClient& peer, std::initializer_list<std::string_view> pieces) {
        std::optional<std::string> line;
        PumpUntil([&] {
            // The wait is kept short so that control soon returns to PumpUntil. One long blocking
            // wait would stall the window whose command the peer is waiting to see.
            line = peer.WaitLineWith(pieces, 20);
            return line.has_value();
        });
        return line.has_value();
    }
    ::testing::AssertionResult PeerJoins(CScriptedClient& peer, const std::string& nick) {
        if (!peer.Connect(server_->Port()) || !peer.Register(nick)) {
            return ::testing::AssertionFailure() << "peer not welcomed\n" << peer.Transcript();
        }
        peer.Send("JOIN " + channel_);
        // Waits for the join to appear in the window, not for the peer's own reply, so that on
        // success the window already knows the member and a dialog opened afterwards can list it.
        if (!ChannelShows("* " + nick + " has joined " + channel_)) {
            return ::testing::AssertionFailure() << DumpTab(Tabs(), W(channel_));
        }
        return ::testing::AssertionSuccess();
    }
    // The whole cell must match, prefix included: once "pa1" is an operator it is found as "@pa1"
    // and no longer as "pa1". Gives -1 when there is no such row. A row number holds only until
    // the list changes, so look it up again for each command.
    static int RowOf(CUsersDlg& dialog, const std::string& text) {
        const QList<QTableWidgetItem*> found =
            dialog.List()->findItems(QString::fromStdString(text), Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.front()->row();
    }
    static void Choose(CUsersDlg& dialog, int row, uint32_t id) {
        // For row -1 the table has no item to measure. The assertion leaves only Choose; the
        // caller's later checks still run.
        ASSERT_GE(row, 0);
        QTableWidget* list = dialog.List();
        test::HoldAndChoose(list, list->visualItemRect(list->item(row, 0)).center(), id,
                            Qt::RightButton);
    }
    QStringList Rows(CUsersDlg& dialog) {
        QStringList rows;
        for (int r = 0; r < dialog.List()->rowCount(); ++r) {
            rows << dialog.List()->item(r, 0)->text();
        }
        return rows;
    }

    std::string me_, channel_;
};

TEST_P(WindowUsersE2e, OpVoiceAndKickFromTheUsersList) {
    frame_->OnCommand(40020);  // Connect
    // The channel's tab becoming current shows that both the connect and the automatic join went
    // through. Nothing below can work without that, hence the fatal check.
    ASSERT_TRUE(PumpUntil([&] { return Tabs().GetCurrentTabName() == W(channel_); }))
        << DumpTab(Tabs(), SYSTEM_TAB);
    const std::string first = UniqueName("pa");
    const std::string second = UniqueName("pb");
    CScriptedClient peer1;
    CScriptedClient peer2;
    ASSERT_TRUE(PeerJoins(peer1, first));
    ASSERT_TRUE(PeerJoins(peer2, second));

    const bool shown = test::WhileShown<CUsersDlg>(
        [&] { frame_->OnCommand(40031); },
        [&](CUsersDlg& dialog) {
            // The comparison covers order as well as text: the operator first, then the peers as
            // they joined, still without a prefix.
            EXPECT_EQ(Rows(dialog),
                      (QStringList{QString::fromStdString("@" + me_), QString::fromStdString(first),
                                   QString::fromStdString(second)}));
            Choose(dialog, RowOf(dialog, first), OP);
            EXPECT_TRUE(ChannelShows(me_ + " sets mode: +o " + first))
                << DumpTab(Tabs(), W(channel_));
            EXPECT_TRUE(PeerSees(peer1, {" MODE ", channel_, "+o", first}));
            // The open list shows what the server confirmed.
            EXPECT_TRUE(PumpUntil([&] { return RowOf(dialog, "@" + first) >= 0; }))
                << Rows(dialog).join(' ').toStdString();
            // The row now carries "@", so the bare nick would no longer be found. Voice does not
            // change that text: the Info step below still finds the member under "@".
            Choose(dialog, RowOf(dialog, "@" + first), VOICE);
            EXPECT_TRUE(ChannelShows(me_ + " sets mode: +v " + first))
                << DumpTab(Tabs(), W(channel_));
            Choose(dialog, RowOf(dialog, second), KICK);
            // The text stops at the opening bracket, so the reason that follows it is left open.
            EXPECT_TRUE(ChannelShows("* " + me_ + " has kicked " + second + " ("))
                << DumpTab(Tabs(), W(channel_));
            EXPECT_TRUE(PeerSees(peer2, {" KICK ", channel_, second}));
            EXPECT_TRUE(PumpUntil([&] { return RowOf(dialog, second) < 0; }))
                << Rows(dialog).join(' ').toStdString();
            // Info asks the server about the member, not about itself.
            Choose(dialog, RowOf(dialog, "@" + first), INFO);
            const WideString joined = W("- " + first + " is joined to: ");
            EXPECT_TRUE(PumpUntil([&] {
                for (const auto& line : test::TabLines(Tabs(), SYSTEM_TAB)) {
                    // Nick and channel must stand on the same line, so a line about another member
                    // or another channel does not count.
                    if (line.find(joined) != std::u16string::npos &&
                        line.find(W(channel_)) != std::u16string::npos) {
                        return true;
                    }
                }
                return false;
            })) << DumpTab(Tabs(), SYSTEM_TAB);
            EXPECT_TRUE(dialog.isVisible());
        });
    // The expectations above sit inside the callback. If the dialog had never opened, they would
    // not have run, and this is the check that tells.
    EXPECT_TRUE(shown);

    // Opened again, the list shows the modes the server set.
    EXPECT_TRUE(test::WhileShown<CUsersDlg>(
        [&] { frame_->OnCommand(40031); },
        [&](CUsersDlg& dialog) {
            const QStringList rows = Rows(dialog);
            EXPECT_TRUE(rows.contains(QString::fromStdString("@" + first)))
                << rows.join(' ').toStdString();
            EXPECT_TRUE(rows.contains(QString::fromStdString("@" + me_)));
        }));
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowUsersE2e, ::testing::ValuesIn(ALL_SERVER_KINDS),
                         ServerParamName);

}  // namespace
}  // namespace quill::e2e
