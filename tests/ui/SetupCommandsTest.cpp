// The window's Preferences, About and Quick Help commands, offscreen: what the
// Preferences sequence does with the settings, the session and the nick while
// connected to a peer that never welcomes or not connected at all; the About
// box; the help page opened through the desktop's opener.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../irc/IrcTestSupport.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/UrlCatcher.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/HelpDlg.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "ui/dialogs/prefs/MiscPage.h"
#include "ui/dialogs/prefs/ServerPage.h"
#include "ui/dialogs/prefs/UserPage.h"

namespace quill {
namespace {

using test::PumpUntil;
using test::WhenModalShown;

// Drives the main frame through numbered commands and works the modal dialogs they open. A modal
// command returns only once its dialog is closed, so the callback that fills in and closes the
// dialog is registered with WhenModalShown before the command is sent, and results are checked
// after it returns. Settings are checked in prefs or by loading them into a new CPreferences;
// connections are checked by what a loopback peer received. The stored-file test stands outside
// the fixture, because its file has to be written before a frame exists.
class SetupCommandsTest : public test::CShownFrameTest {
protected:
    // Runs the Preferences command; edit acts on the sheet, which OK closes.
    void Preferences(const std::function<void(CPreferencesDlg&)>& edit, bool ok = true) {
        // The callback takes copies of edit and ok, so it does not depend on this call's
        // parameters. The button is clicked after edit returns, so the sheet must still exist
        // then, whatever edit did.
        WhenModalShown<CPreferencesDlg>([edit, ok](CPreferencesDlg& sheet) {
            edit(sheet);
            QTest::mouseClick(
                sheet.Buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        // Blocks until the click above has closed the sheet, so callers can check the outcome on
        // their next line.
        frame->OnCommand(40019);
    }
    static void SetNick(CPreferencesDlg& sheet, const char* nick) {
        sheet.User()->ControlAs<QLineEdit>(1002)->setText(nick);
    }
};

// ---- the first start (each test runs in a settings folder of its own) ----

TEST_F(SetupCommandsTest, AStartWithoutSettingsOpensTheSheetAndOkConnects) {
    ASSERT_TRUE(frame->FirstStart());
    test::CLoopbackPeer peer;
    // Changes to this copy count only once SetValues puts them back. The chosen server is pointed
    // at the loopback peer, so that OK on the sheet connects there and not to a host outside.
    PreferenceValues values = prefs.GetValues();
    values.servers[values.aserv].Server = u"127.0.0.1";
    values.servers[values.aserv].Port = peer.Port();
    prefs.SetValues(values);
    bool shown = false;
    WhenModalShown<CPreferencesDlg>([&](CPreferencesDlg& sheet) {
        shown = true;
        // The nick first, the server one tap away.
        EXPECT_EQ(sheet.Pages()->currentWidget(), sheet.User());
        EXPECT_EQ(sheet.Pages()->widget(1), sheet.Server());
        SetNick(sheet, "newbie");
        sheet.Pages()->setCurrentIndex(1);
        EXPECT_TRUE(sheet.Server()->ControlAs<QCheckBox>(1120)->isChecked());
        QTest::mouseClick(sheet.Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    frame->StartUp();
    // The wait on shown holds whether the sheet comes up inside StartUp or later from the event
    // loop.
    ASSERT_TRUE(PumpUntil([&] { return shown; }));
    // Accept is given a short wait and repeated by PumpUntil, so the frame's events are handled
    // between tries. One long blocking wait here would hold up the event loop in the same thread.
    ASSERT_TRUE(PumpUntil([&] { return peer.Accept(10); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return peer.WaitFor("NICK newbie\r\n", 10); }));
    // A second store opened on the same path shows what reached the file, which the values held in
    // prefs would not prove.
    CStore disk(CStore::User().FilePath());
    CPreferences stored;
    stored.Load(disk);
    EXPECT_EQ(stored.GetNick(), u"newbie");
    EXPECT_EQ(stored.GetValues().ConnectAtStart, 1u);
    frame->OnCommand(40021);
}

TEST_F(SetupCommandsTest, WithoutAConnectionEnterSaysOnceHowToConnect) {
    WhenModalShown<CPreferencesDlg>([&](CPreferencesDlg& sheet) {
        QTest::mouseClick(sheet.Buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    frame->StartUp();  // the first-start sheet, cancelled: nothing connects
    const WideString hint = FormatRedLine(u"* Not connected: choose Menu > Server > Connect");
    ASSERT_TRUE(PumpUntil([&] { return test::TabLastLine(frame->Tabs(), SYSTEM_TAB) == hint; }));
    EXPECT_FALSE(frame->State().connectPending);
    // Counted after the hint has arrived. The two inputs below, plain text and a command, must
    // leave both the count and the last line unchanged, so a repeated hint would show as one line
    // more.
    const size_t lines = test::TabLines(frame->Tabs(), SYSTEM_TAB).size();
    for (const char* typed : {"hello", "/join #x"}) {
        frame->InputLine()->setText(typed);
        QTest::keyClick(frame->InputLine(), Qt::Key_Return);
    }
    EXPECT_EQ(test::TabLines(frame->Tabs(), SYSTEM_TAB).size(), lines);
    EXPECT_EQ(test::TabLastLine(frame->Tabs(), SYSTEM_TAB), hint);
    EXPECT_EQ(frame->InputLine()->text(), "");  // the join went, as far as Quill can tell
}

// A stored file: no sheet; "Connect at start" decides. The file is written
// before the program's store is first read in this run.
TEST(StartUpTest, AStoredFileConnectsAtStartOnlyWhenItSaysSo) {
    test::CLoopbackPeer peer;
    const char* root = std::getenv("XDG_CONFIG_HOME");
    // The file below must lie where the program's own store will look, so the test cannot go on
    // without this folder.
    ASSERT_NE(root, nullptr);
    std::filesystem::create_directories(std::string(root) + "/quill");
    {
        // The inner block ends the life of this store and of the written settings before the frame
        // is built, so the frame can know these values only from the file.
        CStore file(std::string(root) + "/quill/registry");
        CPreferences written;
        PreferenceValues values = written.GetValues();
        values.Nick = u"stored";
        // Only entry 0 is filled in and aserv keeps its default, so reaching the peer also relies
        // on entry 0 being the chosen server.
        values.servers[0].Server = u"127.0.0.1";
        values.servers[0].Port = peer.Port();
        values.ConnectAtStart = 1;
        written.SetValues(values);
        ASSERT_TRUE(written.Save(file));
    }
    CPreferences prefs;
    // Made after prefs and so destroyed before it, which keeps the settings alive as long as the
    // frame that uses them.
    auto frame = std::make_unique<CMainFrame>(prefs);
    ASSERT_TRUE(frame->OnCreate());
    ASSERT_FALSE(frame->FirstStart());
    frame->StartUp();
    EXPECT_TRUE(PumpUntil([&] { return peer.Accept(10); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return peer.WaitFor("NICK stored\r\n", 10); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    frame->OnCommand(40021);

    // Turned off, nothing connects.
    PreferenceValues values = prefs.GetValues();
    // Changed in memory only, not in the file: the second StartUp on the same frame has to go by
    // the current settings.
    values.ConnectAtStart = 0;
    prefs.SetValues(values);
    frame->StartUp();
    EXPECT_FALSE(frame->State().connectPending);
}

TEST_F(SetupCommandsTest, SettingsAreSavedWhicheverButtonClosesTheSheet) {
    Preferences(
        [](CPreferencesDlg& sheet) {
            sheet.Pages()->setCurrentIndex(1);
            // The order matters: the address is typed while entry 0 is selected, and the switch to
            // entry 4 then stores it. After Cancel the file therefore holds aserv 4 and
            // "cancelled.test" in servers[0].
            sheet.Server()->ControlAs<QLineEdit>(1004)->setText("cancelled.test");
            sheet.Server()->ControlAs<QComboBox>(1033)->setCurrentIndex(4);  // stored at once
        },
        false);
    CPreferences reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.GetValues().aserv, 4u);
    EXPECT_EQ(reloaded.GetValues().servers[0].Server, u"cancelled.test");

    Preferences([](CPreferencesDlg& sheet) {
        sheet.Pages()->setCurrentIndex(1);
        // The sheet now opens on entry 4, left selected by the first round, so the code page lands
        // in servers[4] and not in servers[0].
        sheet.Server()->ControlAs<QComboBox>(1008)->setCurrentIndex(9);  // 28592
    });
    reloaded.Load();
    EXPECT_EQ(reloaded.GetValues().servers[4].CodePage, 28592u);
    EXPECT_EQ(frame->Session().CodePage(), 28592u);  // the session converts with it at once
}

TEST_F(SetupCommandsTest, NickWhileDisconnectedIsOnlyStored) {
    Preferences([](CPreferencesDlg& sheet) { SetNick(sheet, "later"); });
    EXPECT_EQ(prefs.GetNick(), u"later");
}

TEST_F(SetupCommandsTest, NickWhileConnectedButNotWelcomedIsSentAndUsedAtOnce) {
    test::CLoopbackPeer peer;  // takes the login and never welcomes
    prefs.SetNick(u"first");
    ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "first", "u", "f", ""), 0);
    ASSERT_TRUE(peer.Accept());
    // The session was connected directly, not through a frame command, so the frame's own flag is
    // set by hand to make it act as connected.
    frame->State().serverConnected = true;

    Preferences([](CPreferencesDlg& sheet) { SetNick(sheet, "second"); });
    EXPECT_TRUE(peer.WaitFor("NICK second\r\n"));
    EXPECT_EQ(frame->Session().CurrentNick(), "second");
    EXPECT_EQ(prefs.GetNick(), u"second");

    // Unchanged, it is not sent again.
    Preferences([](CPreferencesDlg&) {});
    // Serves as an end mark: the stream keeps its order, so once this line has arrived, a second
    // NICK sent by the unchanged sheet would have arrived too.
    frame->Session().SendRaw("PING end");
    EXPECT_TRUE(peer.WaitFor("PING end"));
    const std::string received = peer.Received();
    // The first and last match are at the same place only if the text occurs once; the earlier
    // WaitFor has shown that it does occur.
    EXPECT_EQ(received.find("NICK second"), received.rfind("NICK second"));
    frame->Session().Disconnect();
}

TEST_F(SetupCommandsTest, QuittingWhileTheSheetIsUpStillSavesTheSettings) {
    bool quit = false;
    frame->SetQuitHandler([&quit] { quit = true; });
    Preferences([this](CPreferencesDlg& sheet) {
        sheet.User()->ControlAs<QLineEdit>(1002)->setText("atexit");
        sheet.Pages()->setCurrentIndex(3);
        sheet.Misc()->ControlAs<QComboBox>(1056)->setCurrentIndex(2);
        // Sent while the sheet's modal loop is still running. The helper clicks OK after this
        // returns, so quitting must not destroy the sheet at once.
        frame->OnCommand(40002);  // a SIGTERM arrives meanwhile
    });
    EXPECT_TRUE(quit);
    CPreferences reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.GetNick(), u"atexit");
}

TEST_F(SetupCommandsTest, AboutShowsTheIconTheVersionAndTheAddressesInBlue) {
    bool seen = false;
    WhenModalShown<CAboutDlg>([&](CAboutDlg& about) {
        seen = true;
        EXPECT_EQ(about.windowTitle(), "About Quill");
        EXPECT_EQ(about.Title()->text(), "Quill 2.2\n IRC Client for Linux");
        EXPECT_TRUE(about.Title()->alignment() & Qt::AlignHCenter);
        ASSERT_FALSE(about.Icon()->pixmap().isNull());
        EXPECT_GT(about.Icon()->pixmap().width(), 16);
        for (const QLabel* address : {about.Support(), about.WebSite()}) {
            EXPECT_EQ(address->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            EXPECT_FALSE(address->text().isEmpty());
        }
        // The title must not be blue, which shows that the colour belongs to the address labels
        // and does not come from a palette shared by the whole dialog.
        EXPECT_NE(about.Title()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        ASSERT_NE(about.DoneButton(), nullptr);
        QTest::mouseClick(about.DoneButton(), Qt::LeftButton);
    });
    frame->OnCommand(40066);
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(frame->windowIcon().isNull());
}

TEST_F(SetupCommandsTest, QuickHelpShowsThePageNextToTheProgramInsideQuill) {
    const std::string help = ModuleFolder() + "quill-help.htm";
    // The test writes and later deletes this file, so it must not start with a real page in place;
    // the first command below also needs it to be absent.
    ASSERT_FALSE(std::filesystem::exists(help));
    test::UrlCatcher catcher;
    for (const char* scheme : {"file", "https"}) {
        // Catches whatever is passed to the desktop for these schemes, so no outside program
        // starts and the list of addresses can be compared.
        QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
    }
    frame->OnCommand(40114);  // no page: said in System
    EXPECT_EQ(test::TabLastLine(frame->Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* The help page quill-help.htm is not installed"));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(help) << "<html><body><p><a href=\"#end\">Down</a> "
                           "<a href=\"https://example.org/more\">More</a></p>"
                        <<
        [] {
            std::string filler;
            // The 200 paragraphs make the page taller than its view. Without them the jump to the
            // end would leave the scroll bar at 0 and prove nothing.
            for (int i = 0; i < 200; ++i) {
                filler += "<p>line</p>";
            }
            return filler;
        }() << "<h2 id=\"end\"><a name=\"end\"></a>The end</h2></body></html>\n";
    bool shown = false;
    WhenModalShown<CHelpDlg>([&](CHelpDlg& dialog) {
        shown = true;
        QTextBrowser* browser = dialog.Browser();
        EXPECT_TRUE(browser->isReadOnly());
        EXPECT_TRUE(browser->toPlainText().contains("The end"));
        EXPECT_TRUE(catcher.urls.empty());  // shown here, not handed to a browser
        EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
        dialog.FollowLink(QUrl("#end"));
        EXPECT_TRUE(catcher.urls.empty());  // a part of the page moves within it
        EXPECT_GT(browser->verticalScrollBar()->value(), 0);
        dialog.FollowLink(QUrl("https://example.org/more"));
        // Exactly one address is expected, so this also confirms that neither the page itself nor
        // "#end" was handed out.
        EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl("https://example.org/more")}));
        ASSERT_NE(dialog.DoneButton(), nullptr);
        dialog.accept();
    });
    frame->OnCommand(40114);
    std::filesystem::remove(help);
    // Handlers are registered for the whole process, so they are taken out again before the
    // catcher goes and other tests run.
    for (const char* scheme : {"file", "https"}) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace quill
