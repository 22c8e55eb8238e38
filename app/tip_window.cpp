#include "app/tip_window.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include "app/desktop_look.h"
#include "app/jpeg_image.h"

// Q_INIT_RESOURCE has to be used outside any namespace. Calling it also keeps the resource
// object of this static library in the executable.
static void init_app_resources() {
    Q_INIT_RESOURCE(app_resources);
}

namespace sorvane {
namespace {

// Laid out for an outer size of 350 x 452 with a Windows 7 frame (8 px borders left, right
// and bottom, 31 px of caption and top border); the window manager draws the frame here, so
// the client area keeps the size it had inside that frame.
constexpr int kClientWidth = 350 - 8 - 8;    // 334
constexpr int kClientHeight = 452 - 31 - 8;  // 413

}  // namespace

QImage tip_picture() {
    init_app_resources();
    QFile file(QStringLiteral(":/sorvane/tip_picture.jpg"));
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const QByteArray bytes = file.readAll();
    return decode_jpeg(reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
}

TipWindow::TipWindow(QWidget* parent) : QWidget(parent), picture_(tip_picture()) {
    setObjectName(QStringLiteral("TipWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("赞赏作者"));
    setWindowFlags(secondary_window_flags());
    setFixedSize(kClientWidth, kClientHeight);
    // The window itself holds the keyboard focus (nothing inside it takes keys), so that
    // Escape reaches it as soon as it is active.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);

    图片框1 = new QLabel(this);
    图片框1->setObjectName(QStringLiteral("图片框1"));
    图片框1->setGeometry(-5, -1, 353, 424);
    图片框1->setFrameShape(QFrame::NoFrame);
    图片框1->setAlignment(Qt::AlignCenter);
    图片框1->setAutoFillBackground(false);  // the window colour shows around the picture
    图片框1->setAccessibleName(QStringLiteral("赞赏卡片"));
    图片框1->setAccessibleDescription(QStringLiteral("感谢赞赏的卡片；按 Esc 关闭窗口"));
    if (!picture_.isNull()) {
        // Scaled down only; a picture that fits is shown at its own size.
        QImage shown = picture_;
        if (shown.width() > 图片框1->width() || shown.height() > 图片框1->height())
            shown = shown.scaled(图片框1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        图片框1->setPixmap(QPixmap::fromImage(shown));
    }
}

void TipWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sorvane
