/*
 * Lets the user pick a channel from the server's list and go to it. The model is created on first
 * use as a child of the window and outlives each dialog, so reopening shows the entries already
 * kept. ChannelListCommand asks the server only when nothing is kept and no list is arriving.
 * After Run returns, the chosen channel's tab is selected, or a join is sent.
 */
#include "ui/MainFrame.h"

// The channel list: its entries, kept by the window, and the dialog that
// shows them.

#include <QLineEdit>
#include <QTimer>

#include "base/CodePage.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "settings/Preferences.h"
#include "ui/ChannelListModel.h"
#include "ui/TabBar.h"
#include "ui/dialogs/ChannelListDlg.h"

namespace quill {

CChannelListModel& CMainFrame::ChannelListEntries() {
    if (channelEntries_ == nullptr) {
        channelEntries_ = new CChannelListModel(this);
    }
    return *channelEntries_;
}

void CMainFrame::ChannelListCommand() {
    ShowChannelList(ChannelListEntries().Kept() == 0 && !ChannelListEntries().Receiving());
}

void CMainFrame::ShowChannelList(bool request) {
    // A second call while the dialog runs ends here.
    if (channelListShown_) {
        return;
    }
    CChannelListModel& entries = ChannelListEntries();
    if (request && State().serverConnected) {
        Session().SendRaw("LIST");
    }
    channelListShown_ = true;
    CChannelListDlg dialog(this, entries);
    connect(&dialog, &CChannelListDlg::RefreshRequested, this, [this] {
        if (State().serverConnected) {
            Session().SendRaw("LIST");
        }
    });
    dialog.Run();
    channelListShown_ = false;
    const WideString channel = dialog.Chosen();
    // The connection is checked again, since it may have dropped while the dialog ran.
    if (!channel.empty() && State().serverConnected) {
        if (tabs_->FindTab(channel) >= 0) {
            tabs_->SelectTabByName(channel);
        } else {
            // The tab opens when the server confirms the join.
            Session().SendJoin(Narrow(prefs_.GetCodePage(), channel).c_str());
        }
    }
    inputLine_->setFocus();
}

}  // namespace quill
