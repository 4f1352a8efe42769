#include <string>

#include "base/CodePage.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/qt/OpenDocument.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/PreferencesDlg.h"

// Preferences, About and Quick Help.

namespace quill {

namespace {

constexpr char HELP_FILE[] = "quill-help.htm";

}  // namespace

void CMainFrame::PreferencesCommand() {
    const PreferenceValues before = prefs_.GetValues();
    CPreferencesDlg::Run(prefs_, this);
    // Whichever button closed the sheet: the server list may have changed the
    // current server already.
    prefs_.Save();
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
    if (after.ff != before.ff || after.fs != before.fs) {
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
