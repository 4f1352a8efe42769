// The receive path: raw server bytes, cut into batches at points the input
// chooses, through the line parser, the member tracking and the program's own
// handler table into events.

#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/CodePage.h"
#include "events/IrcEvent.h"
#include "irc/IrcMessage.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "irc/ServerNames.h"
#include "platform/MessageTarget.h"

namespace {

using quill::fuzz::Require;

bool IsAcceptableNick(const std::string& nick) {
    if (nick.empty()) {
        return false;
    }
    for (const char c : nick) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\0' || c == '\x01') {
            return false;
        }
    }
    return true;
}

void CheckText(const char* text) {
    if (text != nullptr) {
        // Reads the whole string: an event must carry terminated text.
        Require(std::strlen(text) < quill::CIrcSession::LINE_BUFFER_SIZE * 2, "event text bound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quill::CInlineMessageTarget window([](uint32_t message, uintptr_t, void* second) -> intptr_t {
        if (message != quill::WM_IRCEVENT || second == nullptr) {
            return 0;
        }
        const auto* event = static_cast<const quill::CIrcEvent*>(second);
        Require(event->code >= 0 && event->code <= quill::IRC_EVENT_CODE_MAX, "event code");
        CheckText(event->rawText);
        if (event->message != nullptr) {
            CheckText(event->message->nick);
            CheckText(event->message->user);
            CheckText(event->message->host);
            CheckText(event->message->target);
        }
        return 0;
    });
    quill::CIrcSession session;
    session.Bind(&window, quill::WM_IRCEVENT, quill::CP_UTF8_PAGE);
    quill::RegisterWorkerHandlers(session);
    session.SetNick("me");

    // The first byte picks the batch length; the rest are the server's bytes.
    if (size == 0) {
        return 0;
    }
    const size_t step = 1 + data[0] % 64;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const size_t n = rest.size() < step ? rest.size() : step;
        session.SplitLines(rest.substr(0, n));
        rest.remove_prefix(n);
        Require(IsAcceptableNick(session.CurrentNick()), "the own nick stays usable");
    }
    for (const quill::ChannelMember& m : session.Members().Snapshot()) {
        Require(quill::IsUsableNick(m.nick) && quill::IsUsableChannel(m.channel),
                "only names that could be sent back are tracked");
    }
    (void)session.ListChannelMembers("#a", quill::CP_UTF8_PAGE, true);
    (void)session.ListMemberChannels("me", quill::CP_UTF8_PAGE);
    return 0;
}
