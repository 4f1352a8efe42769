#pragma once
// The parsed prefix of one server line. The strings point into the line
// buffer and are valid only while the line is being processed.

#include <functional>
#include <string>

namespace quill {

class CIrcSession;
class CMessageTags;

struct CIrcMessage {
    char* nick = nullptr;                // up to the first "!", or the whole prefix (a server name)
    char* user = nullptr;                // between "!" and the first "@" after it
    char* host = nullptr;                // after that "@"
    char* target = nullptr;              // the recipient of a PRIVMSG or NOTICE
    const CMessageTags* tags = nullptr;  // the line's message tags, when it had any
};

// Called with the parameter text (null when the command word had none), the
// line's message and the session. The result is not read.
using IrcCommandHandler =
    std::function<int(char* params, CIrcMessage* message, CIrcSession& session)>;

struct IrcHandlerEntry {
    std::string command;
    IrcCommandHandler handler;
};

}  // namespace quill
