// The life of the process: start-up in a fixed order, then the message loop; the process
// ends through on_main_window_closing (exit code 0), which runs release_globals.
#pragma once

#include <functional>

namespace sorvane {

class MainWindow;

// Registers the stand-ins' classes ("VBScript.RegExp", "Adodb.Stream", the speech objects)
// in the object model.
void register_platform_classes();

// Builds the program's global objects; runs before the main window exists.
void build_globals();

// The exit routine, registered once by run_program with atexit and at_quick_exit (the main
// window's close ends the process through quick_exit); runs once, on the user-interface
// thread. Silences speech_engine and releases every automation object it holds.
void release_globals();

// Start-up, on the thread that becomes the user-interface thread:
//   1. the toolkit (the application object with the desktop style and the toolkit's Chinese
//      translation; the object model for this thread, where built), and the
//      user-interface-thread helpers;
//   2. build_globals;
//   3. release_globals registered as the exit routine;
//   4. the main window, created with all its controls, set to the choices kept from the last
//      run (app/kept_choices.h), placed where it was left (centred without that) and shown,
//      with the tray entry and the timed broadcast beside it (app/scheduled_broadcast.h) and
//      what its close does while a timed broadcast is on (app/window_closing.h); its created
//      event (on_main_window_created) is queued to run once the message loop starts;
//   5. the message loop, until the process ends.
// No command-line option is passed to the toolkit. Returns 0 if the message loop ever ends.
//
// `after_show` is for test programs only: it runs right after step 4, before the loop.
int run_program(char* program_name, const std::function<void(MainWindow&)>& after_show = {});

}  // namespace sorvane
