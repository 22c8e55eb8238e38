// How the toolkit draws the program's windows where its defaults work against the user, and
// the toolkit's own texts in Chinese. Both are installed once, right after the application
// object exists and before any window is made.
#pragma once

#include <QLibraryInfo>
#include <QString>
#include <Qt>

class QApplication;
class QCoreApplication;
class QTranslator;

namespace sorvane {

// The flags of the program's secondary windows (the tip window and 播报设置): a taskbar
// entry of their own, always on top, a minimise and a close button and no maximise button.
inline Qt::WindowFlags secondary_window_flags() {
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint;
}

// Makes the application's style a proxy over the style it has now that changes three
// things: a group box's caption sits on its frame line, with the line broken behind it, and
// the inside is left in the window colour; a non-editable combo box drops a scrolling list
// below itself (its maxVisibleItems entries) instead of a menu as tall as its items; and
// dialog buttons show no icons.
void install_desktop_style(QApplication& application);

// Loads the toolkit's own Chinese translation (qtbase_zh_CN.qm) from `folder` and installs
// it, so standard buttons and the toolkit's menus read as on a Chinese desktop. Returns the
// installed translator, owned by the application (deleting it uninstalls it), or nullptr
// when the file is missing or unreadable: then the toolkit's texts stay English.
QTranslator* install_translations(
    QCoreApplication& application,
    const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace sorvane
