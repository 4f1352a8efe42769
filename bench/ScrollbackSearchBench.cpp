// Finding text in a full tab: 20 000 message lines as the line builders make
// them, searched for a word that one line holds (the goal: at most 20 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "base/CodePage.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "view/ScrollbackSearch.h"

namespace {

using namespace quill;

CChatDocument FullTab(size_t lines) {
    CChatDocument document;
    for (size_t i = 0; i < lines; ++i) {
        const std::string text = i == lines / 3
                                     ? "did anyone see the Needle in the haystack today?"
                                     : "line " + std::to_string(i) +
                                           " of a busy channel, with \x02some bold\x02 and a "
                                           "\x03"
                                           "4colour\x03 and https://example.org/a/link";
        // Escaping comes first; the other way round it would also escape the markup that the
        // formatting codes turn into.
        document.Append(
            FormatMessageLine(u"somebody", ConvertFormattingCodes(EscapeMarkup(Utf8ToWide(text))),
                              u"me"),
            16);
    }
    return document;
}

void BM_FindInAFullTab(benchmark::State& state) {
    const CChatDocument document = FullTab(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The line says "Needle", so this query finds it only if the search ignores case.
        std::vector<int64_t> found = FindInLines(document, u"NEEDLE");
        // Not finding the line and finding more than one both end the run with an error instead of
        // a time.
        if (found.size() != 1) {
            state.SkipWithError("the line was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindInAFullTab)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
