// The press of the fetch button to the first sample of the welcome sentence handed to the
// audio device, against the bundled sample service on loopback and the real voice.
#include <cstdio>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/retrieval.h"
#include "site/origins.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleService;

// Presses the fetch button fifteen times against one program and one sample service, and times
// each press up to the first audio write that follows it. The first press is kept apart as the
// cold figure and the later ones are pooled into a median and a maximum. The results go into the
// file-level figures, which the print and report functions read after the benchmark has run. Both
// print nothing until a cold figure exists.
struct PressFigures {
    std::optional<double> cold_ms, warm_ms, warm_max_ms, list_ms;
    int count = 0;
};
PressFigures figures;

void press_to_first_sample(benchmark::State& state) {
    SampleService service;
    Program* program = program_against(state, service);
    if (!program) return;
    Program& p = *program;

    std::vector<double> warm, list;
    for (auto _ : state) {
        if (figures.cold_ms) {
            p.engine.StopSpeaking();  // silence the previous press
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The press is stamped before the call and the list once the call has returned, so the
        // fill time covers the whole of fetch_hot_search_list.
        const std::int64_t press = now_ns();
        sorvane::fetch_hot_search_list(p.controls, p.engine);
        const std::int64_t list_filled = now_ns();
        std::optional<std::int64_t> first;
        // Polling every 50 microseconds adds nothing to the latency, which is taken from the time
        // of the write itself and not from when this loop noticed it.
        wait_for([&] { return (first = device_log().first_write_after(press)).has_value(); },
                 std::chrono::seconds(10), std::chrono::microseconds(50));
        sorvane::stop_broadcasts();  // the broadcast ends at its next check
        if (!first) return fail(state, "no sample reached the device within 10 s of the press");
        const double latency = ms(*first - press);
        // SetIterationTime wants seconds: a latency of 80 ms is passed as 0.08.
        state.SetIterationTime(latency / 1000);
        if (!figures.cold_ms) {
            figures.cold_ms = latency;
        } else {
            warm.push_back(latency);
        }
        list.push_back(ms(list_filled - press));
        if (p.controls.row_count() == 0) return fail(state, "the ranking page gave no rows");
    }
    p.engine.StopSpeaking();
    figures.count = static_cast<int>(warm.size());
    figures.warm_ms = median(warm);
    // max_element on an empty vector returns end(), which must not be dereferenced, hence the 0.
    figures.warm_max_ms = warm.empty() ? 0 : *std::max_element(warm.begin(), warm.end());
    figures.list_ms = median(list);
    state.counters["cold_ms"] = *figures.cold_ms;
    state.counters["warm_median_ms"] = *figures.warm_ms;
    state.counters["list_filled_ms"] = *figures.list_ms;
    state.counters["rows"] = p.controls.row_count();
}
// Fifteen iterations give one cold press and fourteen warm ones.
BENCHMARK(press_to_first_sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

void print_press_details() {
    if (figures.cold_ms)
        std::printf("press: list filled after %.2f ms (median); worst later press %.2f ms\n",
                    figures.list_ms.value_or(0), figures.warm_max_ms.value_or(0));
}

void report_press() {
    if (!figures.cold_ms) return;
    // The ratio is the latency over the 100 ms goal, so 80 ms gives 0.8 and meets "<= 1".
    report_row("hotsearch: fetch press to first welcome sample, first press", *figures.cold_ms,
               "ms", "goal", 100, *figures.cold_ms / 100, "<= 1");
    report_row("hotsearch: fetch press to first welcome sample, median of " +
                   std::to_string(figures.count) + " more",
               *figures.warm_ms, "ms", "goal", 100, *figures.warm_ms / 100, "<= 1");
}

}  // namespace sorvane::bench::hotsearch
