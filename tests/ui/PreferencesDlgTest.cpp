// The Preferences sheet, offscreen with its real pages: what each page shows
// and writes back, the server list, the number and folder rules, the sound
// file chooser, and the Server page's own scrolling under the keyboard.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <memory>

#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "ui/dialogs/prefs/IdentPage.h"
#include "ui/dialogs/prefs/MiscPage.h"
#include "ui/dialogs/prefs/NotificationsPage.h"
#include "ui/dialogs/prefs/ServerPage.h"
#include "ui/dialogs/prefs/UserPage.h"

namespace quill {
namespace {

using test::WhenModalShown;

// The starting settings, and the values the tests expect back. Slot 1 is current and filled in,
// slot 3 is the one to switch to, and the remaining slots keep their defaults. A value changed
// here must also change in the tables of shown values below.
PreferenceValues SampleValues() {
    PreferenceValues v;
    v.Nick = u"ada";
    v.User = u"lovelace";
    v.FullName = u"Ada L.";
    v.Email = u"ada@example.org";
    v.NewMsgSound = 1;
    v.SndFile = u"/snd/new.wav";
    v.Vibrate = 0;
    v.PvtMsgSound = 0;
    v.PvtSndFile = u"/snd/pvt.wav";
    v.PvtVibrate = 1;
    v.PvtBalloon = 1;
    v.Logging = 1;
    v.LogPath = u"/home/ada/Logs";
    v.ff = 2;
    v.fs = 1;
    v.Identd = 1;
    v.UserID = u"ada_id";
    v.UNIX = u"LINUX";
    v.IDPort = 1113;
    v.aserv = 1;
    // The order is host, password, port, code page, the flag behind check box 1052, and the
    // commands. Commands are stored with CR LF between lines, though the page shows them with a
    // bare line feed.
    v.servers[1] = ServerSlot{u"irc.one.test", u"secret", 6697, 20866, 1, u"/join #a\r\n/join #b"};
    v.servers[3] = ServerSlot{u"irc.three.test", u"", 7000, 65001, 0, u"/join #three"};
    return v;
}

// Each test gets a sheet over its own preferences, open on the User page. The helpers drive it by
// clicks and keys where the input rules matter, and the tests then compare what prefs_ holds.
class PreferencesDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs_.SetValues(SampleValues());
        sheet_ = std::make_unique<CPreferencesDlg>(prefs_, nullptr);
        sheet_->resize(360, 640);
        sheet_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
    }
    void TearDown() override { sheet_.reset(); }

    // Indexes follow the tabs: 0 User, 1 Server, 2 Notifications, 3 Misc., 4 Ident. A page fills
    // its controls when it is first shown, so a test shows it before using them.
    void ShowPage(int index) {
        sheet_->Pages()->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // Ids repeat between pages: 1052 is a check box on the Server page and a line edit on the
    // Ident page. A control is therefore found by page, id and type together. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    template <class T>
    T* On(CPreferencePage* page, int id) {
        T* control = page->ControlAs<T>(id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    QString Text(CPreferencePage* page, int id) { return On<QLineEdit>(page, id)->text(); }
    // Types key by key, because setText would bypass the field's validator. Characters that the
    // field refuses are simply missing from the text afterwards.
    void Type(CPreferencePage* page, int id, const QString& text) {
        QLineEdit* edit = On<QLineEdit>(page, id);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void Ok() {
        QTest::mouseClick(sheet_->Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    void Cancel() {
        QTest::mouseClick(sheet_->Buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }

    // Declared before sheet_, so it is destroyed after the sheet that writes to it.
    CPreferences prefs_;
    std::unique_ptr<CPreferencesDlg> sheet_;
};

TEST_F(PreferencesDlgTest, FivePagesInOrderUnderTheSheetsTitle) {
    EXPECT_EQ(sheet_->windowTitle(), "Preferences");
    const char* labels[] = {"User", "Server", "Notifications", "Misc.", "Ident"};
    ASSERT_EQ(sheet_->Pages()->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sheet_->Pages()->tabText(i), labels[i]);
    }
    EXPECT_EQ(sheet_->Pages()->currentIndex(), 0);
    EXPECT_TRUE(sheet_->User()->WasOpened());
    // Pages open one by one as they are shown, and the tests below rely on it: a page that was not
    // opened writes nothing on OK.
    EXPECT_FALSE(sheet_->Server()->WasOpened());
}

TEST_F(PreferencesDlgTest, EveryPageShowsItsSettingsAndOkWithoutChangesKeepsThem) {
    // Opens all five pages, so that each one has loaded its values and takes part in the write on
    // OK at the end.
    for (int i = 0; i < 5; ++i) {
        ShowPage(i);
    }
    struct Edit {
        CPreferencePage* page;
        int id;
        const char* shown;
    };
    const Edit edits[] = {
        {sheet_->User(), 1002, "ada"},
        {sheet_->User(), 1003, "lovelace"},
        {sheet_->User(), 1000, "Ada L."},
        {sheet_->User(), 1001, "ada@example.org"},
        {sheet_->Server(), 1004, "irc.one.test"},
        {sheet_->Server(), 1006, "6697"},
        {sheet_->Server(), 1007, "secret"},
        {sheet_->Notifications(), 1032, "/snd/new.wav"},
        {sheet_->Notifications(), 1034, "/snd/pvt.wav"},
        {sheet_->Misc(), 1036, "/home/ada/Logs"},
        {sheet_->Ident(), 1051, "ada_id"},
        {sheet_->Ident(), 1052, "LINUX"},
        {sheet_->Ident(), 1053, "1113"},
    };
    for (const Edit& e : edits) {
        EXPECT_EQ(Text(e.page, e.id), e.shown) << "control " << e.id;
    }
    struct Check {
        CPreferencePage* page;
        int id;
        bool ticked;
    };
    const Check checks[] = {
        {sheet_->Server(), 1052, true},         {sheet_->Notifications(), 1031, true},
        {sheet_->Notifications(), 1053, false}, {sheet_->Notifications(), 1033, false},
        {sheet_->Notifications(), 1054, true},  {sheet_->Notifications(), 1055, true},
        {sheet_->Misc(), 1034, true},           {sheet_->Ident(), 1050, true},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(On<QCheckBox>(c.page, c.id)->isChecked(), c.ticked) << "control " << c.id;
    }
    EXPECT_EQ(On<QLineEdit>(sheet_->Server(), 1007)->echoMode(), QLineEdit::Password);
    // The stored "/join #a\r\n/join #b" has become two lines parted by a single line feed.
    EXPECT_EQ(On<QPlainTextEdit>(sheet_->Server(), 1058)->toPlainText(), "/join #a\n/join #b");

    // The server list: the five hosts in slot order, the current one selected.
    QComboBox* servers = On<QComboBox>(sheet_->Server(), 1033);
    ASSERT_EQ(servers->count(), 5);
    EXPECT_EQ(servers->itemText(3), "irc.three.test");
    EXPECT_EQ(servers->currentIndex(), 1);
    // The 18 code pages, each carrying its number; KOI8-U is selected.
    QComboBox* pages = On<QComboBox>(sheet_->Server(), 1008);
    ASSERT_EQ(pages->count(), 18);
    EXPECT_EQ(pages->itemText(0), "Active Code Page");
    EXPECT_EQ(pages->itemData(0).toUInt(), 0u);
    EXPECT_EQ(pages->itemText(17), "UTF-8 (Unicode)");
    EXPECT_EQ(pages->itemData(17).toUInt(), 65001u);
    EXPECT_EQ(pages->currentText(), "Ukranian - KOI8-U");
    EXPECT_EQ(pages->currentData().toUInt(), 20866u);
    // The font lists and their entries.
    QComboBox* face = On<QComboBox>(sheet_->Misc(), 1057);
    QComboBox* size = On<QComboBox>(sheet_->Misc(), 1056);
    // The settings hold list indexes, not names: ff = 2 picks the third face, Courier New, and fs
    // = 1 the second size, Medium.
    ASSERT_EQ(face->count(), 3);
    EXPECT_EQ(face->itemText(1), "Verdana");
    EXPECT_EQ(face->currentText(), "Courier New");
    ASSERT_EQ(size->count(), 6);
    EXPECT_EQ(size->itemText(2), "Large");
    EXPECT_EQ(size->itemText(5), "32 px");
    EXPECT_EQ(size->currentText(), "Medium");

    Ok();
    EXPECT_FALSE(sheet_->isVisible());
    EXPECT_EQ(sheet_->result(), QDialog::Accepted);
    // Comparing the whole structure catches a value that changes on its way through a control,
    // such as the line break in the commands or a port turned into text and back.
    EXPECT_EQ(prefs_.GetValues(), SampleValues());
}

TEST_F(PreferencesDlgTest, OkWritesEveryEditedPageBack) {
    Type(sheet_->User(), 1002, "grace");
    Type(sheet_->User(), 1001, "grace@example.org");
    ShowPage(1);
    Type(sheet_->Server(), 1004, "irc.new.test");
    Type(sheet_->Server(), 1006, "6660");
    Type(sheet_->Server(), 1007, "pw2");
    // Entry 17 is UTF-8, so the slot is expected to store 65001, the number the entry carries, and
    // not its index.
    On<QComboBox>(sheet_->Server(), 1008)->setCurrentIndex(17);
    On<QCheckBox>(sheet_->Server(), 1052)->setChecked(false);
    QPlainTextEdit* commands = On<QPlainTextEdit>(sheet_->Server(), 1058);
    commands->clear();
    QTest::keyClicks(commands, "/join #x");
    QTest::keyClick(commands, Qt::Key_Return);  // a new line, not OK
    QTest::keyClicks(commands, "/j #y");
    EXPECT_TRUE(sheet_->isVisible());
    ShowPage(2);
    On<QCheckBox>(sheet_->Notifications(), 1053)->setChecked(true);
    Type(sheet_->Notifications(), 1034, "/other.wav");
    ShowPage(3);
    On<QCheckBox>(sheet_->Misc(), 1034)->setChecked(false);
    On<QComboBox>(sheet_->Misc(), 1057)->setCurrentIndex(0);
    On<QComboBox>(sheet_->Misc(), 1056)->setCurrentIndex(2);
    ShowPage(4);
    On<QCheckBox>(sheet_->Ident(), 1050)->setChecked(false);
    Type(sheet_->Ident(), 1053, "70000");  // the ident port is kept as typed
    Type(sheet_->Ident(), 1052, "OTHER");
    Ok();

    // Starts from the sample, so the comparison also proves that the fields not edited, and the
    // four other slots, came through unchanged.
    PreferenceValues expected = SampleValues();
    expected.Nick = u"grace";
    expected.Email = u"grace@example.org";
    // The Return typed into the commands is stored as CR LF.
    expected.servers[1] = ServerSlot{u"irc.new.test", u"pw2", 6660, 65001, 0, u"/join #x\r\n/j #y"};
    expected.Vibrate = 1;
    expected.PvtSndFile = u"/other.wav";
    expected.Logging = 0;
    expected.ff = 0;
    expected.fs = 2;
    expected.Identd = 0;
    expected.IDPort = 70000;
    expected.UNIX = u"OTHER";
    EXPECT_EQ(prefs_.GetValues(), expected);
}

TEST_F(PreferencesDlgTest, CancelWritesNothingBack) {
    Type(sheet_->User(), 1002, "changed");
    ShowPage(4);
    Type(sheet_->Ident(), 1051, "changed");
    Cancel();
    EXPECT_EQ(sheet_->result(), QDialog::Rejected);
    EXPECT_EQ(prefs_.GetValues(), SampleValues());
}

TEST_F(PreferencesDlgTest, APageNeverOpenedKeepsItsValues) {
    // Changed behind the sheet's back: only the pages that were shown write.
    PreferenceValues meanwhile = prefs_.GetValues();
    meanwhile.LogPath = u"/kept/";  // the Misc. page would trim it
    meanwhile.IDPort = 4113;
    // SetUp has already shown the User page, whose nick field still holds "ada"; writing that
    // field back would undo this change.
    meanwhile.Nick = u"overwritten";
    prefs_.SetValues(meanwhile);
    Ok();
    const PreferenceValues after = prefs_.GetValues();
    EXPECT_EQ(after.LogPath, u"/kept/");
    EXPECT_EQ(after.IDPort, 4113u);
    // The User page was shown, but its nick field was not touched.
    EXPECT_EQ(after.Nick, u"overwritten");
}

// The server renames the user while the sheet is open: OK keeps the new nick
// unless the user typed one; the other untouched fields write nothing either.
TEST_F(PreferencesDlgTest, AValueChangedWhileTheSheetIsOpenSurvivesAnUntouchedField) {
    for (int i = 0; i < 5; ++i) {
        ShowPage(i);
    }
    prefs_.SetNick(u"ada_");  // as the network worker does on the server's NICK
    PreferenceValues meanwhile = prefs_.GetValues();
    meanwhile.servers[1].jcmd = u"/join #moved";
    meanwhile.PvtBalloon = 0;
    prefs_.SetValues(meanwhile);
    // One typed field gives the User page something to write, while its nick field next to it
    // still shows the outdated "ada".
    Type(sheet_->User(), 1003, "typed");
    Ok();
    // Built on the values changed meanwhile: the nick "ada_", the moved commands and the cleared
    // balloon flag must survive, and the typed user name is the one difference.
    PreferenceValues expected = meanwhile;
    expected.User = u"typed";
    EXPECT_EQ(prefs_.GetValues(), expected);

    // Typed over, the nick is the user's again.
    CPreferencesDlg again(prefs_, nullptr);
    again.show();
    // Set after the new sheet has loaded "ada_", so the field and the stored nick differ until the
    // user types.
    prefs_.SetNick(u"ada__");
    QLineEdit* nick = again.User()->ControlAs<QLineEdit>(1002);
    ASSERT_NE(nick, nullptr);
    EXPECT_EQ(nick->text(), "ada_");
    nick->clear();
    QTest::keyClicks(nick, "grace");
    again.accept();
    EXPECT_EQ(prefs_.GetNick(), u"grace");
}

// Stored values longer than a field takes from typing are shown whole and
// come back whole from an untouched field; typing still stops at the limit.
TEST_F(PreferencesDlgTest, UntouchedFieldsGiveBackWhatIsStoredHoweverLong) {
    PreferenceValues v = prefs_.GetValues();
    v.Nick = WideString(300, u'n');
    v.servers[1].jcmd = WideString(673, u'j');
    v.servers[1].pwd = WideString(300, u'p');
    v.servers[1].SaslPwd = WideString(300, u's');
    v.servers[1].CertFile = u"/" + WideString(400, u'c');
    // Negotiation and a login method are switched on so that the account field is enabled; a
    // disabled field would take no keys further down.
    v.servers[1].Cap = 1;
    v.servers[1].SaslMech = 1;
    v.SndFile = u"/" + WideString(300, u'w');
    v.LogPath = u"/" + WideString(300, u'l');
    prefs_.SetValues(v);
    // The sheet from SetUp had already loaded the short nick into its User page, so a new one is
    // made over the long values.
    sheet_ = std::make_unique<CPreferencesDlg>(prefs_, nullptr);
    sheet_->show();
    for (int i = 0; i < 5; ++i) {
        ShowPage(i);
    }
    EXPECT_EQ(Text(sheet_->Server(), 1103).size(), 300);
    // The slash and the 400 characters after it.
    EXPECT_EQ(Text(sheet_->Server(), 1105).size(), 401);
    QPlainTextEdit* commands = On<QPlainTextEdit>(sheet_->Server(), 1058);
    EXPECT_EQ(commands->toPlainText().size(), 673);
    // Typing more is refused, in the line edits and in the commands.
    QLineEdit* password = On<QLineEdit>(sheet_->Server(), 1007);
    // Puts the cursor at the end with nothing selected. Typing over a selection would replace
    // text, not add to it, and so would not test the limit.
    password->end(false);
    QTest::keyClicks(password, "xy");
    EXPECT_EQ(password->text(), QString(300, u'p'));
    commands->moveCursor(QTextCursor::End);
    QTest::keyClicks(commands, "zz");
    EXPECT_EQ(commands->toPlainText(), QString(673, u'j'));
    // Shortened, a field takes no more than its limit again.
    Type(sheet_->Server(), 1102, QString(300, u'a'));
    EXPECT_EQ(Text(sheet_->Server(), 1102).size(), PREF_TEXT_MAX);
    Ok();
    // The account is the one field typed into successfully, so it alone differs from the long
    // values that were stored.
    v.servers[1].SaslUser = WideString(PREF_TEXT_MAX, u'a');
    EXPECT_EQ(prefs_.GetValues(), v);
}

TEST_F(PreferencesDlgTest, ChoosingAnotherServerStoresTheShownSlotAndSwitchesAtOnce) {
    ShowPage(1);
    CServerPage* page = sheet_->Server();
    Type(page, 1004, "edited.test");
    Type(page, 1006, "7001");
    Type(page, 1007, "pw");
    On<QComboBox>(page, 1008)->setCurrentIndex(2);  // 1251
    On<QCheckBox>(page, 1052)->setChecked(false);
    On<QPlainTextEdit>(page, 1058)->setPlainText("/join #edited");

    QComboBox* servers = On<QComboBox>(page, 1033);
    // The change signal of the list stores the shown slot and moves aserv at once, with no OK; the
    // values are read straight afterwards to show it.
    servers->setCurrentIndex(3);
    PreferenceValues now = prefs_.GetValues();
    EXPECT_EQ(now.aserv, 3u);
    EXPECT_EQ(now.servers[1], (ServerSlot{u"edited.test", u"pw", 7001, 1251, 0, u"/join #edited"}));
    // The new slot's values are shown.
    EXPECT_EQ(Text(page, 1004), "irc.three.test");
    EXPECT_EQ(Text(page, 1006), "7000");
    EXPECT_EQ(Text(page, 1007), "");
    EXPECT_FALSE(On<QCheckBox>(page, 1052)->isChecked());
    EXPECT_EQ(On<QComboBox>(page, 1008)->currentData().toUInt(), 65001u);
    EXPECT_EQ(On<QPlainTextEdit>(page, 1058)->toPlainText(), "/join #three");
    // The list keeps the labels it opened with.
    EXPECT_EQ(servers->itemText(1), "irc.one.test");

    // The same entry again changes nothing, even with edits shown.
    Type(page, 1004, "not stored");
    // Called directly, because setCurrentIndex with the index already selected sends no signal.
    // Selecting slot 3 again must neither store the typed host nor reload the fields.
    page->OnServerSelected(3);
    EXPECT_EQ(prefs_.GetValues(), now);

    // Cancel drops "not stored", which was typed after the switch, but does not undo the switch or
    // the edits stored with it.
    Cancel();
    now = prefs_.GetValues();
    EXPECT_EQ(now.aserv, 3u);
    EXPECT_EQ(now.servers[1].Server, u"edited.test");
    EXPECT_EQ(now.servers[3].Server, u"irc.three.test");
}

// Follows the login controls through their dependencies: check box 1100 enables the method list
// 1101, and the chosen method decides whether the account and password fields take input. The
// values are then saved and read back through a second sheet.
TEST_F(PreferencesDlgTest, TheNetworkLoginGroupCarriesTheSlotsLoginSettings) {
    ShowPage(1);
    CServerPage* page = sheet_->Server();
    // A slot stored before has all of it off, and the login waits for the negotiation.
    EXPECT_FALSE(On<QCheckBox>(page, 1100)->isChecked());
    EXPECT_FALSE(On<QComboBox>(page, 1101)->isEnabled());
    On<QCheckBox>(page, 1100)->setChecked(true);
    On<QComboBox>(page, 1101)->setCurrentIndex(2);  // EXTERNAL: no account, no password
    EXPECT_FALSE(On<QLineEdit>(page, 1102)->isEnabled());
    EXPECT_FALSE(On<QLineEdit>(page, 1103)->isEnabled());
    On<QComboBox>(page, 1101)->setCurrentIndex(1);  // PLAIN
    EXPECT_TRUE(On<QLineEdit>(page, 1102)->isEnabled());
    EXPECT_EQ(On<QLineEdit>(page, 1103)->echoMode(), QLineEdit::Password);
    Type(page, 1102, "ada");
    Type(page, 1103, "s3cret");
    On<QCheckBox>(page, 1104)->setChecked(true);
    Type(page, 1105, "/home/ada/ada.pem");
    Type(page, 1106, "/home/ada/ada.key");
    EXPECT_EQ(On<QLineEdit>(page, 1107)->echoMode(), QLineEdit::Password);
    Type(page, 1107, "key phrase");
    Type(page, 1108, "ab:cd:ef");
    On<QComboBox>(page, 1101)->setCurrentIndex(3);  // SCRAM-SHA-256 takes the account too
    EXPECT_TRUE(On<QLineEdit>(page, 1103)->isEnabled());
    // Back to PLAIN, the method expected in the slot as 1. The account and password typed earlier
    // must outlast the changes of method.
    On<QComboBox>(page, 1101)->setCurrentIndex(1);
    Ok();
    const PreferenceValues values = prefs_.GetValues();
    const ServerSlot& slot = values.servers[values.aserv];
    EXPECT_EQ(slot.Cap, 1u);
    EXPECT_EQ(slot.SaslMech, 1u);
    EXPECT_EQ(slot.SaslUser, u"ada");
    EXPECT_EQ(slot.SaslPwd, u"s3cret");
    EXPECT_EQ(slot.SaslOverPlain, 1u);
    EXPECT_EQ(slot.CertFile, u"/home/ada/ada.pem");
    EXPECT_EQ(slot.KeyFile, u"/home/ada/ada.key");
    EXPECT_EQ(slot.KeyPwd, u"key phrase");
    EXPECT_EQ(slot.TrustFp, u"ab:cd:ef");
    // The other slots keep theirs.
    EXPECT_EQ(values.servers[(values.aserv + 1) % SERVER_SLOTS].Cap, 0u);

    // Shown again as stored, for the slot that is chosen.
    CPreferencesDlg again(prefs_, nullptr);
    again.show();
    again.Pages()->setCurrentIndex(1);
    QApplication::processEvents();
    CServerPage* shown = again.Server();
    EXPECT_TRUE(On<QCheckBox>(shown, 1100)->isChecked());
    EXPECT_EQ(On<QComboBox>(shown, 1101)->currentData().toUInt(), 1u);
    EXPECT_EQ(Text(shown, 1102), "ada");
    EXPECT_EQ(Text(shown, 1105), "/home/ada/ada.pem");
}

TEST_F(PreferencesDlgTest, ACodePageNotInTheListIsKept) {
    PreferenceValues v = prefs_.GetValues();
    v.servers[1].CodePage = 12345;
    // The Server page has not been shown yet, so it loads this number when it opens.
    prefs_.SetValues(v);
    ShowPage(1);
    // No entry carries 12345, so none is selected. With no selection currentData() converts to 0,
    // and writing that back on OK would lose the stored number.
    EXPECT_EQ(On<QComboBox>(sheet_->Server(), 1008)->currentIndex(), -1);
    Ok();
    EXPECT_EQ(prefs_.GetValues().servers[1].CodePage, 12345u);
}

TEST_F(PreferencesDlgTest, PortFieldsTakeDigitsOnlyAndAnEmptyPortIsZero) {
    ShowPage(1);
    QLineEdit* port = On<QLineEdit>(sheet_->Server(), 1006);
    Type(sheet_->Server(), 1006, "70000");
    // Each key is checked against the number it would make: 7, 70, 700 and 7000 fit, and the last
    // 0 would give 70000.
    EXPECT_EQ(port->text(), "7000");  // a sixth digit or a number above 65535 is refused
    Type(sheet_->Server(), 1006, "65535");
    EXPECT_EQ(port->text(), "65535");
    Type(sheet_->Server(), 1006, "66a-5");
    // The letter and the minus sign are dropped one by one, and the digits around them stay.
    EXPECT_EQ(port->text(), "665");
    port->clear();
    ShowPage(4);
    // The ident port takes digits only as well, though it has no upper bound at 65535: another
    // test stores 70000 in it.
    Type(sheet_->Ident(), 1053, "1x2");
    EXPECT_EQ(Text(sheet_->Ident(), 1053), "12");
    On<QLineEdit>(sheet_->Ident(), 1053)->clear();
    Ok();
    EXPECT_EQ(prefs_.GetValues().servers[1].Port, 0);
    EXPECT_EQ(prefs_.GetValues().IDPort, 0u);
}

TEST_F(PreferencesDlgTest, LogFolderLosesOneClosingSeparatorAndGoesToTheLog) {
    EXPECT_EQ(TrimFolder(u"\\Storage Card\\Logs\\"), u"\\Storage Card\\Logs");
    // One separator is removed, of either kind, so a doubled one leaves the other behind.
    EXPECT_EQ(TrimFolder(u"\\Logs//"), u"\\Logs/");
    EXPECT_EQ(TrimFolder(u"/home/ada/Logs/"), u"/home/ada/Logs");
    EXPECT_EQ(TrimFolder(u"/home/ada/Logs"), u"/home/ada/Logs");
    EXPECT_EQ(TrimFolder(u""), u"");

    // The chat log is shared by the whole process and OK changes its folder, so the old folder is
    // kept and put back at the end for the tests that follow.
    const WideString folderBefore = GlobalChatLog().Folder();
    ShowPage(3);
    Type(sheet_->Misc(), 1036, "\\Storage Card\\Logs\\");
    Ok();
    EXPECT_EQ(prefs_.GetValues().LogPath, u"\\Storage Card\\Logs");
    EXPECT_EQ(GlobalChatLog().Folder(), u"\\Storage Card\\Logs");
    GlobalChatLog().SetFolder(folderBefore);
}

TEST_F(PreferencesDlgTest, TheMiscPageKeepsTheLinesOfEachTabAndTheNickColours) {
    ShowPage(3);
    QSpinBox* lines = On<QSpinBox>(sheet_->Misc(), 1060);
    QCheckBox* colours = On<QCheckBox>(sheet_->Misc(), 1061);
    // The sample sets neither of these two values, so the page shows the defaults: 2000 lines, and
    // nick colours on.
    EXPECT_EQ(lines->value(), 2000);
    EXPECT_TRUE(colours->isChecked());
    // The box takes 100 to 20000 lines only.
    lines->setValue(50);
    EXPECT_EQ(lines->value(), 100);
    lines->setValue(30000);
    EXPECT_EQ(lines->value(), 20000);
    lines->clear();
    // Typing passes through 5 and 50, which lie below the minimum. The spin box accepts them as
    // unfinished input, where setValue would raise them to 100 at once.
    QTest::keyClicks(lines, "5000");
    colours->setChecked(false);
    Ok();
    EXPECT_EQ(prefs_.GetValues().ViewLines, 5000u);
    EXPECT_EQ(prefs_.GetValues().NickColors, 0u);
}

TEST_F(PreferencesDlgTest, AfterConnectCommandsStopAtFiveHundredStoredCharacters) {
    ShowPage(1);
    QPlainTextEdit* commands = On<QPlainTextEdit>(sheet_->Server(), 1058);
    commands->clear();
    QTest::keyClicks(commands, QString(498, u'a'));
    QTest::keyClick(commands, Qt::Key_Return);  // a line break is stored as two characters
    QTest::keyClicks(commands, "bbb");
    // The 498 letters and the two stored characters of the break make 500, so all three b's are
    // refused. The shown text is one shorter, 499, as it holds the break as a single character.
    EXPECT_EQ(commands->toPlainText(), QString(498, u'a') + u'\n');
    commands->clear();
    commands->insertPlainText(QString(600, u'c'));  // a paste beyond the limit is cut
    EXPECT_EQ(commands->toPlainText(), QString(500, u'c'));
    Ok();
    EXPECT_EQ(prefs_.GetValues().servers[1].jcmd, WideString(500, u'c'));
    // CR LF, a lone LF and a lone CR each become one CR LF, so text from any source is stored in
    // the same form.
    EXPECT_EQ(StoredCommands("a\r\nb\nc\rd"), u"a\r\nb\r\nc\r\nd");
    EXPECT_EQ(ShownCommands(u"a\r\nb"), "a\nb");
}

TEST_F(PreferencesDlgTest, LabelsAreBoldAndCheckBoxesAndButtonsAreNot) {
    for (int i = 0; i < 5; ++i) {
        ShowPage(i);
    }
    const std::vector<CPreferencePage*> pages = {
        sheet_->User(), sheet_->Server(), sheet_->Notifications(), sheet_->Misc(), sheet_->Ident()};
    int labels = 0;
    for (CPreferencePage* page : pages) {
        // findChildren also searches nested widgets, so labels inside group boxes are checked and
        // counted.
        for (const QLabel* label : page->findChildren<QLabel*>()) {
            EXPECT_TRUE(label->font().bold()) << label->text().toStdString();
            ++labels;
        }
        for (const QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            EXPECT_FALSE(button->font().bold()) << button->text().toStdString();
        }
    }
    // The Server page's own and its login group's; the Notifications page's
    // highlight words; the Misc. page's fonts and lines.
    EXPECT_EQ(labels, 4 + (6 + 7) + 1 + (2 + 1) + 3);
    // Looked up with ControlAs itself, since On would report the expected null as a failure.
    EXPECT_EQ(sheet_->User()->ControlAs<QLabel>(1002), nullptr);  // the id names the edit
    EXPECT_EQ(On<QLabel>(sheet_->Server(), 1059)->text(), "Execute after connect:");
}

TEST_F(PreferencesDlgTest, SoundFileChooserFillsTheEditAndCancelLeavesTheSetting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sound = dir.filePath("ding.wav");
    // An empty file is enough, because the test compares paths and does not play the sound.
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    ShowPage(2);
    CNotificationsPage* page = sheet_->Notifications();
    QStringList filters;
    // Arranged before the click, because the click does not return until the chooser has been
    // closed.
    WhenModalShown<QFileDialog>([&](QFileDialog& chooser) {
        filters = chooser.nameFilters();
        chooser.selectFile(sound);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&chooser, "accept");
    });
    QTest::mouseClick(On<QPushButton>(page, 1035), Qt::LeftButton);
    EXPECT_EQ(Text(page, 1032), sound);
    EXPECT_EQ(filters, (QStringList{"(*.wav)", "(*.*)"}));

    // A chooser closed without a file leaves the other edit alone.
    WhenModalShown<QFileDialog>([](QFileDialog& chooser) { chooser.reject(); });
    QTest::mouseClick(On<QPushButton>(page, 1036), Qt::LeftButton);
    EXPECT_EQ(Text(page, 1034), "/snd/pvt.wav");

    Cancel();
    // The chosen path had reached the edit field but not the preferences, so Cancel leaves the old
    // sound in place.
    EXPECT_EQ(prefs_.GetValues().SndFile, u"/snd/new.wav");
}

// The resource text holds pairs of a label and a pattern, each closed by "#". The pattern goes in
// brackets after the label, unless the label already shows it, as "(*.wav)" does. A label without
// a pattern gets empty brackets, and an empty text gives no filter.
TEST(FileFiltersTest, ResourceListBecomesQtFilters) {
    EXPECT_EQ(FileFiltersFromResource(u"(*.wav)#*.wav#(*.*)#*.*##"), "(*.wav);;(*.*)");
    EXPECT_EQ(FileFiltersFromResource(u"Sounds#*.wav##"), "Sounds (*.wav)");
    EXPECT_EQ(FileFiltersFromResource(u""), "");
    EXPECT_EQ(FileFiltersFromResource(u"odd#"), "odd ()");
}

TEST_F(PreferencesDlgTest, ServerPageScrollsUnderTheKeyboardInPortraitOnly) {
    ShowPage(1);
    CServerPage* page = sheet_->Server();
    const int h = page->height();
    // Above 60 the half page is at least 30, so the step checked below is h / 2; the minimum of 30
    // is covered by PageScrollTest.
    ASSERT_GT(h, 60);
    const int step = std::max(h / 2, 30);
    InputPanelState keyboard;
    keyboard.flags = SIPF_ON | SIPF_DOCKED;

    page->OnInputPanelChange(keyboard, QSize(1280, 800));  // a desktop: no bar
    EXPECT_TRUE(page->PageScrollBar()->isHidden());

    page->OnInputPanelChange(keyboard, QSize(720, 1440));
    EXPECT_FALSE(page->PageScrollBar()->isHidden());
    EXPECT_EQ(page->PageScrollBar()->height(), h);
    // right() is the last column inside the bar, so width - 1 means that it lies flush with the
    // page's edge.
    EXPECT_EQ(page->PageScrollBar()->geometry().right(), page->width() - 1);
    EXPECT_EQ(page->PageScrollBar()->maximum(), h);
    EXPECT_EQ(page->PageScrollBar()->pageStep(), h * 3 / 4);

    page->OnScrollRequest(PAGE_LINE_DOWN);
    EXPECT_EQ(page->ScrollPosition(), step);
    // Scrolling moves the container of the controls up by the position, while the bar stays
    // outside that movement.
    EXPECT_EQ(page->Controls()->y(), -step);
    EXPECT_EQ(page->PageScrollBar()->value(), step);
    EXPECT_EQ(page->PageScrollBar()->y(), 0);  // the bar stays where it is
    // The bar's own step goes by the same rule, never past the page height.
    page->PageScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The second action is needed when the height is odd: for 401 the steps of 200 reach 200 and
    // then 400, and this one adds the last 1.
    page->PageScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(page->ScrollPosition(), h);
    EXPECT_EQ(page->Controls()->y(), -h);
    page->OnScrollRequest(PAGE_LINE_UP);
    EXPECT_EQ(page->ScrollPosition(), h - step);

    page->OnInputPanelChange(InputPanelState{}, QSize(720, 1440));  // the keyboard went
    // Without the keyboard the page returns to the top, so no control is left above the edge with
    // no bar to bring it back.
    EXPECT_EQ(page->ScrollPosition(), 0);
    EXPECT_EQ(page->Controls()->y(), 0);
    EXPECT_TRUE(page->PageScrollBar()->isHidden());
}

TEST(PageScrollTest, StepsAreHalfThePageOrThirtyAndStayWithinThePage) {
    // The change is a signed distance from the position, not a new position. The thumb value
    // matters for the two thumb requests and is 0 in the other rows.
    struct Case {
        int request, position, height, thumb, change;
    };
    // For a height of 400 the step is 200, cut to 100 from position 300. For 40 the half would be
    // 20, so 30 applies, and from 30 just 10 remain. A thumb at 900 is held to 400, which is 300
    // away from 100. PAGE_BOTTOM moves 50, or the 20 left from 380, and the unknown request 99
    // moves nothing.
    const Case cases[] = {
        {PAGE_LINE_DOWN, 0, 400, 0, 200},
        {PAGE_PAGE_DOWN, 300, 400, 0, 100},
        {PAGE_LINE_DOWN, 400, 400, 0, 0},
        {PAGE_LINE_DOWN, 0, 40, 0, 30},
        {PAGE_LINE_DOWN, 30, 40, 0, 10},
        {PAGE_LINE_UP, 0, 400, 0, 0},
        {PAGE_PAGE_UP, 150, 400, 0, -150},
        {PAGE_LINE_UP, 20, 40, 0, -20},
        {PAGE_THUMB_TRACK, 100, 400, 250, 150},
        {PAGE_THUMB_POSITION, 100, 400, 900, 300},
        {PAGE_TOP, 120, 400, 0, -120},
        {PAGE_TOP, 0, 400, 0, 0},
        {PAGE_BOTTOM, 100, 400, 0, 50},
        {PAGE_BOTTOM, 380, 400, 0, 20},
        {99, 100, 400, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageScrollChange(c.request, c.position, c.height, c.thumb), c.change)
            << c.request << " at " << c.position << " of " << c.height;
    }
}

}  // namespace
}  // namespace quill
