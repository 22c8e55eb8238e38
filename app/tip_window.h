// The tip window "赞赏作者": one picture box showing the thank-you card kept inside the
// program. It exists only while it is open and deletes itself when closed.
#pragma once

#include <QImage>
#include <QWidget>

class QKeyEvent;
class QLabel;

namespace sorvane {

// The thank-you card, decoded from the JPEG embedded in the program; a null image if the
// picture cannot be decoded.
QImage tip_picture();

class TipWindow : public QWidget {
    Q_OBJECT

public:
    explicit TipWindow(QWidget* parent = nullptr);

    // The picture as decoded, before scaling.
    const QImage& picture() const { return picture_; }

    // The picture box. It shows the picture scaled down to fit with its proportions kept,
    // centred, on the window colour.
    QLabel* 图片框1 = nullptr;

protected:
    // Escape closes the window, as it would a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage picture_;
};

}  // namespace sorvane
