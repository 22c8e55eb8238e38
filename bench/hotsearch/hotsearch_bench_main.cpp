// The hot-search broadcast as the user meets it, against the bundled sample service on
// loopback and the real voice (each probe file says what it measures), with one report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/hotsearch/bench_support.h"
#include "hotsearch/broadcast_turn.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/sapi/sapi.h"
#include "platform/stream/stream.h"

int main(int argc, char** argv) {
    namespace hs = sorvane::bench::hotsearch;
    benchmark::Initialize(&argc, argv);
    sorvane::platform::com::initialize();
    sorvane::platform::regexp::register_classes();
    sorvane::platform::stream::register_classes();
    sorvane::platform::sapi::register_classes();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorvane::stop_broadcasts();
    hs::print_press_details();
    hs::print_content_broadcast_details();
    hs::print_late_pages_details();
    hs::print_startup_details();
    hs::report_press();
    hs::report_content_broadcast();
    hs::report_late_pages();
    hs::report_waiting();
    hs::report_ui_gap();
    hs::report_startup();
    std::fflush(stdout);
    // Broadcast threads and the voices they use are left as they are; nothing is torn down.
    std::quick_exit(hs::any_failure() ? 1 : 0);
}
