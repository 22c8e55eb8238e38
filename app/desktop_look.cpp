#include "app/desktop_look.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QStyleOptionGroupBox>
#include <QTranslator>

#include <algorithm>

namespace sorvane {
namespace {

// Where a group box's caption starts, from the box's left edge, and the gap in the frame
// line on either side of the caption text.
constexpr int kCaptionIndent = 6;
constexpr int kCaptionGap = 2;

class DesktopStyle : public QProxyStyle {
public:
    explicit DesktopStyle(const QString& base_style) : QProxyStyle(base_style) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        switch (hint) {
            case SH_ComboBox_Popup:
                // A list under the box, sized by maxVisibleItems and scrolling past it.
                return 0;
            case SH_DialogButtonBox_ButtonsHaveIcons:
                return 0;
            default:
                return QProxyStyle::styleHint(hint, option, widget, data);
        }
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        if (const auto* box = plain_group_box(control, option)) {
            switch (part) {
                case SC_GroupBoxFrame:
                    return frame_rect(*box);
                case SC_GroupBoxLabel:
                    return caption_rect(*box);
                case SC_GroupBoxContents:
                    return contents_rect(*box);
                default:
                    break;
            }
        }
        return QProxyStyle::subControlRect(control, option, part, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (const auto* box = plain_group_box(control, option)) {
            draw_group_box(*box, *painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // Group boxes with a check box in the caption, or flat ones, keep the base style's look.
    static const QStyleOptionGroupBox* plain_group_box(ComplexControl control,
                                                       const QStyleOptionComplex* option) {
        if (control != CC_GroupBox) return nullptr;
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (box == nullptr || (box->subControls & SC_GroupBoxCheckBox) ||
            (box->features & QStyleOptionFrame::Flat))
            return nullptr;
        return box;
    }

    // The frame line runs through the middle of the caption's line of text.
    static QRect frame_rect(const QStyleOptionGroupBox& box) {
        if (box.text.isEmpty()) return box.rect;
        const int half_line = box.fontMetrics.height() / 2;
        return box.rect.adjusted(0, half_line, 0, 0);
    }

    // The caption text with its gap on either side, on the frame's top edge.
    static QRect caption_rect(const QStyleOptionGroupBox& box) {
        if (box.text.isEmpty()) return {};
        const QSize text =
            box.fontMetrics.size(Qt::TextShowMnemonic | Qt::TextSingleLine, box.text);
        const int room = box.rect.width() - 2 * kCaptionIndent;
        const int width = std::min(text.width() + 2 * kCaptionGap, std::max(room, 0));
        int left = box.rect.left() + kCaptionIndent;
        if (box.textAlignment & Qt::AlignHCenter) {
            left = box.rect.left() + (box.rect.width() - width) / 2;
        } else if (box.textAlignment & Qt::AlignRight) {
            left = box.rect.right() + 1 - kCaptionIndent - width;
        }
        return {left, box.rect.top(), width, box.fontMetrics.height()};
    }

    // Inside the frame line and below the caption.
    static QRect contents_rect(const QStyleOptionGroupBox& box) {
        const QRect frame = frame_rect(box);
        const int top = box.text.isEmpty() ? frame.top() + 2 : caption_rect(box).bottom() + 1;
        return QRect(QPoint(frame.left() + 2, top), QPoint(frame.right() - 2, frame.bottom() - 2));
    }

    void draw_group_box(const QStyleOptionGroupBox& box, QPainter& painter,
                        const QWidget* widget) const {
        const QRect frame = proxy()->subControlRect(CC_GroupBox, &box, SC_GroupBoxFrame, widget);
        const QRect caption = proxy()->subControlRect(CC_GroupBox, &box, SC_GroupBoxLabel, widget);
        painter.save();
        if (box.subControls & SC_GroupBoxFrame) {
            // One thin line with softened corners; nothing is filled, so the window colour
            // behind the box shows inside it.
            QRegion around(box.rect);
            if (!caption.isEmpty()) around -= caption;
            painter.setClipRegion(around);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(box.palette.color(QPalette::Window).darker(135), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter.setClipping(false);
        }
        if ((box.subControls & SC_GroupBoxLabel) && !caption.isEmpty()) {
            int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
            if (!proxy()->styleHint(SH_UnderlineShortcut, &box, widget))
                flags |= Qt::TextHideMnemonic;
            proxy()->drawItemText(&painter, caption, flags, box.palette, box.state & State_Enabled,
                                  box.text, QPalette::WindowText);
        }
        painter.restore();
    }
};

}  // namespace

void install_desktop_style(QApplication& application) {
    // The application takes ownership and deletes the style it had.
    QApplication::setStyle(new DesktopStyle(application.style()->name()));
}

QTranslator* install_translations(QCoreApplication& application, const QString& folder) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace sorvane
