// The real program's start-up, instrumented: run_program exactly as the shipped program runs
// it, with a hook that reports when the main window is first on screen, when the voice list
// has been filled, and the resident memory when idle and during a content-mode broadcast.
//
//   startup_probe startup          reports main, shown and ready, then closes the window
//   startup_probe memory ORIGIN    also idle_rss_kib, presses the fetch button against the
//                                  hot-search service at ORIGIN and reports the peak
//                                  broadcast_rss_kib until the first row's sentence plays
//
// Speech goes to the silent, real-time-paced sink, so the broadcast lasts as long as it
// would be heard whatever audio the machine has.
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <memory>

#include "app/main_window.h"
#include "app/startup.h"
#include "app/window_controls.h"
#include "bench/hotsearch/probe_common.h"
#include "platform/sapi/audio_sink.h"
#include "site/origins.h"

namespace {

using sorvane::MainWindow;
using sorvane::bench::monotonic_ns;
using sorvane::bench::print_fact;
using sorvane::bench::resident_kib;

constexpr int kIdleSettleMs = 500;
constexpr int kBroadcastLimitMs = 30000;
constexpr int kAfterContentMs = 1000;
constexpr int kSamplePeriodMs = 50;

// Calls `then` on the user-interface thread once `ready` holds, checking every 5 ms.
void when(std::function<bool()> ready, std::function<void()> then) {
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, then] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
}

int rows_with_content(MainWindow& window) {
    int with_content = 0;
    const int rows = window.controls().row_count();
    for (int row = 0; row < rows; ++row)
        if (!window.controls().cell_text(row, sorvane::kContentColumn).empty()) ++with_content;
    return with_content;
}

// Samples the resident memory from the press of the fetch button until a second after the
// first row's topic page has been fetched (its sentence is then being spoken), or 30 s.
void measure_broadcast(MainWindow& window) {
    print_fact("idle_rss_kib", resident_kib());
    window.按钮_手动获取->click();  // returns once the list is filled and the broadcast started
    auto peak = std::make_shared<long>(resident_kib());
    auto elapsed = std::make_shared<int>(0);
    auto content_at = std::make_shared<int>(-1);
    auto* timer = new QTimer();
    timer->setInterval(kSamplePeriodMs);
    QObject::connect(timer, &QTimer::timeout, [timer, peak, elapsed, content_at, &window] {
        *peak = std::max(*peak, resident_kib());
        *elapsed += kSamplePeriodMs;
        const int with_content = rows_with_content(window);
        if (with_content > 0 && *content_at < 0) *content_at = *elapsed;
        const bool enough = *content_at >= 0 && *elapsed >= *content_at + kAfterContentMs;
        if (!enough && *elapsed < kBroadcastLimitMs) return;
        timer->stop();
        print_fact("broadcast_rss_kib", *peak);
        print_fact("broadcast_sampled_ms", *elapsed);
        print_fact("rows", window.controls().row_count());
        print_fact("rows_with_content", with_content);
        window.close();  // ends the process with exit code 0
    });
    timer->start();
}

}  // namespace

int main(int argc, char** argv) {
    print_fact("main", monotonic_ns());
    const bool memory = argc == 3 && std::strcmp(argv[1], "memory") == 0;
    if (!memory && !(argc == 2 && std::strcmp(argv[1], "startup") == 0)) {
        std::fprintf(stderr, "usage: %s startup | memory ORIGIN\n", argv[0]);
        return 2;
    }
    if (memory) sorvane::set_hot_search_origin(argv[2]);
    sorvane::platform::sapi::set_device_opener(
        [](int) { return std::unique_ptr<sorvane::platform::sapi::AudioSink>(); });

    return sorvane::run_program(argv[0], [memory](MainWindow& window) {
        new sorvane::bench::FirstExpose(window, [memory, &window] {
            print_fact("shown", monotonic_ns());
            // The created handler has run once the voice list holds the voices.
            when([&window] { return window.组合框_语音包库->count() > 0; },
                 [memory, &window] {
                     print_fact("ready", monotonic_ns());
                     if (!memory) {
                         window.close();
                         return;
                     }
                     QTimer::singleShot(kIdleSettleMs, [&window] { measure_broadcast(window); });
                 });
        });
    });
}
