#pragma once
// The words of server lines Quill knows, one row each: the event a word's
// line becomes, what the parser tracks before that, and whether the event may
// wait in a run. The parser, the network worker's handlers and the event run
// read this one table; the window's handlers are keyed by the event codes.
// The rows are defined in IrcParser.cpp, beside the parser that looks them up.

#include <cstdint>
#include <span>
#include <string_view>

#include "events/IrcEvent.h"

namespace quill {

// What the parser does with a line before its handler runs. Only lines with
// a prefix are tracked, as the record needs the sender; the welcome's step
// runs for any line.
enum class WordStep : uint8_t {
    None,
    Welcome,   // the server took the registration: the wait for it ends
    Message,   // PRIVMSG, NOTICE: the target split off the parameters
    Join,      // the member record; a name that is no usable channel ends the line
    Part,      // the same, the member taken out
    Quit,      // out of every channel, with one EV_QUIT for each
    Names,     // 353: members and their flags
    NamesEnd,  // 366: the channel's list complete
    Support,   // 005: NICKLEN and CASEMAPPING
    Kick,      // the kicked member out of the channel
    Mode,      // op and voice flags, then EV_MODE with the line as it came
    Nick,      // renamed everywhere; a nick Quill could not send back ends the line
};

// A word with neither an event nor WORD_CONSUMED has no handler: after its
// step, its text shows as a status line.
inline constexpr int32_t NO_EVENT = -1;

// Its event may wait in a run (see CEventRun): such a word tracks nothing.
inline constexpr uint8_t WORD_IN_RUNS = 1;
// Without an event: the line leaves no trace.
inline constexpr uint8_t WORD_CONSUMED = 2;
// The window does nothing with its event; it tells whoever waits for it.
inline constexpr uint8_t WORD_WINDOW_IGNORES = 4;

struct IrcWord {
    const char* word;  // the command or three-digit reply, as the server sends it
    int32_t event;     // the code the word's handler delivers the line with, or NO_EVENT
    WordStep step;
    uint8_t flags;
};

// Every row, each word once.
std::span<const IrcWord> IrcWords();
// The row of a word (compared exactly), or null.
const IrcWord* FindIrcWord(std::string_view word);
// Whether events with the code come from a word of WORD_IN_RUNS.
bool IsRunEvent(int32_t code);

}  // namespace quill
