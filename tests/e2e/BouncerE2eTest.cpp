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
    bool bouncerThere = false;
    for (int i = 0; i < 100 && !bouncerThere; ++i) {
        speaker.Send(std::string("NAMES ") + BOUNCER_CHANNEL);
        const auto names = speaker.WaitLine([](const std::string& line) {
            return line.find(" 353 ") != std::string::npos || line.find(" 366 ") != std::string::npos;
        });
        ASSERT_TRUE(names) << speaker.Transcript();
        bouncerThere = names->find(" 353 ") != std::string::npos &&
                       names->substr(names->rfind(" :")).find(BOUNCER_USER) != std::string::npos;
        if (names->find(" 353 ") != std::string::npos) {
            speaker.WaitLineWith({" 366 "});
        }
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
        [&](const RecordedEvent& e) { return e.code == EV_PRIVMSG && e.raw == ":third while away"; },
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
