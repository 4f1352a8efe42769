#pragma once
// The UI-thread end of event delivery: converts the 8-bit strings of an event
// with the current server's code page and calls the handler of its code.

#include <array>
#include <cstdint>
#include <functional>

#include "events/IrcEvent.h"

namespace quill {

class CEventDispatcher {
public:
    static constexpr size_t CONVERSION_BUFFER = 4096;  // UTF-16 units, terminator included

    using Handler = std::function<void(CIrcEvent& event)>;
    using CodePageSource = std::function<uint32_t()>;

    explicit CEventDispatcher(CodePageSource codePage);

    // A code outside 0 to IRC_EVENT_CODE_MAX is ignored.
    void SetHandler(int32_t code, Handler handler);
    // Whether events with the code reach a handler.
    bool HasHandler(int32_t code) const;
    // Handles one event delivered with WM_IRCEVENT; always 0.
    intptr_t Dispatch(CIrcEvent* event);
    // Handles a run of count events (WM_IRCEVENT with count as first
    // parameter), in order; always 0.
    intptr_t DispatchRun(CIrcEvent* events, size_t count);

private:
    CodePageSource codePage_;
    std::array<Handler, IRC_EVENT_CODE_MAX + 1> handlers_;
};

}  // namespace quill
