// The check a topic link passes before a double-click hands it to the system.
#pragma once

#include <QString>
#include <QUrl>

namespace sorvane {

// The link a list cell holds, parsed strictly.
QUrl link_of_cell(const QString& cell);

// True only for a valid absolute http or https address with a host: a link that kept
// markup (upper-case markup is matched but not rewritten) or names another scheme would
// have the system start whatever handles it.
bool is_web_link(const QUrl& link);

}  // namespace sorvane
