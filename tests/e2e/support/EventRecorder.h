#pragma once
// Stands where the main window will: a receiver on a thread of its own that
// keeps a copy of every CIrcEvent delivered to it, so a test can wait for the
// event it expects.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"

namespace quill::e2e {

// One delivered event with its slots filled the way the UI-thread dispatcher
// fills them: from the message and the raw text when the event has a
// message, otherwise the producer's own slots (all as UTF-8).
struct RecordedEvent {
    int32_t code = -1;
    bool hasMessage = false;
    std::string nick;
    std::string user;
    std::string host;
    std::string target;
    std::string text;
    bool hasRaw = false;
    std::string raw;   // the raw text as delivered
    std::string time;  // the line's "time" tag, empty without one
};

std::string Describe(const RecordedEvent& event);

class CEventRecorder {
public:
    using EventPredicate = std::function<bool(const RecordedEvent&)>;

    CEventRecorder();
    CMessageTarget* Target() { return &target_; }

    // The first recorded event that matches, waiting up to the time for it.
    std::optional<RecordedEvent> WaitFor(const EventPredicate& match, int timeoutMs = 5000);
    // True when at least count matching events were recorded within the time.
    bool WaitCount(const EventPredicate& match, size_t count, int timeoutMs = 5000);
    // Runs on the receiver thread for each event after it was recorded, while
    // the producer still waits: what the UI would see at that moment.
    void SetObserver(std::function<void(const RecordedEvent&)> observer);
    std::vector<RecordedEvent> Matching(const EventPredicate& match) const;
    std::vector<RecordedEvent> All() const;
    // Every event so far, one per line, for failure messages.
    std::string Dump() const;

private:
    intptr_t Record(uint32_t message, void* second);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::function<void(const RecordedEvent&)> observer_;
    CThreadMessageTarget target_;  // last: its thread stops before the list goes
};

// Predicates for the usual waits.
CEventRecorder::EventPredicate IsEvent(int32_t code);
CEventRecorder::EventPredicate IsEventFrom(int32_t code, const std::string& nick);

}  // namespace quill::e2e
