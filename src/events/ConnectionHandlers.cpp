// Server replies and connection status in the System tab, and the connection
// state of the main window as they change it; and who joins and leaves
// channels. The connection commands are the window's (ui/ConnectionCommands.cpp).

#include <ctime>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "events/EventDispatcher.h"
#include "events/HandlerText.h"
#include "events/Handlers.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/ChannelListModel.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

constexpr int kGiveUpAfterLosses = 5;
// A nick taken before the welcome: other nicks tried, each within the
// server's nick length (NICKLEN, else kNickLengthUnknown).
constexpr int kNickTries = 5;
constexpr size_t kNickLengthUnknown = 30;
constexpr size_t kTypedLineMax = 511;

// Only names beginning with "#" are channels.
bool IsChannelName(WideStringView name) {
    return name.size() > 1 && name.front() == u'#';
}

// The k-th piece of text split at single spaces, counted from 1.
WideStringView Field(WideStringView text, int k) {
    size_t start = 0;
    for (int i = 1; i < k; ++i) {
        const size_t sp = text.find(u' ', start);
        if (sp == WideStringView::npos) {
            return WideStringView();
        }
        start = sp + 1;
    }
    const size_t end = text.find(u' ', start);
    return text.substr(start, end == WideStringView::npos ? WideStringView::npos : end - start);
}

// Index just after the n-th space, or npos when there are fewer.
size_t AfterSpace(WideStringView text, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const size_t sp = text.find(u' ', at);
        if (sp == WideStringView::npos) {
            return WideStringView::npos;
        }
        at = sp + 1;
    }
    return at;
}

// The text from `from` up to the first ":" after it, and what follows that
// ":" (a single space when there is none).
std::pair<WideStringView, WideString> UpToColon(WideStringView text, size_t from) {
    const size_t colon = text.find(u':', from);
    if (colon == WideStringView::npos) {
        return {text.substr(from), WideString(u" ")};
    }
    return {text.substr(from, colon - from), WideString(text.substr(colon + 1))};
}

class CConnectionHandlers {
public:
    explicit CConnectionHandlers(CMainFrame& frame) : frame_(frame) {}

    void Red(WideStringView text) { frame_.Tabs().AppendToTab(SYSTEM_TAB, FormatRedLine(text)); }
    void Green(WideStringView text) {
        frame_.Tabs().AppendToTab(SYSTEM_TAB, FormatGreenLine(text));
    }
    WideString Raw(const CIrcEvent& e) const {
        return e.rawText != nullptr ? Widen(frame_.Prefs().GetCodePage(), e.rawText) : WideString();
    }

    void Register() {
        CEventDispatcher& d = frame_.Dispatcher();
        d.SetHandler(EV_MOTD_START, [this](CIrcEvent&) { Red(u"--------"); });
        d.SetHandler(EV_MOTD, [this](CIrcEvent& e) {
            if (e.text.size() > 2) {
                const size_t colon = e.text.find(u':');
                Red(StripFormattingCodes(colon == WideString::npos
                                             ? WideStringView(e.text)
                                             : WideStringView(e.text).substr(colon + 1)));
            }
        });
        // The entries go to the channel list, which shows them as they come.
        d.SetHandler(EV_LIST_START, [this](CIrcEvent&) {
            Green(LoadString(IDS_LISTING_CHANNELS));
            frame_.ChannelListEntries().Begin();
        });
        d.SetHandler(EV_LIST_ITEM,
                     [this](CIrcEvent& e) { frame_.ChannelListEntries().AddReply(e.text); });
        d.SetHandler(EV_LIST_END, [this](CIrcEvent&) {
            frame_.ChannelListEntries().End();
            Green(LoadString(IDS_END_OF_LIST));
        });
        d.SetHandler(EV_ISUPPORT, [this](CIrcEvent& e) {
            CIgnoreList& ignored = frame_.Ignored();
            ignored.SetCaseMapping(CaseMappingOfSupport(e.text, ignored.Mapping()));
        });
        d.SetHandler(EV_WHOIS_USER, [this](CIrcEvent& e) { WhoisUser(e.text); });
        d.SetHandler(EV_WHOIS_SERVER, [this](CIrcEvent& e) { WhoisServer(e.text); });
        d.SetHandler(EV_WHOIS_OPERATOR, [this](CIrcEvent& e) { Green(e.text); });
        d.SetHandler(EV_WHOIS_IDLE, [this](CIrcEvent& e) { WhoisIdle(e.text); });
        d.SetHandler(EV_WHOIS_CHANNELS, [this](CIrcEvent& e) { WhoisChannels(e.text); });
        d.SetHandler(EV_WHOIS_HOST, [this](CIrcEvent& e) { WhoisHost(e.text); });
        d.SetHandler(EV_NICK_COLLISION, [this](CIrcEvent& e) { Red(e.text); });
        d.SetHandler(EV_NICK_IN_USE, [this](CIrcEvent& e) { NickRefused(e, false); });
        d.SetHandler(EV_NICK_ERRONEOUS, [this](CIrcEvent& e) { NickRefused(e, true); });
        d.SetHandler(EV_ERROR, [this](CIrcEvent& e) {
            if (!e.text.empty()) {
                Red(u" * " + e.text);
            }
        });
        d.SetHandler(EV_WELCOME, [this](CIrcEvent& e) { Welcome(e); });
        d.SetHandler(EV_STATUS_TEXT, [this](CIrcEvent& e) {
            if (!e.text.empty()) {
                Red(e.text);
            } else if (e.rawText != nullptr) {
                Red(Raw(e));
            }
        });
        d.SetHandler(EV_STATUS_GOOD, [this](CIrcEvent& e) {
            if (!e.text.empty()) {
                Green(e.text);
            } else if (e.rawText != nullptr) {
                Green(Raw(e));
            }
        });
        d.SetHandler(EV_CONNECTED, [this](CIrcEvent&) { Connected(); });
        d.SetHandler(EV_CONNECTION_LOST, [this](CIrcEvent&) { ConnectionLost(); });
        d.SetHandler(EV_IDENT_REQUEST, [this](CIrcEvent& e) {
            Red(FormatText(LoadString(IDS_IDENT_REQUEST), {Raw(e)}));
        });
        d.SetHandler(EV_IDENT_REPLY, [this](CIrcEvent& e) {
            Red(FormatText(LoadString(IDS_IDENT_REPLY), {Raw(e)}));
        });
        d.SetHandler(EV_JOIN, [this](CIrcEvent& e) { Join(e); });
        d.SetHandler(EV_PART, [this](CIrcEvent& e) { Part(e); });
    }

private:
    void WhoisUser(WideStringView text) {
        const size_t third = AfterSpace(text, 3);
        if (third == WideStringView::npos) {
            return;
        }
        const auto [host, fullName] = UpToColon(text, third);
        Green(FormatText(LoadString(IDS_WHOIS_USER),
                         {Field(text, 2), Field(text, 3), host, fullName}));
    }

    void WhoisServer(WideStringView text) {
        const size_t second = AfterSpace(text, 2);
        if (second == WideStringView::npos) {
            return;
        }
        const auto [server, info] = UpToColon(text, second);
        Green(FormatText(LoadString(IDS_WHOIS_SERVER), {Field(text, 2), server, info}));
    }

    void WhoisIdle(WideStringView text) {
        const size_t second = AfterSpace(text, 2);
        if (second == WideStringView::npos) {
            return;
        }
        const size_t third = text.find(u' ', second);
        const WideStringView idle = text.substr(
            second, third == WideStringView::npos ? WideStringView::npos : third - second);
        WideString signon = u" ";
        if (third != WideStringView::npos) {
            const size_t colon = text.find(u':', third + 1);
            if (colon != WideStringView::npos) {
                signon = WideString(text.substr(third + 1, colon - third - 1));
            }
        }
        Green(FormatText(LoadString(IDS_WHOIS_IDLE), {Field(text, 2), idle, signon}));
    }

    void WhoisChannels(WideStringView text) {
        const size_t second = AfterSpace(text, 2);
        if (second == WideStringView::npos) {
            return;
        }
        const size_t colon = text.find(u':', second);
        if (colon == WideStringView::npos) {
            return;
        }
        Green(StripFormattingCodes(
            FormatText(LoadString(IDS_WHOIS_CHANNELS), {Field(text, 2), text.substr(colon + 1)})));
    }

    void WhoisHost(WideStringView text) {
        const size_t first = AfterSpace(text, 1);
        if (first == WideStringView::npos) {
            return;
        }
        const size_t colon = text.find(u':', first);
        const WideString second =
            colon != WideStringView::npos ? WideString(text.substr(colon + 1)) : WideString(u" ");
        Green(FormatText(LoadString(IDS_WHOIS_OTHER), {Field(text, 1), second}));
    }

    // The nick of try k for base: "_" appended, then 2, 3, ...; the base is
    // cut so that the whole fits the server's length.
    WideString NickTry(const WideString& base, int k) const {
        const WideString suffix = k == 1 ? WideString(u"_") : WideFromAscii(std::to_string(k));
        const size_t told = frame_.Session().NickLength();
        const size_t limit = nickLimit_ != 0 ? nickLimit_ : told != 0 ? told : kNickLengthUnknown;
        const uint32_t codePage = frame_.Prefs().GetCodePage();
        WideString cut = base;
        while (!cut.empty() && Narrow(codePage, cut + suffix).size() > limit) {
            cut.pop_back();
        }
        return cut + suffix;
    }

    // "* quill :Nickname is already in use": before the welcome another nick
    // is tried, so that a fresh start on a busy network still logs in. The
    // server's nick length comes only after the welcome; when it refuses a
    // longer try as erroneous, the taken nick's own length is known to fit.
    void NickRefused(const CIrcEvent& e, bool erroneous) {
        Red(e.text);
        if (frame_.State().welcomeReceived || nickTries_ >= kNickTries ||
            (erroneous && nickTries_ == 0)) {
            return;
        }
        // Only a refusal of the nick the login stands on (not of a /nick typed meanwhile).
        const WideString refused(Field(e.text, 2));
        if (!EqualsNickIgnoreCase(refused, frame_.Prefs().GetNick(),
                                  frame_.Session().NickCaseMapping())) {
            return;
        }
        const uint32_t codePage = frame_.Prefs().GetCodePage();
        if (nickTries_ == 0) {
            nickBase_ = frame_.Prefs().GetNick();
        } else if (erroneous) {
            nickLimit_ = Narrow(codePage, nickBase_).size();
        }
        const WideString next = NickTry(nickBase_, ++nickTries_);
        Red(FormatText(LoadString(IDS_NICK_TAKEN_TRYING), {refused, next}));
        const std::string wire = Narrow(codePage, next);
        frame_.Session().SendNick(wire.c_str());
        frame_.Session().SetNick(wire.c_str());
        frame_.Prefs().SetConnectionNick(next);
    }

    void Welcome(const CIrcEvent& e) {
        frame_.State().welcomeReceived = true;
        // A new connection: nobody is known away, the server's 005 follows.
        frame_.ResetServerStates();
        // The nick the server names in its welcome is the own nick of this
        // connection; the stored nick stays as it is.
        const WideString confirmed(Field(e.text, 1));
        if (!confirmed.empty() && confirmed.front() != u':' &&
            confirmed != frame_.Prefs().GetNick()) {
            frame_.Prefs().SetConnectionNick(confirmed);
            frame_.Session().SetNick(Narrow(frame_.Prefs().GetCodePage(), confirmed).c_str());
        }
        // Giving up means five losses in a row without a welcome.
        frame_.State().retryCount = 0;
        // Servers refuse JOIN before their welcome, so the open channels are
        // rejoined here, ahead of the stored commands.
        frame_.Tabs().RejoinAllTabs(frame_.Session());
        WideString commands = frame_.Prefs().GetJoinCommands();
        size_t lf;
        while ((lf = commands.find(u'\n')) != WideString::npos) {
            // The CR of a CR LF break is dropped; any other character stays.
            const size_t end = lf > 0 && commands[lf - 1] == u'\r' ? lf - 1 : lf;
            const size_t length = std::min(end, kTypedLineMax);
            frame_.ExecuteInput(WideStringView(commands).substr(0, length));
            commands.erase(0, lf + 1);
        }
        if (!commands.empty()) {
            frame_.ExecuteInput(WideStringView(commands).substr(0, kTypedLineMax));
        }
    }

    void Connected() {
        CConnectionState& state = frame_.State();
        if (state.userDisconnected) {
            return;  // the user's Disconnect came first: the worker ends the attempt
        }
        state.serverConnected = true;
        state.connectPending = false;
        state.connectedSince = static_cast<int64_t>(std::time(nullptr));
        nickTries_ = 0;
        nickLimit_ = 0;
        Red(FormatText(LoadString(IDS_CONNECTED_TO), {frame_.Prefs().GetServer()}));
        frame_.Tabs().UpdateMenus();
        frame_.StopReconnectTimer();
    }

    void ConnectionLost() {
        CConnectionState& state = frame_.State();
        state.serverConnected = false;
        state.connectPending = false;
        state.welcomeReceived = false;
        Red(LoadString(IDS_CONNECTION_LOST));
        // A user reading a channel or a query sees the drop there too.
        CTabBar& tabs = frame_.Tabs();
        for (int i = 1; i < tabs.Count(); ++i) {
            frame_.ShowStatusLine(tabs.GetTabName(i), LoadString(IDS_CONNECTION_LOST), false);
        }
        const bool final = state.lossIsFinal.exchange(false);
        if (!final && ++state.retryCount < kGiveUpAfterLosses) {
            if (!state.userDisconnected) {
                frame_.ArmReconnectTimer();
            }
        } else {
            Red(LoadString(IDS_GIVEN_UP));
            // Nothing will retry: Connect must be available again.
            frame_.Tabs().UpdateMenus();
        }
    }

    void Join(CIrcEvent& e) {
        const WideString channel(SkipColon(e.text));
        CTabBar& tabs = frame_.Tabs();
        if (e.nick != frame_.Prefs().GetNick()) {
            frame_.ShowStatusLine(channel,
                                  FormatText(LoadString(IDS_HAS_JOINED), {e.nick, channel}), true);
            return;
        }
        if (!IsChannelName(channel)) {
            return;  // only channels get a tab of their own
        }
        if (tabs.FindTab(channel) >= 0 || tabs.Count() < MAX_TABS) {
            tabs.AddTab(channel);
            tabs.SelectTabByName(channel);
            frame_.ShowStatusLine(channel, FormatText(LoadString(IDS_NOW_TALKING_IN), {channel}),
                                  true);
            return;
        }
        const std::string name = Narrow(frame_.Prefs().GetCodePage(), channel);
        frame_.Session().SendPart(name.c_str());
        Red(FormatText(LoadString(IDS_TOO_MANY_CHANNELS), {channel}));
    }

    void Part(CIrcEvent& e) {
        // Some servers send a lone channel as a trailing parameter (":#chan").
        WideString channel(e.text.find(u' ') == WideString::npos ? SkipColon(e.text)
                                                                 : WideStringView(e.text));
        WideString reason;
        if (channel.find(u' ') != WideString::npos) {
            const size_t colon = channel.find(u':');
            if (colon != WideString::npos) {
                reason = channel.substr(colon + 1);
                channel.erase(colon == 0 ? 0 : colon - 1);
            } else {
                while (!channel.empty() && (channel.back() == u' ' || channel.back() == u'\t')) {
                    channel.pop_back();
                }
            }
        }
        if (e.nick == frame_.Prefs().GetNick()) {
            if (!IsChannelName(channel)) {
                return;  // never the System tab or a query
            }
            frame_.Tabs().RemoveTab(channel);
            frame_.Tabs().SelectTab(0);
            return;
        }
        const WideString where = reason.empty() ? channel : channel + u" (" + reason + u")";
        frame_.ShowStatusLine(channel, FormatText(LoadString(IDS_HAS_LEFT), {e.nick, where}), true);
    }

    CMainFrame& frame_;
    int nickTries_ = 0;     // other nicks tried on this connection
    size_t nickLimit_ = 0;  // the length a refused try showed to fit; 0 unknown
    WideString nickBase_;
};

}  // namespace

void RegisterConnectionHandlers(CMainFrame& frame) {
    // Lives as long as the frame's dispatcher, which holds the handlers.
    auto handlers = std::make_shared<CConnectionHandlers>(frame);
    handlers->Register();
    frame.KeepAlive(handlers);
}

}  // namespace quill
