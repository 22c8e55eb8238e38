#include "app/voice_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace sorvane {
namespace {

// The toolkit's own combo box interface names the box by its current item on this platform,
// so a screen reader would announce "普通话" where the control is "语音包库". This one names
// it by its accessible name and gives the current item as its value; the dropped list is its
// one child, as in the toolkit's.
class VoiceBoxAccessible : public QAccessibleWidget {
public:
    explicit VoiceBoxAccessible(VoiceBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return box()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || box()->view() == nullptr) return nullptr;
        return QAccessible::queryAccessibleInterface(box()->view());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() != nullptr && box()->view()->isVisible();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (box()->view() != nullptr && box()->view()->isVisible()) {
            box()->hidePopup();
        } else {
            box()->showPopup();
        }
    }

private:
    VoiceBox* box() const { return static_cast<VoiceBox*>(widget()); }
};

QAccessibleInterface* voice_box_accessible(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String(VoiceBox::staticMetaObject.className())) return nullptr;
    auto* box = qobject_cast<VoiceBox*>(object);
    return box != nullptr ? new VoiceBoxAccessible(box) : nullptr;
}

}  // namespace

VoiceBox::VoiceBox(QWidget* parent) : QComboBox(parent) {
    // Once per process; the toolkit keeps the factories until it ends.
    static const bool factory_installed = [] {
        QAccessible::installFactory(voice_box_accessible);
        return true;
    }();
    (void)factory_installed;
    connect(this, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setToolTip(text); });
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
