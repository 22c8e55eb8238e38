// The program's diagnostics in the toolkit's logging: every line written through platform/log
// goes to the Qt logging category of the same name ("sorvane.web", "sorvane.audio", ...), so
// that it reaches standard error (and the journal, for a program started from the menu) and
// QT_LOGGING_RULES can turn each category up or down. Warnings are on by default; info and
// debug lines are off until a rule such as "sorvane.*.info=true" turns them on.
#pragma once

#include <QLoggingCategory>
#include <QUrl>

#include <string_view>

namespace sorvane {

// Installs the routing as the process's diagnostics sink. The program calls it first thing;
// lines written before go to the standard-error default.
void route_diagnostics_to_qt();

// The Qt category for a diagnostics category name. A name that is not one of the program's
// own gets a category of its own on first use, also off below warnings.
const QLoggingCategory& diagnostics_category(std::string_view name);

// One warning in "sorvane.app": a topic link was not handed to the browser. The address is
// shown without its query and fragment (the keyword and the service's parameters).
void log_link_not_opened(const QUrl& link);

}  // namespace sorvane
