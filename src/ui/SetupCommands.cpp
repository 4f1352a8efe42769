#include <string>

#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/qt/OpenDocument.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/TopicBar.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/HelpDlg.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "view/qt/ChatView.h"
#include "view/qt/DesktopScheme.h"

// Preferences, About and Quick Help.

namespace quill {

namespace {

constexpr char HELP_FILE[] = "quill-help.htm";

}  // namespace

void CMainFrame::PreferencesCommand() {
    const PreferenceValues before = prefs_.GetValues();
    CPreferencesDlg::Run(prefs_, this);
    if (created_) {
        Secrets().KeepReadSecrets(before);
    }
    // Whichever button closed the sheet: the server list may have changed the
    // current server already.
    SaveSettings();
    if (destroyed_) {
        return;  // the program was asked to end while the sheet was up
    }
    Session().SetCodePage(prefs_.GetCodePage());

    const WideString nick = prefs_.GetNick();
    const std::string wire = Narrow(Session().CodePage(), nick);
    // A nick the server gave meanwhile (the sheet kept it) is no change to ask for.
    if (State().serverConnected && nick != before.Nick && wire != Session().CurrentNick()) {
        if (State().welcomeReceived) {
            // The nick the server knows stands until it confirms the new one.
            prefs_.SetNick(Widen(Session().CodePage(), Session().CurrentNick()));
            Session().SendNick(wire.c_str());
        } else {
            Session().SendNick(wire.c_str());
            Session().SetNick(wire.c_str());
        }
    }

    const PreferenceValues after = prefs_.GetValues();
    const bool schemeChanged = ApplyDesktopViewScheme(after.HighContrast != 0);
    if (after.ff != before.ff || after.fs != before.fs || schemeChanged) {
        SetSchemeBackground(*this);
        tabs_->RefontAllViews();
        if (topicBar_ != nullptr) {
            topicBar_->Refont();
            OnSize();
        }
    }
}

void CMainFrame::StartUp() {
    if (!firstStart_) {
        if (prefs_.GetValues().ConnectAtStart != 0) {
            ConnectCommand();
        }
        return;
    }
    // After the window has shown: the sheet sits over it.
    QTimer::singleShot(0, this, [this] {
        firstStart_ = false;
        // The file this sheet makes connects at each start until the user says otherwise.
        prefs_.Update([](PreferenceValues& values) { values.ConnectAtStart = 1; });
        const int result = CPreferencesDlg::Run(prefs_, this);
        prefs_.Save();
        if (destroyed_) {
            return;
        }
        Session().SetCodePage(prefs_.GetCodePage());
        tabs_->RefontAllViews();
        if (result == QDialog::Accepted && !prefs_.GetServer().empty()) {
            ConnectCommand();
        } else {
            ShowConnectHint();
        }
        inputLine_->setFocus();
    });
}

void CMainFrame::ShowConnectHint() {
    // One line, however often Enter is pressed before connecting.
    const CChatView* system = tabs_->Tab(0).view.get();
    const WideString hint = FormatRedLine(LoadString(IDS_NOT_CONNECTED_HINT));
    WideString last;
    system->LineTexts().Visit([&last](const ChatLine& line) {
        last = line.text;
        return true;
    });
    if (last != hint) {
        tabs_->AppendToTab(SYSTEM_TAB, hint);
    }
}

void CMainFrame::AboutCommand() {
    CAboutDlg::Run(this);
}

// The help page beside the program in a build tree, in the data folder once
// installed, shown inside Quill: a phone may have no browser.
void CMainFrame::QuickHelpCommand() {
    const std::string path = DataFilePath(HELP_FILE);
    if (path.empty()) {
        tabs_->AppendToTab(SYSTEM_TAB, FormatRedLine(FormatText(LoadString(IDS_HELP_MISSING),
                                                                {Utf8ToWide(HELP_FILE)})));
        return;
    }
    CHelpDlg::Run(this, QString::fromStdString(path));
    inputLine_->setFocus();
}

}  // namespace quill
