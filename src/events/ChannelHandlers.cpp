// What happens in channels besides joins and parts: kicks, quits, nick
// changes, mode changes, topic changes and the server's topic replies. The
// member lists were brought up to date on the network side before each event;
// these handlers only read them.

#include "base/CodePage.h"
#include "base/Strings.h"
#include "events/EventDispatcher.h"
#include "events/HandlerText.h"
#include "events/Handlers.h"
#include "irc/IrcMessage.h"
#include "irc/IrcSession.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

class CChannelHandlers {
public:
    explicit CChannelHandlers(CMainFrame& frame) : frame_(frame) {}

    void Register() {
        CEventDispatcher& d = frame_.Dispatcher();
        d.SetHandler(EV_KICK, [this](CIrcEvent& e) { Kick(e); });
        d.SetHandler(EV_QUIT, [this](CIrcEvent& e) { Quit(e); });
        d.SetHandler(EV_NICK, [this](CIrcEvent& e) { Nick(e); });
        d.SetHandler(EV_MODE, [this](CIrcEvent& e) { Mode(e); });
        d.SetHandler(EV_TOPIC, [this](CIrcEvent& e) { Topic(e); });
        d.SetHandler(EV_TOPIC_REPLY, [this](CIrcEvent& e) { TopicReply(e); });
    }

private:
    void Log(WideStringView tab, const WideString& text) { frame_.LogLine(tab, text); }
    // A topic line: shown without formatting codes, logged with them and the time.
    void TopicLine(WideStringView tab, const WideString& text) {
        frame_.Tabs().AppendToTab(tab, FormatTopicLine(StripFormattingCodes(text)));
        Log(tab, FormatLogTimed(text));
    }

    // "#chan victim :reason"
    void Kick(const CIrcEvent& e) {
        const WideStringView text = e.text;
        const size_t space = text.find(u' ');
        if (space == WideStringView::npos) {
            return;
        }
        const WideStringView channel = text.substr(0, space);
        WideStringView victim = text.substr(space + 1);
        WideStringView reason;
        const size_t colon = text.find(u':', space + 1);
        if (colon != WideStringView::npos) {
            // The victim ends before the character in front of the ":" (its space).
            victim = text.substr(space + 1, colon > space + 1 ? colon - space - 2 : 0);
            reason = text.substr(colon + 1);
        }
        frame_.ShowStatusLine(
            channel, FormatText(LoadString(IDS_HAS_KICKED), {e.nick, victim, reason}), false);
        if (victim == frame_.Prefs().GetNick()) {
            frame_.Tabs().SetTabKicked(channel, true);
        }
    }

    // One event per channel the nick was in; the target names the channel.
    void Quit(const CIrcEvent& e) {
        WideString text(SkipColon(e.text));
        if (text.empty()) {
            text.push_back(u' ');  // a single space
        }
        frame_.ShowStatusLine(e.target, FormatText(LoadString(IDS_HAS_QUIT), {e.nick, text}), true);
    }

    void Nick(const CIrcEvent& e) {
        const WideString newNick(SkipColon(e.text));
        const WideString line = FormatText(LoadString(IDS_CHANGED_NAME), {e.nick, newNick});
        CPreferences& prefs = frame_.Prefs();
        const WideString own = prefs.GetNick();
        // The network side may have taken the confirmed nick into the settings
        // already (in memory); either way the user's own change is saved.
        if (e.nick == own || (newNick == own && !newNick.empty())) {
            prefs.SetNick(newNick);
            frame_.SaveSettings();
        }
        // A conversation with the one renamed follows the new nick (and its
        // log continues under it), instead of a second tab opening.
        CTabBar& tabs = frame_.Tabs();
        const int query = tabs.FindTab(e.nick);
        if (query > 0 && !newNick.empty() && tabs.GetTabName(query).front() != u'#' &&
            tabs.RenameTab(e.nick, newNick)) {
            frame_.ShowStatusLine(newNick, line, true);
        }
        const uint32_t codePage = prefs.GetCodePage();
        const std::string tracked = Narrow(codePage, newNick);
        for (const WideString& channel :
             frame_.Session().ListMemberChannels(tracked.c_str(), codePage)) {
            frame_.ShowStatusLine(channel, line, true);
        }
    }

    // "#chan modes args" or "nick :modes"; read from the server's own text.
    void Mode(const CIrcEvent& e) {
        if (e.rawText == nullptr || *e.rawText == '\0') {
            return;
        }
        const uint32_t codePage = frame_.Prefs().GetCodePage();
        const WideString text = Widen(codePage, e.rawText);
        const WideString setter = e.message != nullptr && e.message->nick != nullptr
                                      ? Widen(codePage, e.message->nick)
                                      : WideString();
        const WideStringView view = text;
        if (view.empty()) {
            return;  // not text of the server's code page
        }
        if (view.front() == u'#') {
            const size_t first = view.find(u' ');
            if (first == WideStringView::npos) {
                return;
            }
            const size_t second = view.find(u' ', first + 1);
            if (second == WideStringView::npos) {
                return;  // no arguments: nothing is shown
            }
            const WideStringView channel = view.substr(0, first);
            const WideStringView modes = view.substr(first + 1, second - first - 1);
            // A server may send the last argument as a trailing parameter: its
            // ":" is not part of the argument.
            WideString arguments(view.substr(second + 1));
            const size_t trailing = arguments.find(u':');
            if (trailing != WideString::npos &&
                (trailing == 0 || arguments[trailing - 1] == u' ')) {
                arguments.erase(trailing, 1);
            }
            WideString change(modes);
            change += u' ';
            change += arguments;
            frame_.ShowStatusLine(channel, FormatText(LoadString(IDS_SETS_MODE), {setter, change}),
                                  false);
            return;
        }
        const size_t colon = view.find(u':');
        if (colon == WideStringView::npos) {
            return;
        }
        frame_.Tabs().AppendToTab(
            SYSTEM_TAB, FormatRedLine(FormatText(LoadString(IDS_SETS_MODE),
                                                 {view.substr(0, colon), view.substr(colon + 1)})));
    }

    // "#chan :topic"
    void Topic(const CIrcEvent& e) {
        const WideStringView text = e.text;
        const size_t colon = text.find(u':');
        if (colon != WideStringView::npos && colon > 1) {
            // An empty text clears the bar.
            frame_.Tabs().SetTabTopic(text.substr(0, colon - 1), text.substr(colon + 1));
        }
        if (colon == WideStringView::npos || colon <= 1 || colon + 1 >= text.size()) {
            return;
        }
        const WideStringView channel = text.substr(0, colon - 1);
        TopicLine(channel,
                  FormatText(LoadString(IDS_SETS_TOPIC), {e.nick, text.substr(colon + 1)}));
    }

    // "me #chan :topic"
    void TopicReply(const CIrcEvent& e) {
        const WideStringView text = e.text;
        const size_t colon = text.find(u':');
        if (colon == WideStringView::npos || colon <= 1 || colon + 1 >= text.size()) {
            return;
        }
        const WideStringView before = text.substr(0, colon - 1);
        const size_t hash = before.find(u'#');
        if (hash == WideStringView::npos) {
            return;
        }
        frame_.Tabs().SetTabTopic(before.substr(hash), text.substr(colon + 1));
        TopicLine(before.substr(hash),
                  FormatText(LoadString(IDS_CURRENT_TOPIC), {text.substr(colon + 1)}));
    }

    CMainFrame& frame_;
};

}  // namespace

void RegisterChannelHandlers(CMainFrame& frame) {
    // Lives as long as the frame's dispatcher, which holds the handlers.
    auto handlers = std::make_shared<CChannelHandlers>(frame);
    handlers->Register();
    frame.KeepAlive(handlers);
}

}  // namespace quill
