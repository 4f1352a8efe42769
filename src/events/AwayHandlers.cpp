// Away: the user's own state (305, 306) in the window title and System, and
// others' (301 when writing to them, away-notify's AWAY) for the users list
// and the one line in a query that says so.

#include "base/Strings.h"
#include "events/EventDispatcher.h"
#include "events/HandlerText.h"
#include "events/Handlers.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

class CAwayHandlers {
public:
    explicit CAwayHandlers(CMainFrame& frame) : frame_(frame) {}

    void Register() {
        CEventDispatcher& d = frame_.Dispatcher();
        d.SetHandler(EV_NOW_AWAY, [this](CIrcEvent&) { frame_.SetOwnAway(true); });
        d.SetHandler(EV_UNAWAY, [this](CIrcEvent&) { frame_.SetOwnAway(false); });
        d.SetHandler(EV_AWAY_REPLY, [this](CIrcEvent& e) { AwayReply(e.text); });
        d.SetHandler(EV_AWAY, [this](CIrcEvent& e) { Away(e); });
    }

private:
    // "me carol :reason"
    void AwayReply(WideStringView text) {
        const size_t first = text.find(u' ');
        if (first == WideStringView::npos) {
            return;
        }
        const size_t second = text.find(u' ', first + 1);
        const WideString nick(text.substr(
            first + 1, second == WideStringView::npos ? WideStringView::npos : second - first - 1));
        if (nick.empty()) {
            return;
        }
        const WideStringView reason =
            second == WideStringView::npos ? WideStringView() : SkipColon(text.substr(second + 1));
        frame_.SetNickAway(nick, true);
        // Once in the conversation, not at every line written to them.
        if (frame_.Tabs().FindTab(nick) >= 0 && !frame_.AwayShownOnce(nick)) {
            frame_.ShowStatusLine(
                nick, FormatText(LoadString(IDS_NICK_AWAY), {nick, StripFormattingCodes(reason)}));
        }
    }

    // ":carol!u@h AWAY :reason" goes away, ":carol!u@h AWAY" comes back.
    void Away(const CIrcEvent& e) {
        if (e.nick.empty()) {
            return;
        }
        frame_.SetNickAway(e.nick, !SkipColon(e.text).empty());
    }

    CMainFrame& frame_;
};

}  // namespace

void RegisterAwayHandlers(CMainFrame& frame) {
    auto handlers = std::make_shared<CAwayHandlers>(frame);
    handlers->Register();
    frame.KeepAlive(handlers);
}

}  // namespace quill
