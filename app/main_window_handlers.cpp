// The main window's event handlers. Each runs on the user-interface thread, except
// test_speech_thread, which runs on its own worker.
#include <QComboBox>
#include <QMessageBox>
#include <QSlider>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "app/diagnostics.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/topic_link.h"
#include "app/ui_thread.h"
#include "app/window_controls.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "hotsearch/voice_settings.h"
#include "platform/log/log.h"
#include "platform/sapi/speech_constants.h"
#include "speech/speech_engine.h"

namespace sorvane {
namespace {

std::atomic<int> workers_running{0};

// Starts `routine` on a detached worker thread; nobody joins it. It counts as running until
// the routine has returned.
template <class Routine>
void start_worker(Routine routine) {
    ++workers_running;
    try {
        std::thread([routine] {
            try {
                routine();
            } catch (const std::exception& e) {
                // Out of memory in a worker: that speech is lost, the program goes on.
                platform::log::warning(platform::log::kApp,
                                       std::string("a worker thread failed: ") + e.what());
            }
            --workers_running;
        }).detach();
    } catch (const std::exception& e) {
        --workers_running;
        // No thread could be started: nothing is spoken this time.
        platform::log::warning(platform::log::kApp,
                               std::string("no worker thread could be started: ") + e.what());
    }
}

}  // namespace

int speech_workers_running() {
    return workers_running.load();
}

// Stops whatever is spoken, applies the controls as they are now, and queues the test text.
void test_speech_thread(WindowControls& controls, SpeechEngine& engine) {
    speak_beside_broadcasts([&] {
        silence_and_apply_voice_settings(controls, engine);
        engine.SpeakQueued(controls.test_text());
    });
}

void MainWindow::on_main_window_created() {
    if (!speech_engine) return;
    if (!speech_engine->Initialize()) {
        // No owner, OK only, no icon, and modal for the whole program.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："),
                        QStringLiteral("出错，请检查系统TTS语音引擎！"), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return;
    }
    fill_voice_list();
}

void MainWindow::fill_voice_list() {
    组合框_语音包库->clear();
    const int n = speech_engine ? speech_engine->VoiceCount() : 0;
    for (int k = 1; k <= n; ++k)
        组合框_语音包库->addItem(to_qstring(speech_engine->VoiceDescription(k)));
    // With no voices there is no item 0 and nothing stays selected.
    组合框_语音包库->setCurrentIndex(0);
    emit voice_list_filled();
}

void MainWindow::on_main_window_closing() {
    // What is still to be kept is written first, while everything still works.
    if (before_closing) before_closing();
    // No confirmation and no waiting for worker threads: the process ends here, with exit
    // code 0. quick_exit runs the exit routine (release_globals) on this thread but no static
    // destructors, because worker threads may still be inside the speech engine, the object
    // registry or a request. A worker that asks this thread for anything from now on sleeps
    // until the process is gone.
    begin_ui_shutdown();
    std::quick_exit(0);
}

void MainWindow::fetch_hot_search_list() {
    press(hand_rules_ ? hand_rules_() : BroadcastRules{});
}

Ranking MainWindow::press(const BroadcastRules& rules) {
    if (!speech_engine) return {};
    return sorvane::fetch_hot_search_list(*controls_, *speech_engine, rules);
}

void MainWindow::on_list_clicked() {
    const int row = 超级列表框_热搜榜->selected_row();
    if (row == -1) return;
    const auto cell = [this, row](int column) {
        const auto* item = 超级列表框_热搜榜->item(row, column);
        return item ? item->text() : QString();
    };
    set_test_text(cell(kTitleColumn) + QStringLiteral("：") + cell(kContentColumn));
}

void MainWindow::on_list_double_clicked() {
    const int row = 超级列表框_热搜榜->selected_row();
    if (row == -1) return;
    const auto* item = 超级列表框_热搜榜->item(row, kLinkColumn);
    if (!item) return;
    const QUrl link = link_of_cell(item->text());
    if (!is_web_link(link)) log_link_not_opened(link);
    if (is_web_link(link) && link_opener) link_opener(link);
}

void MainWindow::on_speak_button_clicked() {
    if (!speech_engine) return;
    speech_engine->SelectVoice(组合框_语音包库->currentIndex());
    WindowControls* controls = controls_.get();
    SpeechEngine* engine = speech_engine;
    start_worker([controls, engine] { test_speech_thread(*controls, *engine); });
}

void MainWindow::on_stop_button_clicked() {
    stop_broadcast(speech_engine);
}

}  // namespace sorvane
