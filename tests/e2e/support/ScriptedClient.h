#pragma once
// A second IRC client driven line by line by the test over a plain socket:
// registers, answers the server's PING (unless told not to), sends lines and
// waits, with a time limit, for a line that matches.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::e2e {

class CScriptedClient {
public:
    using LinePredicate = std::function<bool(const std::string& line)>;

    CScriptedClient() = default;
    ~CScriptedClient();
    CScriptedClient(const CScriptedClient&) = delete;
    CScriptedClient& operator=(const CScriptedClient&) = delete;

    bool Connect(uint16_t port, int timeoutMs = 3000);
    // PASS (when given), NICK and USER, then waits for the welcome (001).
    bool Register(const std::string& nick, const std::string& user = "peer",
                  const std::string& password = {}, int timeoutMs = 5000);
    // The two halves of Register, so that a slow server's registrations can overlap.
    void SendRegistration(const std::string& nick, const std::string& user = "peer",
                          const std::string& password = {});
    bool WaitWelcome(int timeoutMs = 5000);
    const std::string& Nick() const { return nick_; }
    void SetNick(const std::string& nick) { nick_ = nick; }

    // Sends one line; CR LF is added.
    bool Send(std::string_view line);

    // Waits for the next line, after the last one a wait returned, that
    // matches; lines passed over are not offered again.
    std::optional<std::string> WaitLine(const LinePredicate& match, int timeoutMs = 5000);
    // Shorthand: a line holding every one of the fragments.
    std::optional<std::string> WaitLineWith(std::initializer_list<std::string_view> fragments,
                                            int timeoutMs = 5000);
    // True when the server closed the connection within the time.
    bool WaitClosed(int timeoutMs = 5000);

    // A client that stays silent on PING is what the server's ping timeout is for.
    void SetAnswerPings(bool on) { answerPings_ = on; }
    bool SawPing() const { return sawPing_; }
    // Every line received so far, for failure messages.
    std::string Transcript() const;

private:
    // One wait for data of at most timeoutMs; false when nothing came or the
    // connection closed.
    bool ReadSome(int timeoutMs);
    void TakeLine(std::string line);

    int fd_ = -1;
    bool closed_ = false;
    bool answerPings_ = true;
    bool sawPing_ = false;
    std::string nick_;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t next_ = 0;  // first line a wait has not passed over yet
};

}  // namespace quill::e2e
