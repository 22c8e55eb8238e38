#include "app/startup.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "app/main_window.h"
#include "app/ui_thread.h"
#include "hotsearch/globals.h"

#ifdef SORVANE_HAVE_PLATFORM_COM
#include "platform/com/com.h"
#endif

namespace sorvane {

void build_globals() {
    // broadcast_active is a constant-initialised atomic at 0 (hotsearch/globals.cpp).
    // SPEECH ENGINE SLOT: construct speech_engine here, before the main window exists.
}

void release_globals() {
    // SPEECH ENGINE SLOT: destroy speech_engine here.
}

int run_program(char* program_name, const std::function<void(MainWindow&)>& after_show) {
    // Step 1. The toolkit sees only the program name: the program reads no command line.
    int toolkit_argc = 1;
    char* toolkit_argv[] = {program_name, nullptr};
    QApplication application(toolkit_argc, toolkit_argv);
#ifdef SORVANE_HAVE_PLATFORM_COM
    // The automation objects made on this thread rely on it. Never undone: the process ends
    // through exit with the thread still initialised.
    platform::com::initialize();
#endif
    install_ui_thread_helpers();

    // Steps 2 and 3.
    build_globals();
    static bool exit_routine_registered = false;
    if (!exit_routine_registered) {
        exit_routine_registered = std::atexit(release_globals) == 0;
    }

    // Step 4.
    MainWindow window;
    centre_on_screen(window);
    window.show();
    QTimer::singleShot(0, &window, &MainWindow::on_main_window_created);
    if (after_show) after_show(window);

    // Step 5.
    application.exec();
    return 0;
}

}  // namespace sorvane
