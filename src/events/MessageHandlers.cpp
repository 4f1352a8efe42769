// Messages and notices: channel messages and actions in their channel's tab,
// private messages in query tabs, messages for other recipients and notices
// in the System tab; the automatic CTCP VERSION reply; the logs, sounds and
// balloon that go with them.

#include "base/CodePage.h"
#include "base/Strings.h"
#include "events/EventDispatcher.h"
#include "events/HandlerText.h"
#include "events/Handlers.h"
#include "irc/IrcMessage.h"
#include "irc/IrcSession.h"
#include "irc/MessageTags.h"
#include "irc/NetworkWorker.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "services/CtcpLimiter.h"
#include "services/Notifications.h"
#include "services/VersionReply.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

// CTCP markers, compared exactly over their whole length.
constexpr WideStringView ACTION_PREFIX =
    u"\x01"
    u"ACTION ";
constexpr WideStringView VERSION_PREFIX =
    u"\x01"
    u"VERSION";

bool StartsWith(WideStringView text, WideStringView prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Escaped, then its formatting codes as markup: what a message line shows.
WideString PrepareMessageText(WideStringView text) {
    return ConvertFormattingCodes(EscapeMarkup(text));
}

// "* " and the text of an ACTION request, without its closing 0x01.
WideString ActionText(const WideString& request) {
    WideString action = request.substr(ACTION_PREFIX.size());
    if (action.size() > 1 && action.back() == u'\x01') {
        action.pop_back();
    }
    return u"* " + action;
}

class CMessageHandlers {
public:
    explicit CMessageHandlers(CMainFrame& frame) : frame_(frame) {}

    void Register() {
        CEventDispatcher& d = frame_.Dispatcher();
        d.SetHandler(EV_PRIVMSG, [this](CIrcEvent& e) { Privmsg(e); });
        d.SetHandler(EV_NOTICE, [this](CIrcEvent& e) { Notice(e); });
    }

private:
    // A line the server stamped with a time before this connection stood:
    // history it replays, shown but not signalled.
    bool Replayed(const CIrcEvent& e) const {
        std::time_t at = 0;
        return e.message != nullptr && e.message->tags != nullptr &&
               ParseServerTime(e.message->tags->Find("time"), at) &&
               static_cast<int64_t>(at) < frame_.State().connectedSince.load();
    }
    // Whether the user sees a line of the tab as it arrives.
    bool Seen(WideStringView tab) const {
        return frame_.WindowActive() && EqualsIgnoreCase(frame_.Tabs().GetCurrentTabName(), tab);
    }

    // The message line's plain form, "nick (time): text", in tab's log.
    void LogMessage(const WideString& tab, WideStringView nick, WideStringView text) {
        frame_.LogLine(tab, FormatLogMessage(nick, text));
    }

    void Privmsg(CIrcEvent& e) {
        // An ignored sender leaves no trace: no line, log, sound, tab or reply.
        if (e.target.empty() || frame_.IsIgnored(e)) {
            return;
        }
        DropColon(e.text);
        const WideString own = frame_.Prefs().GetNick();
        if (e.nick == own && frame_.Session().EchoesOwnMessages()) {
            OwnMessage(e, own);
            return;
        }
        if (e.target.front() == u'#') {
            ChannelMessage(e, own);
        } else if (e.target != own) {
            // Addressed to a nick that is not ours (letter case counts).
            frame_.Tabs().AppendToTab(
                SYSTEM_TAB, FormatGreenLine(e.nick + u":" + StripFormattingCodes(e.text)));
            if (!Replayed(e)) {
                frame_.Notifications().PlayNewMessageSound(frame_.Prefs());
            }
        } else if (StartsWith(e.text, VERSION_PREFIX)) {
            ReplyVersion(e);
        } else {
            PrivateMessage(e, own);
        }
    }

    // The server's echo of what the user said: shown and logged once, in the
    // tab it went to when that is open, and never announced.
    void OwnMessage(CIrcEvent& e, const WideString& own) {
        const WideString& tab = e.target;
        if (frame_.Tabs().FindTab(tab) < 0) {
            return;
        }
        if (StartsWith(e.text, ACTION_PREFIX)) {
            const WideString action = ActionText(e.text);
            LogMessage(tab, own, action);
            frame_.Tabs().AppendToTab(tab, FormatActionTextLine(own, action));
        } else {
            LogMessage(tab, own, e.text);
            frame_.Tabs().AppendToTab(tab, FormatMessageLine(own, PrepareMessageText(e.text), own));
        }
    }

    void ChannelMessage(CIrcEvent& e, const WideString& own) {
        const WideString& channel = e.target;
        if (StartsWith(e.text, ACTION_PREFIX)) {
            const WideString action = ActionText(e.text);
            LogMessage(channel, e.nick, action);
            // Shown as the sender's own echo shows it: codes as formatting.
            frame_.Tabs().AppendToTab(channel, FormatActionTextLine(e.nick, action));
        } else {
            LogMessage(channel, e.nick, e.text);
            frame_.Tabs().AppendToTab(channel,
                                      FormatMessageLine(e.nick, PrepareMessageText(e.text), own));
        }
        if (Replayed(e)) {
            return;
        }
        frame_.Notifications().PlayNewMessageSound(frame_.Prefs());
        // The own nick by the rule of the highlight, or a word of the user's.
        const WideString plain = StripFormattingCodes(e.text);
        if (AddressesOwnNick(plain, own) ||
            NamesHighlightWord(plain, frame_.Prefs().GetHighlightWords())) {
            frame_.Notifications().NotifyMention(frame_.Prefs(), Seen(channel),
                                                 e.nick + u" in " + channel, plain);
        }
    }

    void PrivateMessage(CIrcEvent& e, const WideString& own) {
        CTabBar& tabs = frame_.Tabs();
        const WideString& nick = e.nick;
        bool noFreeTab = false;
        if (tabs.FindTab(nick) < 0) {
            if (tabs.Count() < MAX_TABS) {
                // Behind the current tab: a line half typed there must not go
                // to this sender. The unread mark and the balloon tell of it.
                tabs.AddBackgroundTab(nick);
                frame_.ShowStatusLine(nick, FormatText(LoadString(IDS_NOW_TALKING_WITH), {nick}));
            } else {
                noFreeTab = true;
            }
        }
        const bool action = StartsWith(e.text, ACTION_PREFIX);
        const WideString text = action ? ActionText(e.text) : e.text;
        // Logged as if the tab existed: the conversation's file is complete.
        LogMessage(nick, nick, text);
        if (noFreeTab) {
            tabs.AppendToTab(SYSTEM_TAB,
                             FormatRedLine(FormatText(LoadString(IDS_NO_FREE_TAB),
                                                      {nick, StripFormattingCodes(text), nick})));
        } else if (action) {
            // A private action looks as it does in a channel, and as its sender sees it.
            tabs.AppendToTab(nick, FormatActionTextLine(nick, text));
        } else {
            tabs.AppendToTab(nick, FormatMessageLine(nick, PrepareMessageText(text), own));
        }
        if (Replayed(e)) {
            return;
        }
        // The balloon escapes for its own markup: it gets the plain text. A
        // tab behind the current one is not seen either.
        frame_.Notifications().NotifyPrivateMessage(frame_.Prefs(),
                                                    Seen(noFreeTab ? WideString(SYSTEM_TAB) : nick),
                                                    nick, StripFormattingCodes(e.text));
    }

    void ReplyVersion(const CIrcEvent& e) {
        if (e.message == nullptr || e.message->nick == nullptr) {
            return;
        }
        if (!ctcpLimiter_.Allow(e.message->nick, CCtcpLimiter::Clock::now())) {
            // Shown, not answered: many requests would get Quill dropped for flooding.
            frame_.Tabs().AppendToTab(
                SYSTEM_TAB,
                FormatGreenLine(FormatText(LoadString(IDS_CTCP_NOT_ANSWERED), {e.nick})));
            return;
        }
        const std::string reply = Narrow(frame_.Prefs().GetCodePage(), BuildVersionReply());
        // Addressed by the sender's nick exactly as the server sent it.
        frame_.Session().SendNotice(e.message->nick, reply.c_str());
    }

    void Notice(CIrcEvent& e) {
        if (frame_.IsIgnored(e)) {
            return;
        }
        DropColon(e.text);
        const WideString& text = e.text;
        if (text.size() >= 10 && StartsWith(text, VERSION_PREFIX)) {
            // "\x01VERSION " and the closing 0x01 around what the client says of itself.
            const WideString version = text.substr(9, text.size() - 10);
            if (!version.empty()) {
                frame_.Tabs().AppendToTab(
                    SYSTEM_TAB,
                    FormatGreenLine(FormatText(LoadString(IDS_IS_USING), {e.nick, version})));
            }
            return;
        }
        frame_.Tabs().AppendToTab(SYSTEM_TAB,
                                  FormatNoticeLine(e.nick, StripFormattingCodes(text), false));
    }

    CMainFrame& frame_;
    CCtcpLimiter ctcpLimiter_;
};

}  // namespace

void RegisterMessageHandlers(CMainFrame& frame) {
    // Lives as long as the frame's dispatcher, which holds the handlers.
    auto handlers = std::make_shared<CMessageHandlers>(frame);
    handlers->Register();
    frame.KeepAlive(handlers);
}

}  // namespace quill
