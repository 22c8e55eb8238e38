// The two user-interface-thread helpers. The thread that calls install_ui_thread_helpers
// (the one that runs main and the message loop) is the user-interface thread.
#pragma once

#include <functional>

namespace sorvane {

// Marks the calling thread as the user-interface thread, creates the object that receives
// queued calls (the application object must exist) and installs process_ui_messages as the
// program's "process pending messages" pump. Call once, after the application object is
// made; calling it again moves the helpers to the calling thread.
void install_ui_thread_helpers();

// True on the thread that installed the helpers.
bool is_ui_thread();

// On the user-interface thread: handles what waits in the event queue and returns without
// waiting for more. On any other thread: returns at once.
void process_ui_messages();

// Runs `function` on the user-interface thread and waits until it has run. On that thread it
// is called directly. From a worker it is queued behind the events already waiting, so it
// waits while the user-interface thread is busy, and runs when the message loop (or a
// process_ui_messages inside a busy routine) gets to it.
//
// Returns false when the function did not run: no helpers are installed, or the application
// object went away before the call was handled. Once the process has begun to exit
// (begin_ui_shutdown), a worker's call never returns: the worker sleeps until the process
// is gone, so it cannot run on into objects the exit path is destroying.
bool run_on_ui_thread(const std::function<void()>& function);

// Called on the exit path before the process ends; from then on run_on_ui_thread parks
// every worker that asks (and every one already waiting) instead of returning.
void begin_ui_shutdown();
bool ui_shutdown_begun();

}  // namespace sorvane
