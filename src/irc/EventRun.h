#pragma once
// A run of message, notice, MOTD and channel-list events that travel to the
// window together.
//
// Handing an event to the UI thread and waiting for it costs a thread wake-up
// each way, more than handling a channel message. A message or a notice
// (nor a MOTD line or a channel-list entry) neither reads nor changes what
// the parser tracks, so a run of them may wait
// on the network side and be handled together, in order, before anything
// else: the session hands the run over before any other line is parsed,
// before it waits for the socket, and when the run is full. The run copies
// what the events point at into storage of its own, made once, so the line
// buffer may move on. Defined in IrcSession.cpp, beside the receive loop
// that fills and hands over the session's run.

#include <cstddef>
#include <string>
#include <vector>

#include "events/IrcEvent.h"
#include "irc/IrcMessage.h"
#include "irc/MessageTags.h"

namespace quill {

class CEventRun {
public:
    static constexpr size_t MAX_EVENTS = 256;

    CEventRun();

    // True for an event that may join a run: one of a word the table marks
    // WORD_IN_RUNS (a message, a notice, a MOTD line or a channel-list entry)
    // whose producer filled no text slot.
    static bool CanJoin(const CIrcEvent& event);
    // Copies the event in; false (and nothing copied) when the run is full.
    bool Add(const CIrcEvent& event);
    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }
    // The events of the run, in order, valid until Clear.
    CIrcEvent* Events() { return events_.data(); }
    void Clear();

private:
    const char* Keep(const char* text);

    std::vector<CIrcEvent> events_;
    std::vector<CIrcMessage> messages_;
    std::vector<CMessageTags> tags_;  // a replayed line's time travels with it
    std::string text_;                // every string of the run, each with its NUL
    size_t count_ = 0;
};

}  // namespace quill
