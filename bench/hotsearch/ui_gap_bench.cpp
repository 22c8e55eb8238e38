// The window during a slow ranking fetch: the longest gap between two events handled on the
// user-interface thread while the fetch button's handler waits for a service that stalls
// 2 s before it answers (ui_gap_probe measures it in the real program).
#include <cstdio>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleFlavour;
using sorvane::testing::SampleService;

constexpr double kStallSeconds = 2.0;
std::optional<double> longest_gap_ms, handler_ms;

#if defined(SORVANE_UI_GAP_PROBE)

void events_during_a_stalled_fetch(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SampleService service({}, {}, SampleFlavour::plain, 0, kStallSeconds);
    if (!service.running()) return fail(state, "the sample service did not start");
    for (auto _ : state) {
        ProbeRun run = run_probe({SORVANE_UI_GAP_PROBE, service.origin()});
        if (!run.error.empty()) return fail(state, run.error);
        if (!run.facts.count("longest_gap_us") || !run.facts.count("handler_ms"))
            return fail(state, "the probe did not report");
        longest_gap_ms = static_cast<double>(run.facts["longest_gap_us"]) / 1000;
        handler_ms = static_cast<double>(run.facts["handler_ms"]);
        if (*handler_ms < kStallSeconds * 1000) return fail(state, "the fetch did not stall");
        state.SetIterationTime(*longest_gap_ms / 1000);
    }
    state.counters["longest_gap_ms"] = longest_gap_ms.value_or(0);
}
BENCHMARK(events_during_a_stalled_fetch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#endif

}  // namespace

void report_ui_gap() {
    if (!longest_gap_ms) return;
    report_row("app: longest wait between handled events during a ranking fetch that stalls 2 s",
               *longest_gap_ms, "ms", "goal", 50, *longest_gap_ms / 50, "<= 1");
}

}  // namespace sorvane::bench::hotsearch
