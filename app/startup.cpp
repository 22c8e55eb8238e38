#include "app/startup.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/desktop_look.h"
#include "app/diagnostics.h"
#include "app/kept_choices.h"
#include "app/main_window.h"
#include "app/quit_signals.h"
#include "app/scheduled_broadcast.h"
#include "app/service_settings.h"
#include "app/settings_schema.h"
#include "app/tray.h"
#include "app/ui_thread.h"
#include "app/version.h"
#include "app/voices_window.h"
#include "app/window_closing.h"
#include "hotsearch/globals.h"
#include "platform/com/com.h"
#include "platform/log/log.h"
#include "platform/regexp/regexp.h"
#include "platform/sapi/piper_voice.h"
#include "platform/sapi/sapi.h"
#include "platform/stream/stream.h"
#include "platform/voice_store/known_voices.h"
#include "site/visitor_pass.h"
#include "speech/speech_engine.h"

namespace sorvane {

namespace {

namespace log = platform::log;

// Starts the program again and ends this run as closing the window does, the choices kept
// first, so that the new run reads them; false, with this run going on, when it cannot.
bool restart_program(MainWindow& window) {
    if (window.before_closing) window.before_closing();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
        log::warning(log::kApp, "the program could not be started again");
        return false;
    }
    window.on_main_window_closing();
    return true;
}

}  // namespace

void register_platform_classes() {
    platform::regexp::register_classes();
    platform::stream::register_classes();
    platform::sapi::register_classes();
}

void build_globals() {
    // broadcast_active is a constant-initialised atomic at 0 (hotsearch/globals.cpp).
    if (!speech_engine) speech_engine = new SpeechEngine();
}

void release_globals() {
    static std::atomic<bool> released{false};
    if (released.exchange(true)) return;
    SpeechEngine* engine = speech_engine;
    if (!engine) return;
    // Silence first, then release every automation object the engine holds. The engine's
    // own memory is not freed: a worker thread may still be inside one of its operations
    // (a broadcast polls it without pause), and the process ends right after this routine.
    engine->StopSpeaking();
    engine->ReleaseObjects();
}

int run_program(char* program_name, const std::function<void(MainWindow&)>& after_show) {
    // Step 1. The toolkit sees only the program name: the program reads no command line.
    int toolkit_argc = 1;
    char* toolkit_argv[] = {program_name, nullptr};
    QApplication application(toolkit_argc, toolkit_argv);
    // The program ends through the main window's close alone. The window may be hidden to the
    // tray, and closing the last window still shown (the tip window, 播报设置, a message box)
    // must not end the program with it.
    QApplication::setQuitOnLastWindowClosed(false);
    install_desktop_style(application);
    // Without the translation file the standard buttons read in English; start-up goes on.
    install_translations(application);
    route_diagnostics_to_qt();
    // Desktops match the window to the installed entry, and so show its icon, by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // The automation objects made on this thread rely on it. Never undone: the process ends
    // with the thread still initialised.
    platform::com::initialize();
    register_platform_classes();
    install_ui_thread_helpers();

    // Steps 2 and 3.
    build_globals();
    // The user's settings, read once here for every part that uses one.
    UserSettings settings = UserSettings::load(settings_file_path());
    // The user's cookie and the pass kept from the last run, before the first request.
    load_service_settings(visitor_pass(), settings);
    // The main window's close ends the process through quick_exit (see
    // on_main_window_closing), so the routine is registered for both exit paths; it runs
    // once whichever is taken. Output is flushed after it.
    static bool exit_routine_registered = false;
    if (!exit_routine_registered) {
        std::at_quick_exit([] { std::fflush(nullptr); });
        exit_routine_registered =
            std::atexit(release_globals) == 0 && std::at_quick_exit(release_globals) == 0;
    }

    // Step 4.
    MainWindow window;
    // At once, whatever a close of the window would do now.
    install_quit_signals(window, [&window] { window.on_main_window_closing(); });
    // The window's choices as the user left them, kept from now on; the window where it was.
    KeptChoices kept(window, settings);
    kept.place_window();
    window.show();
    // The tray entry and the timed broadcast, at the interval the user chose last time.
    ScheduledBroadcast scheduled(window, make_system_tray_icon(), settings);
    // 下载自然语音… opens the window 语音, one at a time; a voice installed there is the
    // voice of the next start.
    QPointer<VoicesWindow> voices_window;
    scheduled.set_voices_handler([&] {
        if (voices_window) {
            if (voices_window->isMinimized()) voices_window->showNormal();
            voices_window->raise();
            voices_window->activateWindow();
            return;
        }
        const std::filesystem::path root = platform::sapi::voices_folder();
        voices_window =
            new VoicesWindow(hub_voice_fetcher(root), platform::voice_store::known_voices(), root);
        voices_window->installed = [&kept](const QString& name) { kept.choose_new_voice(name); };
        voices_window->restart = [&window] { return restart_program(window); };
        voices_window->adjustSize();
        centre_over(*voices_window, &window);
        voices_window->show();
        voices_window->activateWindow();
    });
    // Closing the window while a timed broadcast is on hides it to the tray or asks first.
    const WindowClosing closing(window, scheduled);
    QTimer::singleShot(0, &window, &MainWindow::on_main_window_created);
    if (after_show) after_show(window);

    // Step 5.
    application.exec();
    return 0;
}

}  // namespace sorvane
