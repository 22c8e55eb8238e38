// One application object for every window test, on the offscreen platform unless the
// environment names another (CTest sets offscreen; test discovery runs without it), drawn
// with the program's style. The toolkit's translation is left to the tests that need it.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/desktop_look.h"
#include "app/ui_thread.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    sorvane::install_desktop_style(application);
    sorvane::install_ui_thread_helpers();
    return RUN_ALL_TESTS();
}
