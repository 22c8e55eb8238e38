// The quit signals: SIGTERM (kill, a desktop logout), SIGINT (Ctrl+C in a terminal) and
// SIGHUP (the terminal went away) end the program the way closing its main window does,
// with exit code 0, at any moment: idle, fetching, broadcasting or with a dialog open.
#pragma once

#include <functional>

class QObject;

namespace sorvane {

// Installs the handlers. A signal is handed through a pipe to the user-interface thread,
// where `close` runs (the end of the process as the main window's close has it, asking
// nothing) as soon as the thread
// handles events, also inside a dialog's own loop. Should it not get there within a second
// (busy in something that handles no events), the process ends anyway through quick_exit
// with exit code 0. Call once, on the user-interface thread, with the application object in
// place; `owner` keeps the pipe's watcher. False, with a log line, when the pipe or a handler
// cannot be set up: the signals then keep their default action.
bool install_quit_signals(QObject& owner, std::function<void()> close);

}  // namespace sorvane
