// The main window's event handlers. Each runs on the user-interface thread.
#include <cstdlib>

#include "app/main_window.h"
#include "app/ui_thread.h"

namespace sorvane {

void MainWindow::on_main_window_created() {
    // TO BE FILLED: Initialize speech_engine; on failure the program-modal message box,
    // otherwise fill_voice_list.
}

void MainWindow::on_main_window_closing() {
    // No confirmation and no waiting for worker threads: the process ends here. exit runs
    // the exit routines (release_globals) on this thread; a worker that asks this thread for
    // anything from now on sleeps until the process is gone.
    begin_ui_shutdown();
    std::exit(0);
}

void MainWindow::fetch_hot_search_list() {
    // TO BE FILLED: the retrieval (sorvane::fetch_hot_search_list; the member hides it).
}

void MainWindow::on_list_clicked() {
    // TO BE FILLED: copy the selected row's title, "：" and content into the test text.
}

void MainWindow::on_list_double_clicked() {
    // TO BE FILLED: open the selected row's link (column 1) in the default browser.
}

void MainWindow::on_speak_button_clicked() {
    // TO BE FILLED: SelectVoice, then start test_speech_thread on a detached worker.
}

void MainWindow::on_stop_button_clicked() {
    // TO BE FILLED: purge the voice, then broadcast_active = 0.
}

}  // namespace sorvane
