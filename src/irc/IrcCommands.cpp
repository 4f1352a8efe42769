// The outgoing command set: one formatted line per IRC command.

#include <cstring>

#include "irc/IrcSession.h"
#include "irc/ServerNames.h"

namespace quill {

namespace {

std::string_view Arg(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

// A CR, LF or NUL inside an argument would end the line early and let the
// rest be read as a command of its own.
bool HoldsLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

intptr_t CIrcSession::SendLine(std::initializer_list<std::string_view> parts) {
    if (!connected_) {
        return 1;
    }
    char buffer[LINE_BUFFER_SIZE];
    // A line that does not fit is cut so that its CR LF still does.
    constexpr size_t kRoom = LINE_BUFFER_SIZE - 2;
    size_t length = 0;
    for (std::string_view part : parts) {
        if (HoldsLineBreak(part)) {
            return SEND_REFUSED;
        }
        const size_t n = part.size() < kRoom - length ? part.size() : kRoom - length;
        std::memcpy(buffer + length, part.data(), n);
        length += n;
    }
    if (!IsSafeWireLine(std::string_view(buffer, length))) {
        // A CTCP marker outside one frame of a message text: a name or token
        // from the server that must not go back out.
        return SEND_REFUSED;
    }
    buffer[length++] = '\r';
    buffer[length++] = '\n';
    return SendText(buffer, length);
}

intptr_t CIrcSession::SendQuit(const char* text) {
    if (!connected_) {
        return 0;
    }
    if (text == nullptr) {
        return SendLine({"QUIT"});
    }
    // A reason of several words must be one trailing parameter, or the
    // server refuses the line and the reason is lost.
    const std::string_view reason(text);
    const bool needsColon = reason.find(' ') != std::string_view::npos && reason.front() != ':';
    return SendLine({needsColon ? "QUIT :" : "QUIT ", reason});
}

intptr_t CIrcSession::SendNotice(const char* target, const char* text) {
    return SendLine({"NOTICE ", Arg(target), " :", Arg(text)});
}

intptr_t CIrcSession::SendPrivmsg(const char* target, const char* text) {
    return SendLine({"PRIVMSG ", Arg(target), " :", Arg(text)});
}

intptr_t CIrcSession::SendJoin(const char* channel) {
    return SendLine({"JOIN ", Arg(channel)});
}

intptr_t CIrcSession::SendPart(const char* channel) {
    return SendLine({"PART ", Arg(channel)});
}

intptr_t CIrcSession::SendKick(const char* channel, const char* nick) {
    return SendLine({"KICK ", Arg(channel), " ", Arg(nick)});
}

intptr_t CIrcSession::SendRaw(const char* line) {
    return SendLine({Arg(line)});
}

intptr_t CIrcSession::SendMode(const char* target, const char* modes, const char* argument) {
    if (argument == nullptr) {
        return SendLine({"MODE ", Arg(target), " ", Arg(modes)});
    }
    return SendLine({"MODE ", Arg(target), " ", Arg(modes), " ", argument});
}

intptr_t CIrcSession::SendUserMode(const char* modes) {
    if (!connected_) {
        return 1;
    }
    const std::string nick = CurrentNick();
    SendMode(nick.c_str(), modes, nullptr);
    return 0;
}

intptr_t CIrcSession::SendInfo(const char* first, const char* second) {
    return SendLine({"INFO ", Arg(first), " ", Arg(second)});
}

intptr_t CIrcSession::SendNick(const char* nick) {
    return SendLine({"NICK ", Arg(nick)});
}

intptr_t CIrcSession::SendAway(const char* text) {
    if (text != nullptr && *text != '\0') {
        return SendLine({"AWAY :", text});
    }
    return SendLine({"AWAY"});
}

intptr_t CIrcSession::SendWhois(const char* nick) {
    return SendLine({"WHOIS ", Arg(nick)});
}

intptr_t CIrcSession::SendTopic(const char* channel, const char* text) {
    return SendLine({"TOPIC ", Arg(channel), " :", Arg(text)});
}

intptr_t CIrcSession::RequestTopic(const char* channel) {
    return SendLine({"TOPIC ", Arg(channel)});
}

}  // namespace quill
