// The engine behind a real ZNC bouncer on loopback, itself on a real
// server: what was said while Quill was away is played back on login with
// the times it was said, in order, as lines older than the connection.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <string>

#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "events/IrcEvent.h"
#include "irc/MessageTags.h"

namespace quill::e2e {
namespace {

constexpr int WAIT_MS = 10000;

TEST(BouncerE2e, HistoryPlayedBackCarriesWhenItWasSaidInOrder) {
    ServerOptions options;
    options.bouncer = true;
    CIrcServer* server = SharedServer(ServerKind::Ngircd, options);
    ASSERT_NE(server, nullptr);

    // A speaker in the channel the bouncer sits in, once the bouncer is there.
    CScriptedClient speaker;
    ASSERT_TRUE(speaker.Connect(server->Port()));
    ASSERT_TRUE(speaker.Register(UniqueName("sp"))) << speaker.Transcript();
    speaker.Send(std::string("JOIN ") + BOUNCER_CHANNEL);
    // The bouncer is in the channel already (its nick in the names), or joins later.
    bool bouncerThere = false;
    for (;;) {
        const auto line = speaker.WaitLine([](const std::string& l) {
            return l.find(" 353 ") != std::string::npos || l.find(" 366 ") != std::string::npos;
        });
        ASSERT_TRUE(line) << speaker.Transcript();
        if (line->find(" 366 ") != std::string::npos) {
            break;
        }
        bouncerThere =
            bouncerThere || line->substr(line->rfind(" :")).find(BOUNCER_USER) != std::string::npos;
    }
    if (!bouncerThere) {
        bouncerThere = speaker
                           .WaitLine(
                               [](const std::string& l) {
                                   return l.rfind(std::string(":") + BOUNCER_USER + "!", 0) == 0 &&
                                          l.find(" JOIN ") != std::string::npos;
                               },
                               30000)
                           .has_value();
    }
    ASSERT_TRUE(bouncerThere) << speaker.Transcript();
    const char* said[] = {"first while away", "second while away", "third while away"};
    for (const char* text : said) {
        speaker.Send(std::string("PRIVMSG ") + BOUNCER_CHANNEL + " :" + text);
    }
    speaker.Send("PING :said");
    ASSERT_TRUE(speaker.WaitLineWith({"PONG", "said"})) << speaker.Transcript();
    const std::time_t lastSaid = std::time(nullptr);
    // Quill connects in a later second than the last line was said.
    while (std::time(nullptr) <= lastSaid) {
        ::usleep(10000);
    }

    CEngineClient engine;
    EngineLogin login;
    login.port = server->BouncerPort();
    login.nick = BOUNCER_USER;
    login.password = std::string(BOUNCER_USER) + "/test:" + BOUNCER_PASSWORD;
    login.extras.cap.enabled = true;
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    ASSERT_TRUE(engine.Session().Negotiation().Enabled("server-time")) << engine.Events().Dump();
    const std::time_t connectedAt = engine.Session().ConnectedAt();
    ASSERT_TRUE(engine.Events().WaitFor(
        [&](const RecordedEvent& e) {
            return e.code == EV_PRIVMSG && e.raw == ":third while away";
        },
        WAIT_MS))
        << engine.Events().Dump();

    std::vector<RecordedEvent> replayed;
    for (const RecordedEvent& e : engine.Events().Matching(IsEvent(EV_PRIVMSG))) {
        if (e.target == BOUNCER_CHANNEL) {
            replayed.push_back(e);
        }
    }
    ASSERT_EQ(replayed.size(), 3u) << engine.Events().Dump();
    std::time_t previous = 0;
    for (size_t i = 0; i < replayed.size(); ++i) {
        EXPECT_EQ(replayed[i].raw, std::string(":") + said[i]);
        std::time_t sent = 0;
        ASSERT_TRUE(ParseServerTime(replayed[i].time.c_str(), sent)) << Describe(replayed[i]);
        EXPECT_GE(sent, previous);
        EXPECT_LE(sent, lastSaid);
        // Older than the connection: shown, never announced as new.
        EXPECT_LT(sent, connectedAt);
        previous = sent;
    }
    StopSharedServers();
}

}  // namespace
}  // namespace quill::e2e
