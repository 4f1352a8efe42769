// Lines per second through the receive path (framing, parsing, built-in steps
// and dispatch to a window that does nothing), beside the floor of scanning
// the same bytes for LF only.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "base/CodePage.h"
#include "events/IrcEvent.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/MessageTarget.h"

using namespace quill;

namespace {

// A realistic mix of 60 to 200 bytes per line.
std::string MakeTraffic(size_t& lines) {
    // The literals break after \x03 and \x02 because a hex escape takes in every hex digit that
    // follows it: "\x0304" would be one character, and "\x02b" would swallow the b of "bold".
    const char* mix[] = {
        ":alice!~alice@host-203-0-113-7.example.net PRIVMSG #quill :did anyone try the new "
        "build on a phone yet?\r\n",
        ":bob!~bob@198.51.100.23 PRIVMSG #quill :yes, scrolling is smooth now and the tabs fit "
        "nicely on a small screen\r\n",
        ":irc.example.org NOTICE me :*** Your host is irc.example.org, running version 2.0\r\n",
        ":carol!~carol@user/carol JOIN :#quill\r\n",
        ":carol!~carol@user/carol PART #quill :off to lunch, back in an hour or so\r\n",
        ":dave!~dave@gateway/web/session-1234 QUIT :Quit: connection reset by peer\r\n",
        ":op!~op@staff.example.org MODE #quill +o alice\r\n",
        ":irc.example.org 353 me = #quill :@op +alice bob carol dave erin frank grace heidi "
        "ivan judy mallory\r\n",
        ":irc.example.org 372 me :- Welcome to the example network. Please be nice to each "
        "other.\r\n",
        ":irc.example.org 322 me #quill 42 :Quill users and developers | small screens, big "
        "chats\r\n",
        ":erin!~erin@2001-db8--1.example.com PRIVMSG #quill :\x03"
        "04red\x03 and \x02"
        "bold\x02 text arrive too\r\n",
        ":irc.example.org 005 me CHANTYPES=# PREFIX=(ov)@+ NETWORK=Example :are supported by "
        "this server\r\n",
    };
    std::string out;
    lines = 0;
    // The size is checked only between whole mixes, so the text passes 64 KiB by less than one mix
    // and ends on a complete line. The count is 12 lines for each pass over the mix.
    while (out.size() < 64 * 1024) {
        for (const char* line : mix) {
            out += line;
            ++lines;
        }
    }
    return out;
}

void BM_ReceivePath(benchmark::State& state) {
    size_t lines = 0;
    const std::string traffic = MakeTraffic(lines);
    // Declared before the session that is bound to its address, so it is destroyed after it.
    CInlineMessageTarget window([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
    CIrcSession session;
    session.Bind(&window, WM_IRCEVENT, CP_UTF8_PAGE);
    RegisterWorkerHandlers(session);  // the program's own table
    // One session takes every pass, with nothing cleared in between. Since the traffic ends in
    // CRLF, each pass starts at the beginning of a line.
    for (auto _ : state) {
        session.SplitLines(traffic);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * traffic.size()));
}
BENCHMARK(BM_ReceivePath);

// A member flood: 800 names replies of 100 new names each (80 000 members of
// one channel, about 565 KB), parsed from an empty record each time.
void BM_NamesFlood(benchmark::State& state) {
    std::string traffic;
    for (int reply = 0; reply < 800; ++reply) {
        traffic += ":irc.example.org 353 me = #flood :";
        for (int i = 0; i < 100; ++i) {
            // reply * 100 + i runs from m0 to m79999, so no name comes twice in the flood.
            traffic += "m" + std::to_string(reply * 100 + i) + " ";
        }
        traffic += "\r\n";
    }
    CInlineMessageTarget window([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
    CIrcSession session;
    session.Bind(&window, WM_IRCEVENT, CP_UTF8_PAGE);
    RegisterWorkerHandlers(session);
    for (auto _ : state) {
        // Clearing is part of the measured time. Without it, every pass after the first would meet
        // names the session has already seen.
        session.ClearMembers();
        session.SplitLines(traffic);
    }
    // 800 replies of 100 names. The items here are names, not lines, so this rate does not compare
    // with BM_ReceivePath's; the number has to change along with the two loop bounds above.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 80000));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * traffic.size()));
}
BENCHMARK(BM_NamesFlood)->Unit(benchmark::kMillisecond);

// The floor: find every LF in the same bytes, nothing else.
void BM_ScanForLineFeeds(benchmark::State& state) {
    size_t lines = 0;
    const std::string traffic = MakeTraffic(lines);
    for (auto _ : state) {
        const char* p = traffic.data();
        const char* end = p + traffic.size();
        size_t found = 0;
        // The traffic ends in LF, so after the last hit p equals end. memchr then searches zero
        // bytes and returns null, which ends the loop.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
               nullptr) {
            ++found;
            ++p;
        }
        // Keeps the count in use; otherwise the compiler could drop the whole scan.
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * traffic.size()));
}
BENCHMARK(BM_ScanForLineFeeds);

}  // namespace

BENCHMARK_MAIN();
