// A test program built from the application library: starts exactly as the shipped program
// does, pointed at the hot-search service given as its first argument, then presses the
// fetch, speak and stop buttons twenty times in an order and at moments drawn from the seed
// given as its second argument (so broadcasts and test speeches overlap, and presses land
// inside a running retrieval), and closes the main window while the voice is speaking and
// at most one broadcast is still running.
// Its own exit routine, registered before start-up, prints a line on the exit path.
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/main_window.h"
#include "app/startup.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "site/origins.h"
#include "speech/speech_engine.h"

namespace {

constexpr int kPresses = 20;
// The presses fall within this many milliseconds after the window is shown.
constexpr int kPressWindowMs = 600;
// Then one more press of the speak button, and the close once the voice reports a
// sentence in progress (or, should it never, after this long).
constexpr int kCloseDeadlineMs = 3000;

void report_exit_path() {
    std::fputs("exit path ran\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ORIGIN SEED\n", argc > 0 ? argv[0] : "stress_probe");
        return 2;
    }
    sorvane::set_hot_search_origin(argv[1]);
    // The sample service serves the second sources itself.
    sorvane::set_side_origin(argv[1]);
    sorvane::set_topic_detail_origin(argv[1]);
    const unsigned long seed = std::strtoul(argv[2], nullptr, 10);
    // Line by line, so that what was pressed is seen even when the process dies.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::atexit(report_exit_path);
    std::at_quick_exit(report_exit_path);

    return sorvane::run_program(argv[0], [seed](sorvane::MainWindow& window) {
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        std::uniform_int_distribution<int> moment(0, kPressWindowMs);
        std::uniform_int_distribution<int> which(0, 2);
        // Either mode, with or without rank numbers, spoken from normal to fastest (a fast
        // voice finishes sentences within the run, so broadcasts also fetch topic pages).
        std::bernoulli_distribution coin;
        window.选择框_读热搜标题的内容->setChecked(coin(random));
        window.选择框_是否读排序数字->setChecked(coin(random));
        window.滑块条_语速调节->setValue(std::uniform_int_distribution<int>(10, 20)(random));
        QPushButton* const buttons[] = {window.按钮_手动获取, window.按钮_播报, window.按钮_停止};
        const char* const names[] = {"fetch", "speak", "stop"};
        // Each press is a timer of its own, so presses also fire inside the nested message
        // handling of a running retrieval. Each is printed as it is made.
        for (int k = 0; k < kPresses; ++k) {
            const int choice = which(random);
            const int at = moment(random);
            QPushButton* button = buttons[choice];
            const char* name = names[choice];
            QTimer::singleShot(at, button, [button, name, at] {
                std::printf("%s at %d ms\n", name, at);
                button->click();
            });
        }

        QTimer::singleShot(kPressWindowMs + 20, &window, [&window] {
            window.按钮_播报->click();
            auto* poll = new QTimer(&window);
            auto* deadline = new QTimer(&window);
            deadline->setSingleShot(true);
            deadline->start(kCloseDeadlineMs);
            QObject::connect(poll, &QTimer::timeout, &window, [&window, deadline] {
                bool done = true;
                int position = 0;
                int length = 0;
                if (sorvane::speech_engine)
                    sorvane::speech_engine->PollProgress(done, position, length);
                // Every broadcast but the latest ends at its next check once a newer press
                // has begun; the close waits for that, up to the deadline.
                const int alive = sorvane::broadcasts_running();
                if (!done && alive <= 1) {
                    std::fputs("closing while speaking\n", stdout);
                } else if (!deadline->isActive()) {
                    std::fputs("closing, nothing heard\n", stdout);
                } else {
                    return;
                }
                std::printf("broadcasts alive: %d\n", alive);
                window.close();
            });
            poll->start(5);
        });
    });
}
