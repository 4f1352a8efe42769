#pragma once
// The record by which the network side reports to the main window, and the
// window message that carries it. Depends on base only, so the engine can
// produce events without seeing the UI.

#include <cstdint>

#include "base/WideString.h"

namespace quill {

struct CIrcMessage;

// First parameter 0: the second points at one event. First parameter n > 0:
// the second points at an array of n events, handled one after another.
inline constexpr uint32_t WM_IRCEVENT = 0x544;

enum IrcEventCode : int32_t {
    EV_JOIN = 0,
    EV_QUIT = 1,
    EV_PRIVMSG = 2,
    EV_NOTICE = 3,
    EV_PART = 4,
    EV_MODE = 5,
    EV_KICK = 6,
    EV_NICK = 7,
    EV_TOPIC = 8,
    EV_TOPIC_REPLY = 9,
    EV_CONNECTION_LOST = 10,
    EV_MOTD_START = 11,
    EV_MOTD = 12,
    EV_LIST_ITEM = 14,
    EV_LIST_START = 15,
    EV_LIST_END = 16,
    EV_WHOIS_USER = 18,
    EV_WHOIS_SERVER = 19,
    EV_WHOIS_OPERATOR = 20,
    EV_WHOIS_IDLE = 21,
    EV_WHOIS_CHANNELS = 22,
    EV_WHOIS_END = 23,
    EV_WHOIS_HOST = 24,
    EV_WELCOME = 25,
    EV_NICK_COLLISION = 26,
    EV_NICK_IN_USE = 27,
    EV_NICK_ERRONEOUS = 28,
    EV_ERROR = 29,
    EV_CONNECTED = 31,
    EV_STATUS_TEXT = 32,
    EV_IDENT_REQUEST = 33,
    EV_IDENT_REPLY = 34,
    EV_STATUS_GOOD = 35,  // a status line in green: text, or else raw text
    EV_ISUPPORT = 36,     // 005: what the server supports (its case mapping)
    EV_AWAY_REPLY = 37,   // 301: a nick the user wrote to is away
    EV_UNAWAY = 38,       // 305: the user is no longer away
    EV_NOW_AWAY = 39,     // 306: the user is away
    EV_AWAY = 40,         // AWAY (away-notify): another user went away or came back
};

inline constexpr int32_t IRC_EVENT_CODE_MAX = 40;

// Lives on the producer's stack for one synchronous delivery; message and
// rawText are borrowed from the producer and never freed here.
struct CIrcEvent {
    WideString nick;
    WideString user;
    WideString host;  // reserved
    WideString target;
    WideString text;
    int32_t code = 0;
    CIrcMessage* message = nullptr;
    const char* rawText = nullptr;
};

}  // namespace quill
