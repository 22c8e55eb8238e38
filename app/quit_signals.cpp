#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/log/log.h"

namespace sorvane {

namespace {

namespace log = platform::log;

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long the user-interface thread has to take the signal before the process ends without
// it.
constexpr auto kGrace = std::chrono::milliseconds(900);

// Read by the user-interface thread's watcher, and by the fallback thread.
int g_to_window[2] = {-1, -1};
int g_to_fallback[2] = {-1, -1};
std::atomic<bool> g_window_took_it{false};

// Only async-signal-safe calls: one byte down each pipe (a full pipe already holds one).
void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t a = write(g_to_window[1], &byte, 1);
    [[maybe_unused]] ssize_t b = write(g_to_fallback[1], &byte, 1);
    errno = saved;
}

bool make_pipe(int (&fds)[2], int read_flags) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The handler must never block on a full pipe.
    return fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0 &&
           (read_flags == 0 || fcntl(fds[0], F_SETFL, read_flags) == 0);
}

void run_fallback() {
    char byte = 0;
    for (;;) {
        const ssize_t n = read(g_to_fallback[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // the pipe is gone: nothing to watch
    }
    std::this_thread::sleep_for(kGrace);
    if (!g_window_took_it.exchange(true)) {
        log::warning(log::kApp, "a quit signal found the window busy; the program ends without it");
        std::quick_exit(0);
    }
    // The window's close is under way and ends the process; should even that stall, the
    // process still ends.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(0);
}

}  // namespace

bool install_quit_signals(QObject& owner, std::function<void()> close) {
    if (!make_pipe(g_to_window, O_NONBLOCK) || !make_pipe(g_to_fallback, 0)) {
        log::warning_joined(log::kApp,
                            {"the quit signals could not be set up: ", std::strerror(errno)});
        return false;
    }
    auto* watcher = new QSocketNotifier(g_to_window[0], QSocketNotifier::Read, &owner);
    QObject::connect(watcher, &QSocketNotifier::activated, &owner, [close = std::move(close)] {
        char drained[16];
        while (read(g_to_window[0], drained, sizeof drained) > 0) {
        }
        if (g_window_took_it.exchange(true)) return;
        close();
    });
    try {
        std::thread(run_fallback).detach();
    } catch (const std::exception& e) {
        // Without it a signal still ends the program whenever the window handles events.
        log::warning_joined(log::kApp, {"the quit signals have no fallback: ", e.what()});
    }
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            log::warning_joined(log::kApp,
                                {"a quit signal could not be handled: ", std::strerror(errno)});
            return false;
        }
    }
    return true;
}

}  // namespace sorvane
