/*
 * Strict parsing leaves malformed cell text as an invalid URL, which the web check then refuses.
 */
#include "app/topic_link.h"

namespace sorvane {

QUrl link_of_cell(const QString& cell) {
    return QUrl(cell, QUrl::StrictMode);
}

bool is_web_link(const QUrl& link) {
    return link.isValid() && !link.host().isEmpty() &&
           (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https"));
}

}  // namespace sorvane
