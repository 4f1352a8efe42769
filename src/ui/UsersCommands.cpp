#include "ui/MainFrame.h"

// The users list with its actions, and the traffic counter.

#include <QLineEdit>
#include <string>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/TrafficCounters.h"
#include "platform/qt/MessageBeep.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/TabBar.h"
#include "ui/dialogs/TrafficDlg.h"
#include "ui/dialogs/UsersDlg.h"

namespace quill {

namespace {

// The MODE change each of these items asks for, on the nick.
struct ModeAction {
    uint32_t id;
    const char* modes;
};
constexpr ModeAction MODE_ACTIONS[] = {
    {USERS_OP, "+o"},      {USERS_DEOP, "-o"}, {USERS_VOICE, "+v"},
    {USERS_DEVOICE, "-v"}, {USERS_BAN, "+b"},
};

// A nick goes out as one argument of a command line: a blank would split it,
// a line break or NUL would end the line early.
bool FitsOneArgument(WideStringView nick) {
    return !nick.empty() && nick.find_first_of(WideStringView(u" \r\n\0", 4)) == WideString::npos;
}

// The channel's members with their marks, sorted, each nick whole.
std::vector<WideString> MemberNames(const CIrcSession& session, uint32_t codePage,
                                    WideStringView channel) {
    std::vector<WideString> names;
    for (const ChannelMember& m : session.Members().MembersOf(Narrow(codePage, channel))) {
        WideString name = Widen(codePage, m.nick);
        if ((m.flags & MEMBER_OP) != 0) {
            name.insert(name.begin(), u'@');
        } else if ((m.flags & MEMBER_VOICE) != 0) {
            name.insert(name.begin(), u'+');
        }
        names.push_back(std::move(name));
    }
    SortMemberNames(names);
    return names;
}

}  // namespace

void CMainFrame::UsersListCommand() {
    const WideString tab = tabs_->GetCurrentTabName();
    if (tab.empty() || IsSystemTab(tab)) {
        return;
    }
    usersChannel_ = tab;
    CUsersDlg dialog(*this, MemberNames(Session(), prefs_.GetCodePage(), tab));
    usersDlg_ = &dialog;
    dialog.Run();
    usersDlg_ = nullptr;
    usersChannel_.clear();
    inputLine_->setFocus();
}

void CMainFrame::RefreshUsersList() {
    if (usersDlg_ != nullptr && !usersChannel_.empty()) {
        usersDlg_->SetNames(MemberNames(Session(), prefs_.GetCodePage(), usersChannel_));
    }
}

void CMainFrame::OnUsersAction(uint32_t id, WideStringView nick) {
    if (id == 0 || nick.empty()) {
        return;
    }
    if (!FitsOneArgument(nick)) {
        MessageBeep();
        return;
    }
    const WideString tab = usersChannel_.empty() ? tabs_->GetCurrentTabName() : usersChannel_;
    const uint32_t codePage = prefs_.GetCodePage();
    const std::string t = Narrow(codePage, tab);
    const std::string n = Narrow(codePage, nick);
    // Ignoring sends nothing: a sender who has just left is ignored too.
    if (id == USERS_IGNORE) {
        IgnoreCommand(nick);
        return;
    }
    CIrcSession& session = Session();
    // The list may be older than the channel: renamed, parted, kicked or
    // gone with a reconnect, the member is not acted on.
    if (!session.Members().Contains(n, t)) {
        MessageBeep();
        return;
    }
    for (const ModeAction& action : MODE_ACTIONS) {
        if (action.id == id) {
            session.SendMode(t.c_str(), action.modes, n.c_str());
            return;
        }
    }
    switch (id) {
        case USERS_INFO:
            // Asked of the member's own server, which also knows its idle time.
            session.SendRaw(("WHOIS " + n + " " + n).c_str());
            return;
        case USERS_WHOIS:
            session.SendWhois(n.c_str());
            return;
        case USERS_QUERY: {
            const WideString name(nick);
            if (tabs_->Count() >= MAX_TABS) {
                tabs_->AppendToTab(SYSTEM_TAB, FormatRedLine(FormatText(
                                                   LoadString(IDS_TOO_MANY_CHANNELS), {name})));
                return;
            }
            tabs_->AddTab(name);  // an open tab of that name is reused
            tabs_->SelectTabByName(name);
            ShowStatusLine(name, FormatText(LoadString(IDS_NOW_TALKING_WITH), {name}));
            return;
        }
        case USERS_KICK:
            session.SendKick(t.c_str(), n.c_str());
            return;
        case USERS_KICKBAN:
            session.SendKick(t.c_str(), n.c_str());
            session.SendMode(t.c_str(), "+b", n.c_str());
            return;
        case USERS_VERSION:
            tabs_->AppendToTab(
                tab, FormatGreenLine(FormatText(LoadString(IDS_REQUESTING_VERSION), {nick})));
            session.SendPrivmsg(n.c_str(), "\x01VERSION\x01");
            return;
        default:
            return;
    }
}

void CMainFrame::TrafficCounterCommand() {
    CTrafficDlg dialog(this, GlobalTraffic());
    dialog.Run();
    inputLine_->setFocus();
}

}  // namespace quill
