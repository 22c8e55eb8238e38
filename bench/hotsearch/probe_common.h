// What the two start-up probes share: the clock they stamp with, their resident memory, and
// the moment a window is first on screen. Each probe prints one "key value" line per fact on
// standard output, for bench_hotsearch to read.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace sorvane::bench {

// CLOCK_MONOTONIC, which is shared by every process of the machine, in nanoseconds.
inline long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// VmRSS of this process in KiB, 0 when it cannot be read.
inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// VmHWM of this process (the most it has been resident) in KiB, 0 when it cannot be read.
inline long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

inline void print_fact(const char* key, long long value) {
    std::printf("%s %lld\n", key, value);
    std::fflush(stdout);
}

// Calls `shown` once, on the first turn of the event loop after the window's first expose
// event has been handled (the widgets are painted while that event is handled).
class FirstExpose : public QObject {
public:
    FirstExpose(QWidget& window, std::function<void()> shown)
        : window_(window), shown_(std::move(shown)) {
        window.winId();  // makes the native window, so there is one to watch
        window.windowHandle()->installEventFilter(this);
        if (window.windowHandle()->isExposed()) fire();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_.windowHandle()->isExposed()) fire();
        return QObject::eventFilter(watched, event);
    }

private:
    void fire() {
        if (fired_) return;
        fired_ = true;
        QTimer::singleShot(0, this, [this] { shown_(); });
    }

    QWidget& window_;
    std::function<void()> shown_;
    bool fired_ = false;
};

}  // namespace sorvane::bench
