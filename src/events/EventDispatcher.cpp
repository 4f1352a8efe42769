/*
 * Each event takes one path through Dispatch: its byte strings are decoded into its wide slots, a
 * server time among its tags is set for the lines it produces, and the handler stored under its
 * code runs on that same record. SetHandler fills the table beforehand; an event whose code has no
 * entry is still decoded, then dropped. DispatchRun sends an array down the same path in order.
 */
#include "events/EventDispatcher.h"

#include <cstring>
#include <ctime>
#include <optional>

#include "base/CodePage.h"
#include "irc/IrcMessage.h"
#include "irc/MessageTags.h"
#include "present/Timestamp.h"

namespace quill {

namespace {

// An absent source, or one that needs more than the buffer holds, leaves the
// slot as it was.
void ConvertInto(uint32_t codePage, const char* source, WideString& slot) {
    if (source != nullptr) {
        // The limit leaves one unit for the terminator: 4096 - 1 = 4095.
        DecodeTextBounded(codePage, std::string_view(source, std::strlen(source)),
                          CEventDispatcher::CONVERSION_BUFFER - 1, slot);
    }
}

}  // namespace

CEventDispatcher::CEventDispatcher(CodePageSource codePage) : codePage_(std::move(codePage)) {}

void CEventDispatcher::SetHandler(int32_t code, Handler handler) {
    if (code >= 0 && code <= IRC_EVENT_CODE_MAX) {
        handlers_[static_cast<size_t>(code)] = std::move(handler);
    }
}

bool CEventDispatcher::HasHandler(int32_t code) const {
    return code >= 0 && code <= IRC_EVENT_CODE_MAX && handlers_[static_cast<size_t>(code)];
}

intptr_t CEventDispatcher::Dispatch(CIrcEvent* event) {
    if (event == nullptr) {
        return 0;
    }
    // Without a message the producer's own strings stand, and rawText stays undecoded for the
    // handler to widen.
    if (event->message != nullptr) {
        // Asked anew per event, so a changed code page applies from the next event, even within a
        // run.
        const uint32_t codePage = codePage_ ? codePage_() : 0;
        ConvertInto(codePage, event->message->user, event->user);
        ConvertInto(codePage, event->message->nick, event->nick);
        ConvertInto(codePage, event->message->target, event->target);
        ConvertInto(codePage, event->rawText, event->text);
    }
    // A line with the server's time (a replayed one) is stamped with it.
    std::optional<CScopedLineTime> lineTime;
    std::time_t serverTime = 0;
    if (event->message != nullptr && event->message->tags != nullptr &&
        ParseServerTime(event->message->tags->Find("time"), serverTime)) {
        std::tm local{};
        if (localtime_r(&serverTime, &local) != nullptr) {
            // The optional is declared outside this block so that the time lasts through the
            // handler call and ends on return.
            lineTime.emplace(local);
        }
    }
    if (event->code >= 0 && event->code <= IRC_EVENT_CODE_MAX) {
        // An empty slot tests false; calling it would throw std::bad_function_call.
        if (const Handler& handler = handlers_[static_cast<size_t>(event->code)]) {
            handler(*event);
        }
    }
    return 0;
}

intptr_t CEventDispatcher::DispatchRun(CIrcEvent* events, size_t count) {
    if (events != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            Dispatch(&events[i]);
        }
    }
    return 0;
}

}  // namespace quill
