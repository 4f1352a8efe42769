// The receive path must not touch the heap for a channel message whose
// handler delivers an event: count every allocation while lines are parsed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "IrcTestSupport.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

// The replacement pair is malloc/free underneath; GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (g_counting) {
        ++g_allocations;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

using namespace quill;

TEST(ReceivePath, PrivmsgLinesAllocateNothing) {
    CIrcSession session;
    size_t delivered = 0;
    CInlineMessageTarget window([&](uint32_t, uintptr_t, void* e) -> intptr_t {
        delivered += static_cast<CIrcEvent*>(e)->code == EV_PRIVMSG ? 1 : 0;
        return 0;
    });
    session.Bind(&window, WM_IRCEVENT, CP_UTF8_PAGE);
    session.RegisterHandler("376", [](char*, CIrcMessage*, CIrcSession&) { return 0; });
    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    std::string batch;
    for (int i = 0; i < 40; ++i) {
        batch += ":alice!~alice@host.example.org PRIVMSG #quill :message number " +
                 std::to_string(i) + " with some text\r\n";
    }
    session.SplitLines(batch);  // warm up
    delivered = 0;
    g_allocations = 0;
    g_counting = true;
    session.SplitLines(batch);
    g_counting = false;
    EXPECT_EQ(delivered, 40u);
    EXPECT_EQ(g_allocations.load(), 0u);

    // The counter itself sees allocations.
    g_counting = true;
    delete new std::string(64, 'x');
    g_counting = false;
    EXPECT_GE(g_allocations.load(), 1u);
}
