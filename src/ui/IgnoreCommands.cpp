/*
 * Keeps the live mask list in ignore_ and copies each change to the preferences, which are then
 * saved. Typed commands arrive from the interpreter, the dialog edits the whole list at once, and
 * incoming events are tested against the same list. The nick lookup borrows the list's case
 * mapping, so it compares names the way ignoring does.
 */
#include "ui/MainFrame.h"

// The ignore list: who is ignored, the commands that change the list, and the
// nick a hold on the chat is on.

#include <QLineEdit>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcMessage.h"
#include "irc/IrcSession.h"
#include "platform/qt/MessageBeep.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/TabBar.h"
#include "ui/dialogs/IgnoreListDlg.h"
#include "view/qt/ChatView.h"

namespace quill {

namespace {

// What may stand around a nick in a chat line: "@bob", "bob:", "bob,".
WideStringView TrimNickWord(WideStringView word) {
    // Marks are stripped one by one, so "@+bob:," becomes "bob"; a word of marks alone ends up
    // empty.
    while (!word.empty() && (word.front() == u'@' || word.front() == u'+')) {
        word.remove_prefix(1);
    }
    while (!word.empty() && (word.back() == u':' || word.back() == u',' || word.back() == u';')) {
        word.remove_suffix(1);
    }
    return word;
}

}  // namespace

bool CMainFrame::IsIgnored(const CIrcEvent& event) const {
    if (ignore_.Empty()) {
        return false;
    }
    // Stays empty when the event carries no host; nick and user are still matched.
    WideString host;
    if (event.message != nullptr && event.message->host != nullptr) {
        host = Widen(prefs_.GetCodePage(), event.message->host);
    }
    return ignore_.Matches(event.nick, event.user, host);
}

bool CMainFrame::IgnoreCommand(WideStringView typed) {
    const WideString mask = CompleteIgnoreMask(typed);
    // False makes the interpreter keep the typed line, so the user can correct it.
    if (mask.empty() || !ignore_.Add(mask)) {
        MessageBeep();
        return false;
    }
    prefs_.SetIgnoreMasks(ignore_.Masks());
    prefs_.SaveIgnoreMasks();
    ShowStatusLine(SYSTEM_TAB, FormatText(LoadString(IDS_IGNORING), {mask}));
    return true;
}

bool CMainFrame::UnignoreCommand(WideStringView typed) {
    // Completed the same way as when adding, so the same typed text finds the stored mask.
    const WideString mask = CompleteIgnoreMask(typed);
    if (mask.empty() || !ignore_.Remove(mask)) {
        MessageBeep();
        return false;
    }
    prefs_.SetIgnoreMasks(ignore_.Masks());
    prefs_.SaveIgnoreMasks();
    ShowStatusLine(SYSTEM_TAB, FormatText(LoadString(IDS_NOT_IGNORING), {mask}));
    return true;
}

void CMainFrame::ShowIgnoreList() {
    if (ignore_.Empty()) {
        ShowStatusLine(SYSTEM_TAB, LoadString(IDS_IGNORE_EMPTY));
        return;
    }
    WideString all;
    for (const WideString& mask : ignore_.Masks()) {
        all += all.empty() ? u"" : u" ";
        all += mask;
    }
    ShowStatusLine(SYSTEM_TAB, FormatText(LoadString(IDS_IGNORE_LIST), {all}));
}

void CMainFrame::IgnoreListCommand() {
    CIgnoreListDlg dialog(this, ignore_.Masks());
    // A zero result leaves both the list and the preferences untouched.
    if (dialog.Run() != 0) {
        ignore_.SetMasks(dialog.Masks());
        prefs_.SetIgnoreMasks(ignore_.Masks());
        prefs_.SaveIgnoreMasks();
    }
    inputLine_->setFocus();
}

WideString CMainFrame::NickAtViewPoint(const QPoint& screenPoint) {
    CChatView* view = tabs_ != nullptr ? tabs_->CurrentView() : nullptr;
    if (view == nullptr) {
        return WideString();
    }
    const WideString tab = tabs_->GetCurrentTabName();
    const WideString word(TrimNickWord(view->WordAtPoint(view->mapFromGlobal(screenPoint))));
    // The empty-tab test also guards tab.front() below.
    if (word.empty() || tab.empty() || IsSystemTab(tab)) {
        return WideString();
    }
    const CaseMapping mapping = ignore_.Mapping();
    const auto same = [mapping](WideStringView a, WideStringView b) {
        // The mask matcher serves as a nick comparison; without the wildcard test, the word "b*b"
        // would match "bob".
        return a.size() == b.size() && MatchesIgnoreMask(a, b, mapping) &&
               a.find_first_of(u"*?") == WideStringView::npos;
    };
    if (tab.front() != u'#') {
        // In a query only the other party's nick counts, returned in the tab's spelling.
        return same(word, tab) ? tab : WideString();
    }
    const uint32_t codePage = prefs_.GetCodePage();
    for (const WideString& member :
         Session().ListChannelMembers(Narrow(codePage, tab).c_str(), codePage, false)) {
        if (same(word, member)) {
            return member;
        }
    }
    return WideString();
}

}  // namespace quill
