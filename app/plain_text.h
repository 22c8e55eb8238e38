// Text from outside (the service, a file, the user) shown where the toolkit would guess
// whether it is markup. A tooltip (QToolTip, a widget's or an item's) takes any text that
// looks like a tag as rich text, and rich text can name files to read (an image from
// /dev/zero or a FIFO); such text goes through plain_tool_tip(), which shows it as it is.
#pragma once

#include <QString>
#include <QTextDocument>

namespace sorvane {

// `text` as a tooltip that shows exactly these characters: escaped, line breaks kept.
inline QString plain_tool_tip(const QString& text) {
    if (text.isEmpty()) return text;  // an empty tooltip hides the tip
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace sorvane
