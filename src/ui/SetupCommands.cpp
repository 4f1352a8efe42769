#include <string>

#include "base/CodePage.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/qt/OpenDocument.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/PreferencesDlg.h"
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
    if (State().serverConnected && nick != before.Nick) {
        const std::string wire = Narrow(Session().CodePage(), nick);
        if (State().welcomeReceived) {
            // The old nick stands until the server confirms the new one.
            prefs_.SetNick(before.Nick);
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
    }
}

void CMainFrame::AboutCommand() {
    CAboutDlg::Run(this);
}

// The help page beside the program in a build tree, in the data folder once
// installed; a missing page shows nothing.
void CMainFrame::QuickHelpCommand() {
    const std::string path = DataFilePath(HELP_FILE);
    if (!path.empty()) {
        OpenDocument(Utf8ToWide(path));
    }
}

}  // namespace quill
