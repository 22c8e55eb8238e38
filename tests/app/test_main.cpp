// One application object for every window test, on the offscreen platform unless the
// environment names another (CTest sets offscreen; test discovery runs without it), drawn
// with the program's style. The toolkit's translation is left to the tests that need it.
// The configuration and state folders are empty ones of their own, so that no test (nor a
// program it starts) ever reads or writes the user's settings or kept visitor pass. The second
// sources of the hot-search service (its JSON ranking, the topics' detail pages) point at a
// loopback port nothing listens on, so that no test reaches the real service; a test that
// wants them sets them.
#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/desktop_look.h"
#include "app/ui_thread.h"
#include "site/origins.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QTemporaryDir config_home;
    if (!config_home.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit().constData(), 1);
    const QTemporaryDir state_home;
    if (!state_home.isValid()) return 1;
    setenv("XDG_STATE_HOME", state_home.path().toLocal8Bit().constData(), 1);
    // Nor a voice the user installed: the natural voices are looked for in an empty folder.
    const QTemporaryDir data_home;
    if (!data_home.isValid()) return 1;
    setenv("XDG_DATA_HOME", data_home.path().toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    sorvane::install_desktop_style(application);
    sorvane::install_ui_thread_helpers();
    sorvane::set_side_origin("http://127.0.0.1:1");
    sorvane::set_topic_detail_origin("http://127.0.0.1:1");
    return RUN_ALL_TESTS();
}
