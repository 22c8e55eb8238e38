// The yardstick for the program's start-up and memory: a bare Qt Widgets window with a
// label and a button, started and measured the same way as the program.
//
//   bare_qt_probe startup   reports main and shown, then quits
//   bare_qt_probe memory    also idle_rss_kib after the same settling time as the program
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

#include "bench/hotsearch/probe_common.h"

int main(int argc, char** argv) {
    using sorvane::bench::monotonic_ns;
    using sorvane::bench::print_fact;
    print_fact("main", monotonic_ns());
    const bool memory = argc == 2 && std::strcmp(argv[1], "memory") == 0;
    int toolkit_argc = 1;
    QApplication application(toolkit_argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hello"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("你好，世界")));
    layout->addWidget(new QPushButton(QStringLiteral("OK")));
    window.resize(640, 480);
    window.show();
    sorvane::bench::FirstExpose watcher(window, [memory] {
        print_fact("shown", monotonic_ns());
        if (!memory) {
            QApplication::quit();
            return;
        }
        QTimer::singleShot(500, [] {
            print_fact("idle_rss_kib", sorvane::bench::resident_kib());
            QApplication::quit();
        });
    });
    return application.exec();
}
