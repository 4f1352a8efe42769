// The chat view's costs with the Qt surface and real fonts, on the offscreen
// platform: measuring and appending a typical message line, painting a full
// 480 x 640 view of wrapped coloured lines (at the top, the middle and the
// end of a long scrollback too, there also at 1280 x 800), the paint after
// scrolling a page, re-measuring ten tabs, and the memory of ten full tabs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "platform/MessageTarget.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "view/Layout.h"
#include "view/qt/ChatView.h"
#include "view/qt/QtSurface.h"

using namespace quill;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;

// A message of 120 characters as a channel message line (about 190 of markup).
WideString TypicalLine(int n) {
    const WideString text =
        Utf8ToWide(
            "did anyone try the new build on a phone yet? scrolling feels smooth and the tabs fit "
            "nicely on a small screen #") +
        Utf8ToWide(std::to_string(1000 + n % 9000));
    return FormatMessageLine(u"alice", ConvertFormattingCodes(EscapeMarkup(text.substr(0, 120))),
                             u"quill");
}

// Coloured and styled lines of several lengths, most of them wrapping.
WideString ColouredLine(int n) {
    const char16_t* texts[] = {
        u"\x03"
        u"4red words\x03 then \x02"
        u"bold ones\x02 and \x1funderlined\x1f text, long "
        u"enough to wrap at the right edge of the view",
        u"\x03"
        u"12,8navy on yellow\x03 plain text \x03"
        u"3green\x03 and more plain text after "
        u"it so that the line wraps once or twice",
        u"a short line",
        u"quill: this one addresses the user and gets the pale yellow background all along "
        u"its words",
    };
    const WideString text = texts[n % 4];
    if (n % 5 == 4)
        return FormatActionLine(u"carol", ConvertFormattingCodes(u"* " + text));
    return FormatMessageLine(u"bob", ConvertFormattingCodes(EscapeMarkup(text)), u"quill");
}

void BM_MeasureMessageLine(benchmark::State& state) {
    CQtSurface surface(nullptr);
    auto font = surface.CreateFont(CreateViewFont());
    surface.SelectFont(font.get());
    ViewLayoutState view;
    const WideString line = TypicalLine(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawMarkup(view, 0, &surface, line.c_str(),
                                            static_cast<int>(line.size()),
                                            ViewRect{1, 1, kWidth - 1, kHeight - 1}, true));
    }
    state.counters["chars"] = static_cast<double>(line.size());
}
BENCHMARK(BM_MeasureMessageLine);

void BM_AppendMessageLine(benchmark::State& state) {
    CInlineMessageTarget target([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
    QWidget parent;
    parent.resize(kWidth, kHeight);
    parent.show();
    auto* view = new CChatView(&parent, &target, QRect(0, 0, kWidth, kHeight));
    std::vector<WideString> lines;
    for (int i = 0; i < 64; ++i)
        lines.push_back(TypicalLine(i));
    size_t i = 0;
    for (auto _ : state)
        view->AppendLine(lines[i++ % lines.size()]);
    QApplication::processEvents();
}
BENCHMARK(BM_AppendMessageLine);

// Arguments: the lines in the document, where the view stands (0 the top,
// 1 the middle, 2 the end), the view's width and height.
// A view of that many coloured lines, measured, at that size.
void FillView(ChatViewState& view, int lines, int width, int height) {
    view.clientWidth = width;
    view.clientHeight = height;
    CQtSurface measure(nullptr);
    view.font = measure.CreateFont(CreateViewFont());
    measure.SelectFont(view.font.get());
    for (int i = 0; i < lines; ++i) {
        const WideString line = ColouredLine(i);
        view.lines.Append(
            line, DrawMarkup(view.layout, 0, &measure, line.c_str(), static_cast<int>(line.size()),
                             ViewRect{1, 1, width - 1, height - 1}, true));
    }
}

// A repaint of the same lines: what a frame costs while nothing scrolls.
void BM_PaintFullView(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2));
    const int height = static_cast<int>(state.range(3));
    QImage window(width, height, QImage::Format_RGB32);
    ChatViewState view;
    FillView(view, lines, width, height);
    const int end = height - view.lines.Height() - 10;
    view.scrollOffset = where == 0 ? 0 : where == 1 ? end / 2 : end;
    for (auto _ : state) {
        QPainter painter(&window);
        CQtSurface surface(&painter);
        PaintView(view, surface);
    }
    state.counters["lines"] = lines;
    state.counters["docHeight"] = view.lines.Height();
}
BENCHMARK(BM_PaintFullView)
    ->Args({100, 2, kWidth, kHeight})
    ->Args({20000, 0, kWidth, kHeight})
    ->Args({20000, 1, kWidth, kHeight})
    ->Args({20000, 2, kWidth, kHeight})
    ->Args({20000, 0, 1280, 800})
    ->Args({20000, 1, 1280, 800})
    ->Args({20000, 2, 1280, 800})
    ->ArgNames({"lines", "at", "w", "h"})
    ->Unit(benchmark::kMicrosecond);

// Scrolling a page up through 20 000 lines and painting: every line in
// view is new to the paint.
void BM_ScrollPageAndPaint(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    QImage window(width, height, QImage::Format_RGB32);
    ChatViewState view;
    FillView(view, 20000, width, height);
    const int end = height - view.lines.Height() - 10;
    view.scrollOffset = end;
    for (auto _ : state) {
        view.scrollOffset += height;
        if (view.scrollOffset > 0)
            view.scrollOffset = end;
        QPainter painter(&window);
        CQtSurface surface(&painter);
        PaintView(view, surface);
    }
}
BENCHMARK(BM_ScrollPageAndPaint)
    ->Args({kWidth, kHeight})
    ->Args({1280, 800})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);

void BM_RefontTenTabs(benchmark::State& state) {
    CInlineMessageTarget target([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
    QWidget parent;
    parent.resize(kWidth, kHeight);
    parent.show();
    std::vector<CChatView*> views;
    for (int t = 0; t < 10; ++t) {
        auto* view = new CChatView(&parent, &target, QRect(0, 0, kWidth, kHeight));
        for (int i = 0; i < 100; ++i)
            view->AppendLine(i % 2 == 0 ? TypicalLine(i) : ColouredLine(i));
        if (t > 0)
            view->hide();  // only the current tab is shown
        views.push_back(view);
    }
    for (auto _ : state) {
        for (CChatView* view : views)
            view->Refont();
    }
    QApplication::processEvents();
}
BENCHMARK(BM_RefontTenTabs)->Unit(benchmark::kMillisecond);

// The resident memory of the whole process, in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Ten tabs holding the lines each keeps by default, one of them shown: what
// the process holds with them, and what they added.
void BM_TenFullTabsMemory(benchmark::State& state) {
    for (auto _ : state) {
        CInlineMessageTarget target([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
        QWidget parent;
        parent.resize(kWidth, kHeight);
        parent.show();
        QApplication::processEvents();
        const long before = ResidentKiB();
        std::vector<CChatView*> views;
        for (int t = 0; t < 10; ++t) {
            auto* view = new CChatView(&parent, &target, QRect(0, 0, kWidth, kHeight));
            for (int i = 0; i < static_cast<int>(VIEW_LINES_DEFAULT); ++i)
                view->AppendLine(i % 2 == 0 ? TypicalLine(i) : ColouredLine(i));
            if (t > 0)
                view->hide();
            views.push_back(view);
        }
        QApplication::processEvents();
        size_t lines = 0;
        size_t chars = 0;
        size_t stored = 0;
        for (const CChatView* view : views) {
            lines += view->Lines().Count();
            for (size_t i = 0; i < view->Lines().Count(); ++i)
                chars += view->Lines().At(i).text.size();
            stored += view->Lines().StoredBytes();
        }
        const long after = ResidentKiB();
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["markupMiB"] = static_cast<double>(chars * sizeof(char16_t)) / 1048576.0;
        state.counters["storedMiB"] = static_cast<double>(stored) / 1048576.0;
        state.counters["processMiB"] = static_cast<double>(after) / 1024.0;
        state.counters["addedMiB"] = static_cast<double>(after - before) / 1024.0;
    }
}
BENCHMARK(BM_TenFullTabsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
