// The main window for a keyboard and a screen reader: a name and a description for every
// control, Enter and Space on a focused button press it, and Tab goes through the window
// from its top left, group by group, past the read-only about text.
#pragma once

class QString;
class QWidget;

namespace sorvane {

class MainWindow;

// Gives `control` the name and the description a screen reader announces.
void describe(QWidget* control, const QString& name, const QString& description);

// Called once, by the window's constructor, after every control exists.
void make_accessible(MainWindow& window);

// From now on a drop-down list (not editable) with an accessible name of its own is announced
// by that name, its chosen item as its value, rather than by the item alone as the toolkit
// does here. Call before the box is first seen by a screen reader (before it exists, to be
// sure); calling again does nothing.
void name_combo_boxes_for_screen_readers();

}  // namespace sorvane
