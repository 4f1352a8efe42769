/*
 * Tracks the user's own away flag, mirrored in the window title, and a map from folded nick to
 * whether its away state was already shown. Lookups and changes fold the nick with the mapping
 * held by ignore_, so keys match only while that mapping stays the same.
 */
#include "ui/MainFrame.h"

// What the window knows of away states: the user's own, shown in the title
// and in System, and the nicks seen away.

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "present/LineFormat.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

WideString FoldedNick(WideStringView nick, CaseMapping mapping) {
    WideString folded(nick);
    for (char16_t& c : folded) {
        c = FoldNickCase(c, mapping);
    }
    return folded;
}

}  // namespace

void CMainFrame::SetOwnAway(bool away) {
    ownAway_ = away;
    setWindowTitle(ToQString(LoadString(away ? IDS_TITLE_AWAY : IDS_APP_TITLE)));
    ShowStatusLine(SYSTEM_TAB, LoadString(away ? IDS_OWN_AWAY : IDS_OWN_BACK));
}

void CMainFrame::ResetServerStates() {
    if (ownAway_) {
        ownAway_ = false;
        setWindowTitle(ToQString(LoadString(IDS_APP_TITLE)));
    }
    // Emptied along with the mapping reset, since keys folded under another mapping might no
    // longer be found.
    awayNicks_.clear();
    ignore_.SetCaseMapping(CaseMapping::Rfc1459);
}

bool CMainFrame::IsNickAway(WideStringView nick) const {
    return awayNicks_.count(FoldedNick(nick, ignore_.Mapping())) != 0;
}

void CMainFrame::SetNickAway(WideStringView nick, bool away) {
    WideString key = FoldedNick(nick, ignore_.Mapping());
    if (away) {
        // emplace leaves an existing entry alone, so a nick reported away again keeps its shown
        // mark.
        awayNicks_.emplace(std::move(key), false);
    } else {
        awayNicks_.erase(key);
    }
}

bool CMainFrame::AwayShownOnce(WideStringView nick) {
    const auto it = awayNicks_.find(FoldedNick(nick, ignore_.Mapping()));
    if (it == awayNicks_.end()) {
        return false;
    }
    // The first call for an away nick returns false and later ones true, until the nick is erased
    // and added anew.
    const bool shown = it->second;
    it->second = true;
    return shown;
}

}  // namespace quill
