#include "irc/EventRun.h"

#include <cstring>

#include "irc/IrcWords.h"

namespace quill {

namespace {

// Room for the strings of a full run of the longest lines the session reads,
// and for the longest tags of one of them.
constexpr size_t kTextRoom = CEventRun::MAX_EVENTS * 1100 + MAX_TAG_BYTES;

size_t Needed(const char* text) {
    return text != nullptr ? std::strlen(text) + 1 : 0;
}

}  // namespace

CEventRun::CEventRun() : events_(MAX_EVENTS), messages_(MAX_EVENTS), tags_(MAX_EVENTS) {
    text_.reserve(kTextRoom);
}

bool CEventRun::CanJoin(const CIrcEvent& event) {
    return IsRunEvent(event.code) && event.nick.empty() && event.user.empty() &&
           event.host.empty() && event.target.empty() && event.text.empty();
}

const char* CEventRun::Keep(const char* text) {
    if (text == nullptr)
        return nullptr;
    const size_t at = text_.size();
    text_.append(text, std::strlen(text) + 1);
    return text_.data() + at;
}

bool CEventRun::Add(const CIrcEvent& event) {
    const CIrcMessage* message = event.message;
    size_t needed = Needed(event.rawText);
    if (message != nullptr) {
        needed += Needed(message->nick) + Needed(message->user) + Needed(message->host) +
                  Needed(message->target) + (message->tags != nullptr ? message->tags->Size() : 0);
    }
    // The storage never grows: pointers into it stay valid for the run.
    if (count_ == MAX_EVENTS || text_.size() + needed > text_.capacity())
        return false;
    CIrcEvent& slot = events_[count_];
    slot.code = event.code;
    slot.rawText = Keep(event.rawText);
    slot.message = nullptr;
    if (message != nullptr) {
        CIrcMessage& kept = messages_[count_];
        kept.nick = const_cast<char*>(Keep(message->nick));
        kept.user = const_cast<char*>(Keep(message->user));
        kept.host = const_cast<char*>(Keep(message->host));
        kept.target = const_cast<char*>(Keep(message->target));
        kept.tags = nullptr;
        if (message->tags != nullptr) {
            const size_t at = text_.size();
            text_.append(message->tags->Data(), message->tags->Size());
            tags_[count_] = CMessageTags::Over(text_.data() + at, message->tags->Size());
            kept.tags = &tags_[count_];
        }
        slot.message = &kept;
    }
    ++count_;
    return true;
}

void CEventRun::Clear() {
    // The UI thread wrote the text slots of the events; they start empty again.
    for (size_t i = 0; i < count_; ++i) {
        CIrcEvent& event = events_[i];
        event.nick.clear();
        event.user.clear();
        event.host.clear();
        event.target.clear();
        event.text.clear();
    }
    text_.clear();
    count_ = 0;
}

}  // namespace quill
