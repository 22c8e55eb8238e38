// The real program's window while the ranking is fetched from a slow service: run_program
// exactly as the shipped program runs it; once the window is up, a timer stamps every turn
// of the event loop while the fetch button's handler runs, and the probe reports the
// longest time the user-interface thread went without handling an event.
//
//   ui_gap_probe ORIGIN    reports longest_gap_us, handler_ms, the rows listed and the peak
//                          resident memory, then closes the window
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "bench/hotsearch/probe_common.h"
#include "platform/sapi/audio_sink.h"
#include "site/origins.h"

namespace {

using sorvane::MainWindow;
using sorvane::bench::monotonic_ns;
using sorvane::bench::print_fact;

void measure(MainWindow& window) {
    std::vector<long long> handled;
    handled.reserve(100000);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&handled] { handled.push_back(monotonic_ns()); });
    tick.start();
    const long long pressed = monotonic_ns();
    window.按钮_手动获取->click();  // returns once the list is filled and the broadcast started
    const long long returned = monotonic_ns();
    tick.stop();

    long long longest = 0, previous = pressed;
    for (const long long at : handled) {
        longest = std::max(longest, at - previous);
        previous = at;
    }
    longest = std::max(longest, returned - previous);
    print_fact("longest_gap_us", longest / 1000);
    print_fact("handler_ms", (returned - pressed) / 1000000);
    print_fact("events", static_cast<long long>(handled.size()));
    print_fact("rows", window.超级列表框_热搜榜->rowCount());
    print_fact("peak_rss_kib", sorvane::bench::peak_resident_kib());
    window.close();  // ends the process with exit code 0
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ORIGIN\n", argv[0]);
        return 2;
    }
    sorvane::set_hot_search_origin(argv[1]);
    sorvane::platform::sapi::set_device_opener(
        [](int) { return std::unique_ptr<sorvane::platform::sapi::AudioSink>(); });
    return sorvane::run_program(argv[0], [](MainWindow& window) {
        QTimer::singleShot(300, &window, [&window] { measure(window); });
    });
}
