#include "app/voice_box.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

#include "app/plain_text.h"

namespace sorvane {

VoiceBox::VoiceBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setToolTip(plain_tool_tip(text)); });
}

int VoiceBox::text_width() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from each side of the field.
    return std::max(0, field.width() - 2);
}

QString VoiceBox::shown_text() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, text_width());
}

void VoiceBox::paintEvent(QPaintEvent*) {
    // As the toolkit's own box paints itself, with the label cut short.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shown_text();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void VoiceBox::showPopup() {
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    // Room for the item's margins and the scroll bar beside them.
    const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    view()->setMinimumWidth(widest + margins + view()->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

}  // namespace sorvane
