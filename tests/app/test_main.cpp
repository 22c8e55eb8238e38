// One application object for every window test, on the offscreen platform unless the
// environment names another (CTest sets offscreen; test discovery runs without it).
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/ui_thread.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    sorvane::install_ui_thread_helpers();
    return RUN_ALL_TESTS();
}
