// The real program's start-up and memory, next to a bare Qt window: process start to the
// main window shown and to the voice list filled, and the resident memory idle and during a
// content-mode broadcast (the probes startup_probe and bare_qt_probe report them).
#include <cstdio>
#include <cstdlib>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleService;

// Runs the program's probe and the bare Qt probe as separate processes, first for start-up times
// and then for memory, so that the program's cost can be read against that of a plain window. The
// facts each probe reports are reduced to medians or single readings in the file-level startup
// object, which the print and report functions read later. Start-up and memory are filled in that
// order and shown independently. When either probe path is not defined at build time the benchmark
// is left out, the object stays empty and nothing is printed.
struct StartupFigures {
    std::optional<double> app_shown_ms, app_ready_ms, bare_shown_ms, app_main_ms, bare_main_ms;
    std::optional<double> app_idle_kib, app_broadcast_kib, bare_idle_kib;
    int app_rows_with_content = 0;
    double app_broadcast_sampled_ms = 0;
};
StartupFigures startup;

#if defined(SORVANE_STARTUP_PROBE) && defined(SORVANE_BARE_QT_PROBE)

void startup_and_memory(benchmark::State& state) {
    // The last argument, 0, keeps a platform already chosen in the environment; otherwise Qt makes
    // its windows without a display. It has to be set before the first probe starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string app = SORVANE_STARTUP_PROBE, bare = SORVANE_BARE_QT_PROBE;
    for (auto _ : state) {
        // One start of each first, so that both find their libraries in the page cache.
        std::vector<double> app_shown, app_ready, bare_shown, app_main, bare_main;
        // Six rounds with round 0 dropped leave five samples per figure. The "median of 5" labels
        // in report_startup depend on this count, so change them together.
        for (int k = 0; k < 6; ++k) {
            ProbeRun a = run_probe({app, "startup"});
            ProbeRun b = run_probe({bare, "startup"});
            if (!a.error.empty()) return fail(state, a.error);
            if (!b.error.empty()) return fail(state, b.error);
            const auto shown = since_spawn_ms(a, "shown"), ready = since_spawn_ms(a, "ready"),
                       bare_at = since_spawn_ms(b, "shown"), main_a = since_spawn_ms(a, "main"),
                       main_b = since_spawn_ms(b, "main");
            // This check comes before the warm-up round is skipped, so a missing fact fails the
            // benchmark even in round 0.
            if (!shown || !ready || !bare_at || !main_a || !main_b)
                return fail(state, "a probe did not report");
            if (k == 0) continue;
            app_shown.push_back(*shown);
            app_ready.push_back(*ready);
            bare_shown.push_back(*bare_at);
            app_main.push_back(*main_a);
            bare_main.push_back(*main_b);
        }
        startup.app_main_ms = median(app_main);
        startup.bare_main_ms = median(bare_main);
        startup.app_shown_ms = median(app_shown);
        startup.app_ready_ms = median(app_ready);
        startup.bare_shown_ms = median(bare_shown);
        // The iteration time is the program's median time to a shown window, in seconds; the
        // memory runs below do not count towards it.
        state.SetIterationTime(*startup.app_shown_ms / 1000);

        // The service has to outlive the program's memory run, which fetches from its origin. The
        // start-up medians are already stored by now, so a failure from here on still leaves them
        // to be reported.
        SampleService service;
        if (!service.running()) return fail(state, "the sample service did not start");
        ProbeRun a = run_probe({app, "memory", service.origin()});
        ProbeRun b = run_probe({bare, "memory"});
        if (!a.error.empty()) return fail(state, a.error);
        if (!b.error.empty()) return fail(state, b.error);
        // Presence is tested first because indexing a standard map with a missing key yields 0,
        // which would pass for a real reading.
        if (!a.facts.count("idle_rss_kib") || !a.facts.count("broadcast_rss_kib") ||
            !b.facts.count("idle_rss_kib"))
            return fail(state, "a probe did not report its memory");
        startup.app_idle_kib = static_cast<double>(a.facts["idle_rss_kib"]);
        startup.app_broadcast_kib = static_cast<double>(a.facts["broadcast_rss_kib"]);
        startup.bare_idle_kib = static_cast<double>(b.facts["idle_rss_kib"]);
        startup.app_rows_with_content = static_cast<int>(a.facts["rows_with_content"]);
        startup.app_broadcast_sampled_ms = static_cast<double>(a.facts["broadcast_sampled_ms"]);
        // Zero rows, or a row count the probe never reported, means the broadcast reading does not
        // cover a broadcast with topic content, so the run fails.
        if (startup.app_rows_with_content == 0)
            return fail(state, "the program's broadcast fetched no topic page while measured");
    }
    // Memory is held in KiB and divided by 1024 for display: 51200 KiB shows as 50 MiB.
    state.counters["app_shown_ms"] = startup.app_shown_ms.value_or(0);
    state.counters["bare_shown_ms"] = startup.bare_shown_ms.value_or(0);
    state.counters["app_idle_MiB"] = startup.app_idle_kib.value_or(0) / 1024;
    state.counters["app_broadcast_MiB"] = startup.app_broadcast_kib.value_or(0) / 1024;
    state.counters["bare_idle_MiB"] = startup.bare_idle_kib.value_or(0) / 1024;
}
// One iteration is enough, since the repeated starts happen inside it.
BENCHMARK(startup_and_memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#endif

}  // namespace

// Each line has its own condition because the memory figures can be absent when the start-up
// medians are present.
void print_startup_details() {
    if (startup.app_shown_ms)
        std::printf("start-up: main() entered after %.1f ms (program), %.1f ms (bare Qt)\n",
                    startup.app_main_ms.value_or(0), startup.bare_main_ms.value_or(0));
    if (startup.app_idle_kib)
        std::printf("app: broadcast memory sampled for %.0f ms, until %d rows had content\n",
                    startup.app_broadcast_sampled_ms, startup.app_rows_with_content);
}

void report_startup() {
    if (startup.app_shown_ms) {
        // The last figure is the program's time over the bare window's: 300 ms against 120 ms
        // gives 2.5. It is reported without a goal to meet.
        report_row("app: process start to main window shown, median of 5", *startup.app_shown_ms,
                   "ms", "bare Qt window, start to shown", *startup.bare_shown_ms,
                   *startup.app_shown_ms / *startup.bare_shown_ms, "(report)");
        // The bare window has no voice list to fill, so its time to being shown is the baseline
        // here too.
        report_row("app: process start to voice list filled, median of 5", *startup.app_ready_ms,
                   "ms", "bare Qt window, start to shown", *startup.bare_shown_ms,
                   *startup.app_ready_ms / *startup.bare_shown_ms, "(report)");
    }
    if (startup.app_idle_kib) {
        report_row("app: resident memory (VmRSS), idle", *startup.app_idle_kib / 1024, "MiB",
                   "bare Qt window, idle", *startup.bare_idle_kib / 1024,
                   *startup.app_idle_kib / *startup.bare_idle_kib, "(report)");
        // The broadcast reading is also set against the idle bare window, so this ratio and the
        // idle one above share a denominator and can be compared directly.
        report_row("app: resident memory (VmRSS), peak in a content-mode broadcast",
                   *startup.app_broadcast_kib / 1024, "MiB", "bare Qt window, idle",
                   *startup.bare_idle_kib / 1024,
                   *startup.app_broadcast_kib / *startup.bare_idle_kib, "(report)");
    }
}

}  // namespace sorvane::bench::hotsearch
