/*
 * Decodes the embedded JPEG and damaged copies of it, then opens the tip window from a real main
 * window and checks its shape, drawing, reuse and destruction. The decoding test needs no window.
 * The others share a fixture that shows a main window first, because the tip window is reached
 * only through a click on its button and the pointer the main window then reports. Sizes and pixel
 * positions are exact, so a change to the layout or the picture has to be carried into the numbers
 * here.
 */
#include "app/tip_window.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "app/jpeg_image.h"
#include "app/main_window.h"

namespace sorvane {
namespace {

QByteArray embedded_jpeg() {
    // An unopened resource gives an empty array, which the caller's size check turns into a
    // failure.
    tip_picture();  // registers the program's resources
    QFile file(":/sorvane/tip_picture.jpg");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty QByteArray still hands over a non-null pointer, so this tests a length of zero; the
// null pointer has a check of its own.
QImage decode(const QByteArray& bytes) {
    return decode_jpeg(reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
}

TEST(JpegDecoding, DecodesTheEmbeddedPictureAndRefusesDamagedData) {
    const QByteArray jpeg = embedded_jpeg();
    ASSERT_GT(jpeg.size(), 1000);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));

    const QImage picture = decode(jpeg);
    ASSERT_EQ(picture.size(), QSize(700, 851));
    // The card's cream top-left corner and red heart: colour really came through.
    const QColor corner = picture.pixelColor(2, 2);
    // Bounds, not exact values, since JPEG is lossy. A grey result has equal red and green, so it
    // could not pass both heart checks.
    EXPECT_GT(corner.red(), 230);
    EXPECT_GT(corner.green(), 220);
    const QColor heart = picture.pixelColor(350, 250);
    EXPECT_GT(heart.red(), 180);
    EXPECT_LT(heart.green(), 120);

    struct Damaged {
        const char* what;
        QByteArray bytes;
    };
    // Each input ends at a different stage. The half picture matters most: it has a sound header,
    // yet must give a null image and not a partly filled one. The size check above ensures that
    // 200 bytes really is a cut.
    const Damaged damaged[] = {
        {"empty", QByteArray()},
        {"not a JPEG", QByteArray("GIF89a not a jpeg at all, just text")},
        {"header only", jpeg.left(200)},
        {"cut in the middle of the picture data", jpeg.left(jpeg.size() / 2)},
    };
    for (const Damaged& input : damaged) {
        SCOPED_TRACE(input.what);
        EXPECT_TRUE(decode(input.bytes).isNull());
    }
    EXPECT_TRUE(decode_jpeg(nullptr, 10).isNull());
}

class TipWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // Goes through the real click, so the button's connection is tested too. The result may be
    // null; callers check it before use.
    TipWindow* press_tip_button() {
        QTest::mouseClick(window->按钮_赞赏作者, Qt::LeftButton);
        return window->tip_window();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(TipWindowTest, OpensFixedOnTopWithThePictureScaledAndCentred) {
    TipWindow* tip = press_tip_button();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    EXPECT_EQ(tip->windowTitle(), QStringLiteral("赞赏作者"));
    // An independent top-level window: no owner, not modal, its own taskbar entry.
    EXPECT_TRUE(tip->isWindow());
    EXPECT_EQ(tip->parentWidget(), nullptr);
    EXPECT_FALSE(tip->isModal());
    EXPECT_EQ(tip->windowType(), Qt::Window);
    const Qt::WindowFlags flags = tip->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    // 350 x 452 outside a Windows 7 frame.
    EXPECT_EQ(tip->size(), QSize(334, 413));
    EXPECT_EQ(tip->minimumSize(), tip->maximumSize());
    const QRect area = tip->screen()->availableGeometry();
    // Centred by the size without a frame: in an 800 x 600 area at the origin this gives (233,
    // 93), halves dropped.
    EXPECT_EQ(tip->frameGeometry().topLeft(),
              QPoint(area.x() + (area.width() - 334) / 2, area.y() + (area.height() - 413) / 2));

    auto* box = tip->findChild<QLabel*>(QStringLiteral("图片框1"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, tip->图片框1);
    // The label is larger than the window and starts outside it, so the window cuts off 5 px at
    // the left, 14 at the right, 1 above and 10 below. That is why the label, not the window, is
    // grabbed below.
    EXPECT_EQ(box->geometry(), QRect(-5, -1, 353, 424));
    EXPECT_EQ(box->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(tip->picture().size(), QSize(700, 851));
    // 700 x 851 into 353 x 424 keeping proportions: the height decides.
    EXPECT_EQ(box->pixmap().size(), QSize(348, 424));

    // Drawn centred: 2 px of window colour on the left, 3 on the right, none above or below.
    const QImage drawn = box->grab().toImage();
    ASSERT_EQ(drawn.size(), QSize(353, 424));
    const QColor window_colour = tip->palette().color(QPalette::Window);
    // The 348 columns of the picture run from 2 to 349, so the checks sit on both sides of each
    // edge.
    for (int y : {50, 212, 400}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(drawn.pixelColor(0, y), window_colour);
        EXPECT_EQ(drawn.pixelColor(1, y), window_colour);
        EXPECT_NE(drawn.pixelColor(2, y), window_colour);
        EXPECT_NE(drawn.pixelColor(349, y), window_colour);
        EXPECT_EQ(drawn.pixelColor(350, y), window_colour);
        EXPECT_EQ(drawn.pixelColor(352, y), window_colour);
    }
    EXPECT_NE(drawn.pixelColor(176, 0), window_colour);
    EXPECT_NE(drawn.pixelColor(176, 423), window_colour);
}

TEST_F(TipWindowTest, SecondPressReusesTheOpenWindowAndRestoresIt) {
    TipWindow* first = press_tip_button();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(press_tip_button(), first);
    int tip_windows = 0;
    // Counts the windows themselves, since a second one could be open while the main window still
    // reports the first.
    for (QWidget* top : QApplication::topLevelWidgets())
        tip_windows += qobject_cast<TipWindow*>(top) != nullptr ? 1 : 0;
    EXPECT_EQ(tip_windows, 1);

    first->showMinimized();
    ASSERT_TRUE(first->isMinimized());
    EXPECT_EQ(press_tip_button(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
}

TEST_F(TipWindowTest, ClosingTheTipWindowDestroysOnlyIt) {
    QPointer<TipWindow> tip = press_tip_button();
    ASSERT_TRUE(tip);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip.data()));
    EXPECT_TRUE(tip->close());
    // A deletion queued by the close waits for the event loop; this delivers it at once, so the
    // guarded pointer can be checked on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tip.isNull());
    // The main window must forget the destroyed window too, or the next press would use a dangling
    // pointer.
    EXPECT_EQ(window->tip_window(), nullptr);
    EXPECT_TRUE(window->isVisible());

    // The next press makes a new one.
    TipWindow* again = press_tip_button();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
}

}  // namespace
}  // namespace sorvane
