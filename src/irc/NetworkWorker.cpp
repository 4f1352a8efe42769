#include "irc/NetworkWorker.h"

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/TrafficCounters.h"
#include "settings/Preferences.h"
#include "settings/TrafficTotals.h"

namespace quill {

namespace {

int NoOpHandler(char*, CIrcMessage*, CIrcSession&) {
    return 0;
}

IrcCommandHandler EventFor(int32_t code) {
    return [code](char* params, CIrcMessage* message, CIrcSession& session) {
        CIrcEvent event;
        event.code = code;
        event.message = message;
        event.rawText = params;
        session.Deliver(event);
        return 0;
    };
}

void DeliverCode(CIrcSession& session, int32_t code) {
    CIrcEvent event;
    event.code = code;
    session.Deliver(event);
}

void RestartIdent(CNetworkHost& host, const PreferenceValues& values) {
    host.ident.reset();  // stops the responder of the last attempt
    if (values.Identd != 0) {
        host.ident = std::make_unique<CIdentServer>(host.window);
        host.ident->Start(values.UserID, values.UNIX, values.IDPort);
    }
}

void RunAttempt(CNetworkHost& host) {
    CIrcSession& session = host.session;
    const PreferenceValues values = host.prefs.GetValues();
    const ServerSlot& server = values.servers[values.aserv % SERVER_SLOTS];

    RestartIdent(host, values);

    CIrcEvent connecting;
    connecting.code = EV_STATUS_TEXT;
    connecting.text = FormatText(LoadString(40048), {server.Server});
    session.Deliver(connecting);

    EnsureDataConnection(host);  // the attempt goes on whatever it says

    const uint32_t codePage = server.CodePage;
    session.ClearMembers();
    host.state.welcomeReceived = false;

    const std::string password = Narrow(codePage, server.pwd);
    const std::string hostName = Narrow(codePage, server.Server);
    const std::string fullName = Narrow(codePage, values.FullName);
    const std::string user = Narrow(codePage, values.User);
    const std::string nick = Narrow(codePage, values.Nick);

    session.SetTlsMode(server.SSL != 0);
    if (session.Connect(hostName.c_str(), server.Port, nick.c_str(), user.c_str(), fullName.c_str(),
                        password.c_str()) == 0) {
        session.ReceiveLoop();
    }

    SaveTrafficTotals(GlobalTraffic().totalSent, GlobalTraffic().totalReceived);
    if (host.state.quitRequested) {
        return;
    }
    session.Disconnect();
    if (!host.state.userDisconnected) {
        DeliverCode(session, EV_CONNECTION_LOST);
    }
}

}  // namespace

void RegisterWorkerHandlers(CIrcSession& session) {
    session.RegisterHandler("376", NoOpHandler);
    session.RegisterHandler("PRIVMSG", EventFor(EV_PRIVMSG));
    session.RegisterHandler("JOIN", EventFor(EV_JOIN));
    session.RegisterHandler("PART", EventFor(EV_PART));
    session.RegisterHandler("KICK", EventFor(EV_KICK));
    session.RegisterHandler("NICK", EventFor(EV_NICK));
    session.RegisterHandler("NOTICE", EventFor(EV_NOTICE));
    session.RegisterHandler("TOPIC", EventFor(EV_TOPIC));
    session.RegisterHandler("QUIT", NoOpHandler);
    session.RegisterHandler("332", EventFor(EV_TOPIC_REPLY));
    session.RegisterHandler("375", EventFor(EV_MOTD_START));
    session.RegisterHandler("372", EventFor(EV_MOTD));
    session.RegisterHandler("321", EventFor(EV_LIST_START));
    session.RegisterHandler("322", EventFor(EV_LIST_ITEM));
    session.RegisterHandler("323", EventFor(EV_LIST_END));
    session.RegisterHandler("432", EventFor(EV_NICK_ERRONEOUS));
    session.RegisterHandler("433", EventFor(EV_NICK_IN_USE));
    session.RegisterHandler("436", EventFor(EV_NICK_COLLISION));
    session.RegisterHandler("394", NoOpHandler);
    session.RegisterHandler("366", NoOpHandler);
    session.RegisterHandler("001", EventFor(EV_WELCOME));
    session.RegisterHandler("311", EventFor(EV_WHOIS_USER));
    session.RegisterHandler("312", EventFor(EV_WHOIS_SERVER));
    session.RegisterHandler("313", EventFor(EV_WHOIS_OPERATOR));
    session.RegisterHandler("317", EventFor(EV_WHOIS_IDLE));
    session.RegisterHandler("318", EventFor(EV_WHOIS_END));
    session.RegisterHandler("319", EventFor(EV_WHOIS_CHANNELS));
    session.RegisterHandler("378", EventFor(EV_WHOIS_HOST));
    session.RegisterHandler("ERROR", EventFor(EV_ERROR));
}

bool EnsureDataConnection(CNetworkHost& host) {
    host.dataConnection = -1;
    return true;
}

int NetworkWorker(CNetworkHost& host) {
    RegisterWorkerHandlers(host.session);
    // The server's confirmation of the user's own nick change follows into
    // the settings, in memory.
    host.session.SetOwnNickObserver([&host](const char* newNick) {
        host.prefs.SetNick(Widen(host.prefs.GetCodePage(), newNick));
    });
    CConnectionState& state = host.state;
    state.connectEvent.Wait();
    state.connectEvent.Reset();
    while (!state.quitRequested) {
        RunAttempt(host);
        if (state.quitRequested) {
            break;
        }
        state.connectEvent.Wait();
        state.connectEvent.Reset();
    }
    host.ident.reset();
    host.dataConnection = -1;
    return 0;
}

}  // namespace quill
