// The main window for a keyboard and a screen reader: a name and a description for every
// control, Enter and Space on a focused button press it, and Tab goes through the window
// from its top left, group by group, past the read-only about text.
#pragma once

namespace sorvane {

class MainWindow;

// Called once, by the window's constructor, after every control exists.
void make_accessible(MainWindow& window);

}  // namespace sorvane
