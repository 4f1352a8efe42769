// Events per second from the network thread through the synchronous delivery
// to the UI thread and the dispatcher's conversion, to a handler that does
// nothing. The "UI thread" runs a Qt event loop of its own.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <string>

#include "events/EventDispatcher.h"
#include "irc/EventRun.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/UiMessageTarget.h"

using namespace quill;

namespace {

// With runs, the events of a flood travel together: the same line, copied
// into runs of CEventRun::MAX_EVENTS as the receive loop does, one hand-over a run.
void Deliver(benchmark::State& state, uint32_t codePage, const std::string& line,
             bool runs = false) {
    QThread ui;
    QObject context;
    context.moveToThread(&ui);
    ui.start();
    CEventDispatcher dispatcher([codePage] { return codePage; });
    dispatcher.SetHandler(EV_PRIVMSG,
                          [](CIrcEvent& e) { benchmark::DoNotOptimize(e.text.data()); });
    // The target belongs to the UI thread: make it there, and drop it there.
    std::unique_ptr<CUiMessageTarget> window;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            window = std::make_unique<CUiMessageTarget>(
                &context, [&](uint32_t message, uintptr_t first, void* e) -> intptr_t {
                    if (message != WM_IRCEVENT)
                        return 0;
                    auto* events = static_cast<CIrcEvent*>(e);
                    return first > 0 ? dispatcher.DispatchRun(events, first)
                                     : dispatcher.Dispatch(events);
                });
        },
        Qt::BlockingQueuedConnection);
    CIrcSession session;
    session.Bind(window.get(), WM_IRCEVENT, codePage);
    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    if (runs) {
        // The parsed line: prefix parts, target and the text after it.
        std::string parsed = line.substr(1, line.size() - 3);
        const size_t bang = parsed.find('!');
        const size_t at = parsed.find('@');
        const size_t space = parsed.find(' ');
        const size_t target = parsed.find(' ', space + 1) + 1;
        const size_t text = parsed.find(' ', target);
        parsed[bang] = parsed[at] = parsed[space] = parsed[text] = '\0';
        CIrcMessage message{parsed.data(), parsed.data() + bang + 1, parsed.data() + at + 1,
                            parsed.data() + target};
        CIrcEvent event;
        event.code = EV_PRIVMSG;
        event.message = &message;
        event.rawText = parsed.data() + text + 1;
        CEventRun run;
        for (auto _ : state) {
            while (run.Add(event)) {
            }
            window->Send(WM_IRCEVENT, run.Count(), run.Events());
            run.Clear();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CEventRun::MAX_EVENTS));
    } else {
        std::string batch;
        for (int i = 0; i < 10; ++i) {
            batch += line;
        }
        for (auto _ : state) {
            session.SplitLines(batch);
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
    }
    QMetaObject::invokeMethod(
        &context, [&] { window.reset(); }, Qt::BlockingQueuedConnection);
    ui.quit();
    ui.wait();
}

void BM_DeliveryUtf8(benchmark::State& state) {
    Deliver(state, 65001,
            ":J\xc3\xb6rg!~joerg@host.example.de PRIVMSG #quill :Gr\xc3\xbc\xc3\x9f"
            "e aus M\xc3\xbcnchen, wie l\xc3\xa4uft es mit dem neuen Build?\r\n");
}
BENCHMARK(BM_DeliveryUtf8)->UseRealTime();

void BM_DeliveryUtf8InRuns(benchmark::State& state) {
    Deliver(state, 65001,
            ":J\xc3\xb6rg!~joerg@host.example.de PRIVMSG #quill :Gr\xc3\xbc\xc3\x9f"
            "e aus M\xc3\xbcnchen, wie l\xc3\xa4uft es mit dem neuen Build?\r\n",
            true);
}
BENCHMARK(BM_DeliveryUtf8InRuns)->UseRealTime();

void BM_DeliveryCp1251(benchmark::State& state) {
    Deliver(state, 1251,
            ":\xc8\xe2\xe0\xed!~ivan@host.example.ru PRIVMSG #quill :\xcf\xf0\xe8\xe2\xe5\xf2, "
            "\xea\xe0\xea \xe4\xe5\xeb\xe0 \xf1 \xed\xee\xe2\xee\xe9 \xf1\xe1\xee\xf0\xea\xee\xe9?"
            "\r\n");
}
BENCHMARK(BM_DeliveryCp1251)->UseRealTime();

// The floor of a thread hand-over: the same delivery to a plain receiver
// thread (mutex and condition variable), without Qt's event loop.
void BM_HandOverFloor(benchmark::State& state) {
    CEventDispatcher dispatcher([] { return 65001u; });
    CThreadMessageTarget window([&](uint32_t, uintptr_t, void* e) -> intptr_t {
        return dispatcher.Dispatch(static_cast<CIrcEvent*>(e));
    });
    CIrcEvent event;
    event.code = EV_PRIVMSG;
    for (auto _ : state) {
        window.Send(WM_IRCEVENT, 0, &event);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HandOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
