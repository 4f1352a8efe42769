/*
 * Turns each engine event delivered to the message target into a UTF-8 copy and keeps the copies
 * in order of arrival. Record appends under the mutex, wakes the waiters and then calls the
 * observer, while the waiting and listing methods scan the same list under the same mutex. Nothing
 * here clears the list, so a wait also matches events recorded before it began.
 */
#include "e2e/support/EventRecorder.h"

#include <sstream>

#include "base/CodePage.h"
#include "events/IrcEvent.h"
#include "irc/IrcMessage.h"
#include "irc/MessageTags.h"

namespace quill::e2e {

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty here.
std::string Copy(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

std::string Describe(const RecordedEvent& e) {
    std::ostringstream s;
    s << "code " << e.code << (e.hasMessage ? " msg" : " no-msg") << " nick='" << e.nick
      << "' user='" << e.user << "' target='" << e.target << "' text='" << e.text << "'";
    if (e.hasRaw) {
        s << " raw='" << e.raw << "'";
    }
    return s.str();
}

CEventRecorder::CEventRecorder()
    : target_(
          [this](uint32_t message, uintptr_t, void* second) { return Record(message, second); }) {}

intptr_t CEventRecorder::Record(uint32_t message, void* second) {
    if (message != WM_IRCEVENT || second == nullptr) {
        return 0;
    }
    const auto* e = static_cast<const CIrcEvent*>(second);
    RecordedEvent r;
    r.code = e->code;
    // Kept apart from the text, since a null raw text and an empty one both give an empty string.
    r.hasRaw = e->rawText != nullptr;
    r.raw = Copy(e->rawText);
    r.nick = WideToUtf8(e->nick);
    r.user = WideToUtf8(e->user);
    r.target = WideToUtf8(e->target);
    r.text = WideToUtf8(e->text);
    if (e->message != nullptr) {
        r.hasMessage = true;
        const CIrcMessage& m = *e->message;
        // A field missing from the message leaves the producer's own slot in place.
        if (m.nick != nullptr) {
            r.nick = m.nick;
        }
        if (m.user != nullptr) {
            r.user = m.user;
        }
        r.host = Copy(m.host);
        if (m.tags != nullptr) {
            r.time = Copy(m.tags->Find("time"));
        }
        if (m.target != nullptr) {
            r.target = m.target;
        }
        if (e->rawText != nullptr) {
            r.text = e->rawText;
        }
    }
    // Copied under the lock but called after its release, so the observer may itself use the
    // recorder without locking the mutex twice.
    std::function<void(const RecordedEvent&)> observer;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(r);
        observer = observer_;
    }
    changed_.notify_all();
    if (observer) {
        observer(r);
    }
    return 0;
}

// The predicate runs with the mutex held and must not call back into the recorder. The match is
// returned as a copy, because later events can move the list's storage.
std::optional<RecordedEvent> CEventRecorder::WaitFor(const EventPredicate& match, int timeoutMs) {
    std::unique_lock lock(mutex_);
    std::optional<RecordedEvent> found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const RecordedEvent& e : events_) {
            if (match(e)) {
                found = e;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Counts afresh on each wake-up, and a count of 0 succeeds at once.
bool CEventRecorder::WaitCount(const EventPredicate& match, size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const RecordedEvent& e : events_) {
            n += match(e) ? 1 : 0;
        }
        return n >= count;
    });
}

void CEventRecorder::SetObserver(std::function<void(const RecordedEvent&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<RecordedEvent> CEventRecorder::Matching(const EventPredicate& match) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : events_) {
        if (match(e)) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<RecordedEvent> CEventRecorder::All() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::string CEventRecorder::Dump() const {
    std::string all;
    // All returns a copy, so the lock is not held while the text is built.
    for (const RecordedEvent& e : All()) {
        all += Describe(e);
        all += '\n';
    }
    return all;
}

CEventRecorder::EventPredicate IsEvent(int32_t code) {
    return [code](const RecordedEvent& e) { return e.code == code; };
}

// The nick is captured by value, as the predicate outlives this call.
CEventRecorder::EventPredicate IsEventFrom(int32_t code, const std::string& nick) {
    return [code, nick](const RecordedEvent& e) { return e.code == code && e.nick == nick; };
}

}  // namespace quill::e2e
