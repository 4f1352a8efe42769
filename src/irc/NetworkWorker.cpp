/*
 * Runs the network side of the client on one long-lived thread: it sleeps until connectEvent is
 * signalled, carries one connection attempt from the stored settings to its end, and sleeps again
 * until quitRequested is set. Handlers bound once, before the first wait, turn server lines into
 * events that go out through the session's Deliver. Within an attempt, the TLS mode and login
 * options are set before each Connect, and ReceiveLoop then holds the thread until it returns. The
 * outcome reaches the window as events and through the flags of CConnectionState.
 */
#include "irc/NetworkWorker.h"

#include <ctime>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcWords.h"
#include "irc/TrafficCounters.h"
#include "settings/Preferences.h"
#include "settings/StsPolicies.h"
#include "settings/TrafficTotals.h"

namespace quill {

namespace {

// Bound to consumed words such as 376: a word with no handler at all would show its text as a
// status line.
int NoOpHandler(char*, CIrcMessage*, CIrcSession&) {
    return 0;
}

void DeliverCode(CIrcSession& session, int32_t code) {
    CIrcEvent event;
    event.code = code;
    session.Deliver(event);
}

void DeliverStatus(CIrcSession& session, std::string_view text, bool good) {
    CIrcEvent event;
    event.code = good ? EV_STATUS_GOOD : EV_STATUS_TEXT;
    event.text = Widen(CP_UTF8_PAGE, text);
    session.Deliver(event);
}

// The old responder is destroyed before a new one is made, as both may want the same IDPort. The
// failure last shown is kept in the host, not in the responder, so it outlasts each restart.
void RestartIdent(CNetworkHost& host, const PreferenceValues& values) {
    host.ident.reset();  // stops the responder of the last attempt
    if (values.Identd != 0) {
        host.ident = std::make_unique<CIdentServer>(host.window, &host.identFailureShown);
        host.ident->Start(values.UserID, values.UNIX, values.IDPort);
    }
}

void RunAttempt(CNetworkHost& host) {
    CIrcSession& session = host.session;
    host.prefs.EndConnectionNick();  // each attempt logs in with the stored nick
    // Taken after EndConnectionNick, so that Nick is the stored one, and held for the whole
    // attempt.
    const PreferenceValues values = host.prefs.GetValues();
    // The remainder keeps the index inside the array: an aserv equal to SERVER_SLOTS picks slot 0.
    const ServerSlot& server = values.servers[values.aserv % SERVER_SLOTS];

    RestartIdent(host, values);

    CIrcEvent connecting;
    connecting.code = EV_STATUS_TEXT;
    connecting.text = FormatText(LoadString(IDS_CONNECTING_TO), {server.Server});
    session.Deliver(connecting);

    EnsureDataConnection(host);  // the attempt goes on whatever it says

    // A hand-edited slot may name a page Quill does not have: said, and UTF-8 used.
    uint32_t codePage = server.CodePage;
    if (!IsSupportedCodePage(codePage)) {
        CIrcEvent unsupported;
        unsupported.code = EV_STATUS_TEXT;
        unsupported.text = FormatText(LoadString(IDS_UNSUPPORTED_CODE_PAGE), {codePage});
        session.Deliver(unsupported);
        codePage = CP_UTF8_PAGE;
    }
    // Member records belong to one connection; the new server's JOIN and 353 lines fill them
    // afresh.
    session.ClearMembers();
    host.state.welcomeReceived = false;

    // Encoded only now, after an unsupported page has given way to UTF-8. These strings must
    // outlive the loop below, which may pass them to Connect twice.
    const std::string password = Narrow(codePage, server.pwd);
    const std::string hostName = Narrow(codePage, server.Server);
    const std::string fullName = Narrow(codePage, values.FullName);
    const std::string user = Narrow(codePage, values.User);
    const std::string nick = Narrow(codePage, values.Nick);

    bool tls = server.SSL != 0;
    uint16_t port = server.Port;
    CLoginOptions login;
    login.cap.enabled = server.Cap != 0;
    // A stored number past the last mechanism becomes 0, so the cast yields no value beyond the
    // enum's range.
    login.cap.sasl =
        static_cast<SaslMechanism>(server.SaslMech <= SASL_MECHANISM_LAST ? server.SaslMech : 0);
    // Services take the account and password as UTF-8 whatever the server's code page.
    login.cap.account = WideToUtf8(server.SaslUser);
    login.cap.password = WideToUtf8(server.SaslPwd);
    login.cap.allowPlainSasl = server.SaslOverPlain != 0;
    // File names are UTF-8 whatever the server's code page.
    login.certFile = WideToUtf8(server.CertFile);
    login.keyFile = WideToUtf8(server.KeyFile);
    login.keyPassword = WideToUtf8(server.KeyPwd);
    login.trustedFingerprint = WideToUtf8(server.TrustFp);

    // A host that gave a secure-transport policy is reached over TLS only,
    // and a certificate it shows must verify: no fingerprint stands in.
    uint16_t stsPort = 0;
    // True once a stored policy or an upgrade demands TLS; a failed Connect then reports no
    // fingerprints.
    bool stsInForce = false;
    if (login.cap.enabled && LookUpStsPolicy(hostName, std::time(nullptr), stsPort)) {
        stsInForce = true;
        // Announced only when the policy changes something: a slot set to TLS on 6697 with a
        // policy for 6697 connects without a word, one set to plain 6667 is told of the move.
        if (!tls || port != stsPort) {
            DeliverStatus(session,
                          "* " + hostName +
                              " takes secure connections only (STS): connecting with TLS to port " +
                              std::to_string(stsPort),
                          true);
        }
        tls = true;
        port = stsPort;
        login.trustedFingerprint.clear();
    }
    // The port is captured by reference, so after an upgrade the policy is stored with the TLS
    // port and not the first one.
    session.SetStsListener([&session, &hostName, &port](const StsPolicy& policy) {
        // Over TLS the policy holds for the port of this connection.
        const bool kept = StoreStsPolicy(hostName, port, policy.duration, std::time(nullptr));
        if (policy.duration == 0) {
            DeliverStatus(session, "* The STS policy of " + hostName + " is withdrawn", true);
        } else if (kept) {
            // Whole days, then the whole hours left over: 100000 seconds give 1 day and, from the
            // remaining 13600, 3 hours.
            DeliverStatus(session,
                          "* " + hostName + " takes secure connections only (STS): kept for " +
                              std::to_string(policy.duration / 86400) + " days " +
                              std::to_string(policy.duration % 86400 / 3600) + " hours",
                          true);
        }
    });

    // At most once an attempt, a plain connection is given up for the TLS
    // port its server names.
    for (bool upgraded = false;;) {
        // Set inside the loop because an upgrade changes both the mode and the options for the
        // second pass.
        session.SetTlsMode(tls);
        session.SetLoginOptions(login);
        // A Disconnect of the user's that came before or during Connect wins,
        // even when Connect itself did not see it.
        if (session.Connect(hostName.c_str(), port, nick.c_str(), user.c_str(), fullName.c_str(),
                            password.c_str()) == 0 &&
            !host.state.userDisconnected && !host.state.quitRequested) {
            session.ReceiveLoop();
            const uint16_t upgrade = session.Negotiation().UpgradePort();
            if (upgrade != 0 && !tls && !upgraded && !host.state.userDisconnected &&
                !host.state.quitRequested) {
                upgraded = true;
                stsInForce = true;
                tls = true;
                port = upgrade;
                login.trustedFingerprint.clear();
                // The plain connection and its members go before the second Connect.
                // EV_CONNECTION_LOST is sent only after the loop, so the switch is not reported
                // here as a loss.
                session.Disconnect();
                session.ClearMembers();
                continue;
            }
        } else if (!host.state.quitRequested && !host.state.userDisconnected) {
            // Reached only when Connect itself failed; an attempt the user ended needs no
            // explanation.
            net::ConnectError error = session.LastConnectError();
            if (stsInForce) {
                // No fingerprint stands in for such a host's certificate: no hint to trust one.
                error.fingerprint.clear();
                error.trustedFingerprint.clear();
            }
            // The same certificate fails the same way each time.
            host.state.lossIsFinal = error.kind == net::ConnectFailure::Certificate;
            const WideString why = DescribeConnectError(error, server.Server);
            if (!why.empty()) {
                CIrcEvent reason;
                reason.code = EV_STATUS_TEXT;
                reason.text = why;
                session.Deliver(reason);
            }
        }
        break;
    }
    // The listener refers to locals of this function and must be gone before they are.
    session.SetStsListener(nullptr);

    // Saved ahead of the quit check, so the last attempt's traffic counts too.
    SaveTrafficTotals(GlobalTraffic().totalSent, GlobalTraffic().totalReceived);
    if (host.state.quitRequested) {
        return;
    }
    session.Disconnect();
    // A failed Connect and a dropped connection end in the same event; a disconnect the user asked
    // for does not.
    if (!host.state.userDisconnected) {
        DeliverCode(session, EV_CONNECTION_LOST);
    }
}

}  // namespace

WideString DescribeConnectError(const net::ConnectError& error, WideStringView host) {
    const WideString address = Widen(CP_LOCALE, error.address);
    const WideString reason = Widen(CP_LOCALE, error.reason);
    switch (error.kind) {
        case net::ConnectFailure::None:
            return WideString();
        case net::ConnectFailure::Resolve:
            return FormatText(LoadString(IDS_CANNOT_RESOLVE), {host});
        case net::ConnectFailure::Refused:
            return FormatText(LoadString(IDS_CONNECTION_REFUSED), {address});
        case net::ConnectFailure::Certificate:
            // Tested before the plain fingerprint case: with both fingerprints present, the
            // message must show the new one against the trusted one.
            if (!error.trustedFingerprint.empty()) {
                return FormatText(LoadString(IDS_CERTIFICATE_CHANGED),
                                  {Widen(CP_LOCALE, error.fingerprint),
                                   Widen(CP_LOCALE, error.trustedFingerprint)});
            }
            if (!error.fingerprint.empty()) {
                return FormatText(LoadString(IDS_CERTIFICATE_FINGERPRINT),
                                  {reason, Widen(CP_LOCALE, error.fingerprint)});
            }
            return FormatText(LoadString(IDS_CERTIFICATE_NOT_TRUSTED), {reason});
        case net::ConnectFailure::Tls:
            return FormatText(LoadString(IDS_TLS_FAILED),
                              {address.empty() ? WideString(host) : address, reason});
        // Shares the general message after the switch, which names the host when no address is
        // known.
        case net::ConnectFailure::Network:
            break;
    }
    return FormatText(LoadString(IDS_CANNOT_CONNECT),
                      {address.empty() ? WideString(host) : address, reason});
}

// The code is copied into the lambda, so the handler stays valid after this call returns.
IrcCommandHandler EventHandlerFor(int32_t code) {
    return [code](char* params, CIrcMessage* message, CIrcSession& session) {
        CIrcEvent event;
        event.code = code;
        event.message = message;
        event.rawText = params;
        session.Deliver(event);
        return 0;
    };
}

// From the table, 001 gets a handler delivering EV_WELCOME and 376 the one that does nothing. MODE
// and 353 have neither an event nor the consumed flag, so they get none here and are left to their
// parser steps.
void RegisterWorkerHandlers(CIrcSession& session) {
    for (const IrcWord& row : IrcWords()) {
        if (row.event != NO_EVENT) {
            session.RegisterHandler(row.word, EventHandlerFor(row.event));
        } else if ((row.flags & WORD_CONSUMED) != 0) {
            session.RegisterHandler(row.word, NoOpHandler);
        }
    }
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
        // Lasts for one connection, as RunAttempt starts by calling EndConnectionNick.
        host.prefs.SetNick(Widen(host.prefs.GetCodePage(), newNick));
    });
    CConnectionState& state = host.state;
    state.connectEvent.Wait();
    // Reset right after the wait and not after the attempt: a signal given while RunAttempt is
    // busy stays set and starts the next attempt at once. Several such signals count as one.
    state.connectEvent.Reset();
    // To end the thread, quitRequested has to be set before connectEvent is signalled; otherwise
    // the wake-up starts another attempt.
    while (!state.quitRequested) {
        RunAttempt(host);
        // Checked before waiting again, since no further signal need come after a quit.
        if (state.quitRequested) {
            break;
        }
        state.connectEvent.Wait();
        state.connectEvent.Reset();
    }
    // Released here because only the worker thread may touch the responder.
    host.ident.reset();
    host.dataConnection = -1;
    return 0;
}

}  // namespace quill
