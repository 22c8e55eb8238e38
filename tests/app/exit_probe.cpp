// A test program built from the application library: starts exactly as the shipped program
// does, then, depending on its one argument, opens the tip window or starts worker threads
// that keep asking the user-interface thread for a control's value, and closes the main
// window. Its own exit routine, registered before start-up, prints a line on the exit path.
// In "identity" mode it prints the desktop entry it names and writes one diagnostics line at
// info level, to show where the program's lines go. In the "signal-…" modes it does not
// close: it gets into a state (idle, a dialog open, fetching or broadcasting from the
// service whose origin is its second argument), prints "ready", and waits for a signal. In
// "hidden" mode the main window is hidden (as in the tray) while the tip window is opened and
// closed, which must not end the program. Should the message loop ever end by itself, it
// prints "loop ended".
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/startup.h"
#include "app/tip_window.h"
#include "app/ui_thread.h"
#include "hotsearch/globals.h"
#include "platform/log/log.h"
#include "site/origins.h"
#include "speech/speech_engine.h"

namespace {

std::atomic<long> answered_calls{0};

void report_exit_path() {
    std::fputs("exit path ran\n", stdout);
    std::fflush(stdout);
}

void start_workers(sorvane::MainWindow& window) {
    for (int i = 0; i < 4; ++i) {
        std::thread([&window] {
            for (;;) {
                int value = 0;
                if (sorvane::run_on_ui_thread([&] { value = window.滑块条_音量调节->value(); }) &&
                    value == 80)
                    ++answered_calls;
            }
        }).detach();
    }
    // One that never asks anything and just keeps busy.
    std::thread([] {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }).detach();
}

void say_ready() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// Gets into the state the mode names and says so; the signal comes from outside.
void await_signal(sorvane::MainWindow& window, const std::string& mode) {
    if (mode == "signal-idle") {
        QTimer::singleShot(0, &window, say_ready);
    } else if (mode == "signal-dialog") {
        QTimer::singleShot(0, &window, [] {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), QStringLiteral("x"),
                            QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            QTimer::singleShot(0, &box, say_ready);  // from inside the dialog's own loop
            box.exec();
        });
    } else if (mode == "signal-fetching") {
        // The service answers late: the press is still fetching the ranking.
        QTimer::singleShot(0, &window, [&window] {
            window.按钮_手动获取->click();
            QTimer::singleShot(300, &window, say_ready);
        });
    } else if (mode == "signal-broadcast") {
        QTimer::singleShot(0, &window, [&window] { window.按钮_手动获取->click(); });
        // Ready once the broadcast is on and the voice is reading.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [poll] {
            bool done = true;
            int position = 0, length = 0;
            if (sorvane::broadcast_active.load() == 0 || !sorvane::speech_engine) return;
            sorvane::speech_engine->PollProgress(done, position, length);
            if (done) return;
            poll->stop();
            say_ready();
        });
        poll->start(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strncmp(mode, "signal-", 7) == 0) {
        if (argc > 2) sorvane::set_hot_search_origin(argv[2]);
        std::atexit(report_exit_path);
        std::at_quick_exit(report_exit_path);
        const int code = sorvane::run_program(
            argv[0], [mode](sorvane::MainWindow& window) { await_signal(window, mode); });
        std::puts("loop ended");
        return code;
    }
    // The window's close ends the process through quick_exit; either path reports.
    std::atexit(report_exit_path);
    std::at_quick_exit(report_exit_path);
    const int code = sorvane::run_program(argv[0], [mode](sorvane::MainWindow& window) {
        if (std::strcmp(mode, "tip") == 0) window.按钮_赞赏作者->click();
        if (std::strcmp(mode, "hidden") == 0) {
            window.hide();
            window.按钮_赞赏作者->click();
            // Closed from inside the message loop, where the last window closed would end it.
            QTimer::singleShot(0, &window, [&window] {
                if (window.tip_window() != nullptr) window.tip_window()->close();
            });
        }
        if (std::strcmp(mode, "workers") == 0) start_workers(window);
        if (std::strcmp(mode, "identity") == 0) {
            std::printf("desktop entry %s\n", qPrintable(QGuiApplication::desktopFileName()));
            sorvane::platform::log::info(sorvane::platform::log::kHotSearch, "probe line");
        }
        // Close once the workers have been answered a while (at once otherwise), from a
        // timer so that the close arrives with worker calls still queued behind it.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, mode] {
            if (std::strcmp(mode, "workers") == 0 && answered_calls.load() < 2000) return;
            // Only once the tip window has gone.
            if (window.tip_window() != nullptr && std::strcmp(mode, "hidden") == 0) return;
            // Shown again first: a hidden window cannot be closed by its user.
            window.show();
            window.close();
        });
        poll->start(20);
    });
    std::puts("loop ended");
    return code;
}
