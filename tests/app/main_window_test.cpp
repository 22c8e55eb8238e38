#include "app/main_window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>();
        centre_on_screen(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename Control = QWidget>
    Control* control(const char* name) {
        return window->findChild<Control*>(QString::fromUtf8(name));
    }

    std::unique_ptr<MainWindow> window;
};

// The caption or text a control shows, by its kind.
QString shown_text(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return {};
}

struct ControlCase {
    const char* name;
    const char* kind;       // Qt class the control must be (or derive from)
    const char* container;  // object name of the parent; "MainWindow" for the window
    QRect geometry;         // relative to the container
    const char* text;       // caption or text; nullptr where the kind has none
};

// The twenty controls in creation order. The about text is checked on its own below.
const ControlCase kControls[] = {
    {"超级列表框_热搜榜", "QTableWidget", "MainWindow", {8, 8, 528, 184}, nullptr},
    {"分组框_语音配置", "QGroupBox", "MainWindow", {8, 208, 256, 120}, "语音调节"},
    {"透明标签2", "QLabel", "分组框_语音配置", {11, 27, 48, 16}, "语音包库"},
    {"组合框_语音包库", "QComboBox", "分组框_语音配置", {72, 25, 168, 20}, ""},
    {"透明标签1", "QLabel", "分组框_语音配置", {11, 59, 48, 16}, "音量调节"},
    {"滑块条_音量调节", "QSlider", "分组框_语音配置", {67, 55, 176, 20}, nullptr},
    {"透明标签3", "QLabel", "分组框_语音配置", {11, 92, 48, 16}, "语速调节"},
    {"滑块条_语速调节", "QSlider", "分组框_语音配置", {67, 88, 176, 20}, nullptr},
    {"分组框3", "QGroupBox", "MainWindow", {280, 208, 256, 144}, "关于 v1.0"},
    {"编辑框_播报文本1", "QPlainTextEdit", "分组框3", {14, 31, 224, 104}, nullptr},
    {"分组框2", "QGroupBox", "MainWindow", {8, 336, 256, 152}, "自定义测试播报文本"},
    {"编辑框_播报文本",
     "QPlainTextEdit",
     "分组框2",
     {8, 19, 240, 93},
     "我是驴我是驴 我是一头大蠢驴"},
    {"按钮_播报", "QPushButton", "分组框2", {56, 120, 88, 24}, "播报"},
    {"按钮_停止", "QPushButton", "分组框2", {152, 120, 88, 24}, "停止"},
    {"分组框1", "QGroupBox", "MainWindow", {277, 368, 259, 120}, "热搜类型"},
    {"单选框_微博热搜", "QRadioButton", "分组框1", {27, 27, 184, 24}, "微博热搜(默认)"},
    {"选择框_是否读排序数字", "QCheckBox", "分组框1", {27, 57, 88, 24}, "读热搜排序"},
    {"选择框_读热搜标题的内容", "QCheckBox", "分组框1", {114, 57, 121, 24}, "读热搜标题的内容"},
    {"按钮_手动获取", "QPushButton", "分组框1", {24, 88, 91, 24}, "手动获取播报"},
    {"按钮_赞赏作者", "QPushButton", "分组框1", {128, 88, 99, 24}, "赞赏作者"},
};

TEST_F(MainWindowTest, EveryControlHasItsKindContainerGeometryTextAndFont) {
    int found = 0;
    for (const ControlCase& expected : kControls) {
        SCOPED_TRACE(expected.name);
        QWidget* widget = control(expected.name);
        ASSERT_NE(widget, nullptr);
        ++found;
        EXPECT_TRUE(widget->inherits(expected.kind)) << widget->metaObject()->className();
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(expected.container));
        EXPECT_EQ(widget->geometry(), expected.geometry);
        if (expected.text != nullptr) {
            EXPECT_EQ(shown_text(widget), QString::fromUtf8(expected.text));
        }
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(widget->isEnabled());

        const QFont font = widget->font();
        EXPECT_EQ(font.families(),
                  (QStringList{"微软雅黑", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}));
        EXPECT_EQ(font.pixelSize(), 12);
        EXPECT_EQ(font.weight(), QFont::Normal);
        EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());

        // Labels and group boxes never take the keyboard focus; everything else can.
        const bool passive = widget->inherits("QLabel") || widget->inherits("QGroupBox");
        EXPECT_EQ(widget->focusPolicy() == Qt::NoFocus, passive);
    }
    EXPECT_EQ(found, 20);
    // Where the first face is missing, one of the fallbacks is what draws the text.
    const QString drawn_with = QFontInfo(window->font()).family();
    EXPECT_TRUE(window->font().families().contains(drawn_with)) << drawn_with.toStdString();
    // The members are the controls the names find.
    EXPECT_EQ(window->超级列表框_热搜榜, control("超级列表框_热搜榜"));
    EXPECT_EQ(window->按钮_赞赏作者, control("按钮_赞赏作者"));
    EXPECT_EQ(window->编辑框_播报文本, control("编辑框_播报文本"));
}

TEST_F(MainWindowTest, WindowIsFixedCentredAndCannotBeMaximised) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sorvane - KELBRA v1.0"));
    // 558 x 529 outside a Windows 7 frame of 8 px borders and a 31 px caption.
    EXPECT_EQ(window->size(), QSize(542, 490));
    EXPECT_EQ(window->minimumSize(), QSize(542, 490));
    EXPECT_EQ(window->maximumSize(), QSize(542, 490));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isWindow());

    const QRect area = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().topLeft(),
              QPoint(area.x() + (area.width() - 542) / 2, area.y() + (area.height() - 490) / 2));
}

struct SliderCase {
    const char* name;
    int minimum, maximum, position;
};
const SliderCase kSliders[] = {
    {"滑块条_音量调节", 1, 100, 80}, {"滑块条_语速调节", 0, 20, 10},  // the middle: speaking rate 0
};

TEST_F(MainWindowTest, SlidersHaveTheirRangesPositionsStepsAndTicks) {
    for (const SliderCase& expected : kSliders) {
        SCOPED_TRACE(expected.name);
        auto* slider = control<QSlider>(expected.name);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->minimum(), expected.minimum);
        EXPECT_EQ(slider->maximum(), expected.maximum);
        EXPECT_EQ(slider->value(), expected.position);
        EXPECT_EQ(slider->pageStep(), 5);
        EXPECT_EQ(slider->singleStep(), 1);
        EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
        EXPECT_EQ(slider->tickInterval(), 1);
        // Page Up moves by the page step, an arrow key by the line step.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
        EXPECT_EQ(slider->value(), expected.position + 5);
        QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_EQ(slider->value(), expected.position + 4);
    }
}

TEST_F(MainWindowTest, ChoicesStartCheckedAndVoiceListEmpty) {
    EXPECT_TRUE(control<QCheckBox>("选择框_是否读排序数字")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("选择框_读热搜标题的内容")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("单选框_微博热搜")->isChecked());

    auto* voices = control<QComboBox>("组合框_语音包库");
    EXPECT_FALSE(voices->isEditable());
    EXPECT_EQ(voices->count(), 0);
    EXPECT_EQ(voices->currentIndex(), -1);
    // Items keep the order they are added in.
    voices->addItem("b");
    voices->addItem("a");
    EXPECT_EQ(voices->itemText(0), "b");
    voices->showPopup();
    QWidget* popup = voices->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_GE(voices->view()->height(), 160);
    voices->hidePopup();
}

TEST_F(MainWindowTest, VoiceListDropsAShortScrollingListInTheWindowFont) {
    auto* voices = control<QComboBox>("组合框_语音包库");
    for (int k = 1; k <= 131; ++k) voices->addItem(QString("Voice %1").arg(k));
    voices->showPopup();
    QAbstractItemView* list = voices->view();
    QWidget* popup = list->window();
    ASSERT_TRUE(popup->isVisible());
    // Not a menu as tall as the screen: about ten entries, then it scrolls.
    EXPECT_GE(list->height(), 160);
    EXPECT_LE(popup->height(), voices->screen()->geometry().height() / 3);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->font().families(), window->font().families());
    EXPECT_EQ(list->font().pixelSize(), 12);
    voices->hidePopup();
}

// A group box as drawn, with the controls inside it.
struct DrawnGroupBox {
    QImage image;
    QColor window_colour;
    int frame_line = -1;  // the first row of the frame line, found at the box's right end

    explicit DrawnGroupBox(QGroupBox* box)
        : image(box->grab().toImage()), window_colour(box->palette().color(QPalette::Window)) {
        const int x = image.width() - 8;
        for (int y = 0; y < image.height() && frame_line < 0; ++y)
            if (image.pixelColor(x, y) != window_colour) frame_line = y;
    }
    // The rows that hold dark caption pixels, left of `right`.
    std::pair<int, int> caption_rows(int right) const {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height() / 2; ++y)
            for (int x = 0; x < right; ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        return {top, bottom};
    }
};

TEST_F(MainWindowTest, GroupBoxCaptionsSitOnTheFrameLineOverTheWindowColour) {
    // Points a few pixels inside the frame's right side, under the line and near the bottom,
    // that no control of any box covers.
    for (const char* name : {"分组框_语音配置", "分组框3", "分组框2", "分组框1"}) {
        SCOPED_TRACE(name);
        auto* box = control<QGroupBox>(name);
        const DrawnGroupBox drawn(box);
        ASSERT_GT(drawn.frame_line, 0);
        // The caption's glyphs reach above and below the line (the first glyph starts left
        // of x = 24 in every box).
        const auto [top, bottom] = drawn.caption_rows(24);
        EXPECT_LT(top, drawn.frame_line);
        EXPECT_GT(bottom, drawn.frame_line);
        // Inside, the box is the window's own colour.
        const int x = drawn.image.width() - 8;
        EXPECT_EQ(drawn.image.pixelColor(x, drawn.frame_line + 4), drawn.window_colour);
        EXPECT_EQ(drawn.image.pixelColor(x, drawn.image.height() - 6), drawn.window_colour);
    }
    // The test text box, 19 px from its box's top, is clear of the frame line.
    const DrawnGroupBox test_box(control<QGroupBox>("分组框2"));
    EXPECT_GT(control("编辑框_播报文本")->geometry().top(), test_box.frame_line + 1);
}

TEST_F(MainWindowTest, TextBoxesHoldTheirTextsWithoutScrollBars) {
    auto* about = control<QPlainTextEdit>("编辑框_播报文本1");
    EXPECT_EQ(kAboutText,
              QStringLiteral(
                  "本程序可获取最新热搜排行榜热点内容，并播放，可用于奶茶店、咖啡厅、电影院大厅"
                  "等娱乐场所\r\n\r\n软件永久免费，后期将更新全自动定时播放，由KELBRA开发"));
    // Two paragraphs with an empty one between them: the CR LF pairs are line ends.
    ASSERT_EQ(about->document()->blockCount(), 3);
    EXPECT_EQ(about->document()->findBlockByNumber(1).text(), QString());
    EXPECT_EQ(about->toPlainText(), QString(kAboutText).replace("\r\n", "\n"));
    EXPECT_TRUE(about->isReadOnly());
    EXPECT_EQ(about->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(about->palette().color(QPalette::Base), about->palette().color(QPalette::Window));

    auto* test = control<QPlainTextEdit>("编辑框_播报文本");
    EXPECT_FALSE(test->isReadOnly());
    EXPECT_NE(test->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(test->palette().color(QPalette::Base), QColor(Qt::white));

    for (QPlainTextEdit* edit : {about, test}) {
        EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Enter inserts a line break; the whole text comes back with CR LF line ends.
    test->setFocus();
    test->moveCursor(QTextCursor::End);
    QTest::keyClick(test, Qt::Key_Return);
    QTest::keyClicks(test, "x");
    EXPECT_EQ(window->test_text(), QStringLiteral("我是驴我是驴 我是一头大蠢驴\r\nx"));
    window->set_test_text("a\r\nb");
    EXPECT_EQ(window->test_text(), "a\r\nb");
}

TEST_F(MainWindowTest, LabelsAreTransparent) {
    for (const char* name : {"透明标签1", "透明标签2", "透明标签3"}) {
        SCOPED_TRACE(name);
        auto* label = control<QLabel>(name);
        EXPECT_FALSE(label->autoFillBackground());
        EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    }
}

class HotSearchListTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        list = window->超级列表框_热搜榜;
        for (int row = 0; row < 3; ++row) {
            list->insertRow(row);
            for (int column = 0; column < 3; ++column)
                list->setItem(row, column,
                              new QTableWidgetItem(QString("r%1c%2").arg(row).arg(column)));
        }
    }

    // A point inside cell (row, column); row -1 means below the last row.
    QPoint point_in(int row, int column) {
        if (row < 0)
            return QPoint(list->columnViewportPosition(0) + 20,
                          list->rowViewportPosition(2) + list->rowHeight(2) + 5);
        return list->visualRect(list->model()->index(row, column)).center();
    }

    HotSearchListView* list = nullptr;
};

QImage grab_backing_store(QWidget* widget) {
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the screen shows of `widget` after pending repaints: the window's backing store, not
// a fresh rendering, so a change that is never repainted is seen as missing. The repaints
// are over when two passes of the event loop in a row leave it as it was (a delayed layout
// may post its repaint during the pass before).
QImage on_screen(QWidget* widget) {
    QImage shown = grab_backing_store(widget);
    for (int pass = 0, unchanged = 0; pass < 1000 && unchanged < 2; ++pass) {
        QCoreApplication::processEvents();
        QImage again = grab_backing_store(widget);
        unchanged = again == shown ? unchanged + 1 : 0;
        shown = std::move(again);
    }
    return shown;
}

// The smallest rectangle holding every pixel that differs; null when none does.
QRect changed_area(const QImage& before, const QImage& after) {
    QRect changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    return changed;
}

int darkest_in(const QImage& image, const QRect& area) {
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

void add_rows(HotSearchListView* list, int count) {
    for (int row = 0; row < count; ++row) {
        list->insertRow(row);
        list->setItem(row, 0, new QTableWidgetItem(QString("r%1").arg(row)));
    }
}

struct WholeRowsCase {
    const char* what;
    QString content;  // of row 0
    bool scroll_bar;  // sideways
    int whole_rows;
};

TEST_F(MainWindowTest, ListShowsWholeRowsAndNoPartOfAnother) {
    const WholeRowsCase cases[] = {
        {"every text inside the list: no scroll bar sideways", QString(), false, 9},
        {"a content reaching past the list's edge", QString(40, QChar(0x70ED)), true, 8},
    };
    auto* list = window->超级列表框_热搜榜;
    for (const WholeRowsCase& c : cases) {
        SCOPED_TRACE(c.what);
        list->setRowCount(0);
        add_rows(list, 20);
        list->setItem(0, 2, new QTableWidgetItem(c.content));
        on_screen(list);  // laid out and painted
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), c.scroll_bar);
        const QRect viewport = list->viewport()->rect();
        int whole = 0;
        for (int row = 0; row < list->rowCount(); ++row) {
            const QRect cell = list->visualRect(list->model()->index(row, 0));
            if (viewport.contains(cell)) {
                ++whole;
            } else {
                EXPECT_FALSE(viewport.intersects(cell)) << "row " << row << " is partly shown";
            }
        }
        EXPECT_EQ(whole, c.whole_rows);
        EXPECT_GE(list->rowHeight(0), list->fontMetrics().height() + 2);  // room for the text

        // A click on the list's lowest pixel row selects the last whole row, scrolling
        // nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, viewport.bottom()));
        EXPECT_EQ(list->selected_row(), c.whole_rows - 1);
        EXPECT_EQ(list->rowAt(0), 0);
        // Moving below it scrolls by one whole row.
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->rowAt(0), 1);
        EXPECT_EQ(list->rowAt(viewport.bottom()), c.whole_rows);
        EXPECT_EQ(list->rowAt(viewport.bottom() + 1), c.whole_rows + 1);
    }
}

TEST_F(MainWindowTest, TheListScrollsSidewaysOnlyWhileATextReachesPastItsEdge) {
    auto* list = window->超级列表框_热搜榜;
    QScrollBar* across = list->horizontalScrollBar();
    const auto bar_shown = [&] {
        on_screen(list);
        return across->isVisible();
    };
    EXPECT_FALSE(bar_shown()) << "the empty list: only the headers, which fit";
    add_rows(list, 3);
    EXPECT_FALSE(bar_shown()) << "titles only";
    // Wider than its 200 px column: cut with "…" inside it, nothing to scroll to.
    list->item(1, 0)->setText(QString(40, QChar(0x70ED)));
    EXPECT_FALSE(bar_shown()) << "a long title";
    list->setItem(1, 2, new QTableWidgetItem(QStringLiteral("短导语")));
    EXPECT_FALSE(bar_shown()) << "a content that fits in what is seen of its column";
    list->item(1, 2)->setText(QString(28, QChar(0x70ED)));
    EXPECT_TRUE(bar_shown()) << "a content past the list's edge";
    across->setValue(across->maximum());
    list->item(1, 2)->setText(QStringLiteral("短导语"));
    EXPECT_FALSE(bar_shown()) << "the long content gone again";
    EXPECT_EQ(across->value(), 0) << "back at the left end";
    EXPECT_EQ(list->horizontalHeader()->offset(), 0);
    list->item(1, 2)->setText(QString(28, QChar(0x70ED)));
    EXPECT_TRUE(bar_shown());
    list->setRowCount(0);
    EXPECT_FALSE(bar_shown()) << "the rows removed";
}

TEST_F(MainWindowTest, GridGoesOnAcrossTheEmptyPartOfTheList) {
    auto* list = window->超级列表框_热搜榜;
    const int step = list->verticalHeader()->defaultSectionSize();
    const QColor base = list->palette().color(QPalette::Base);
    for (int rows : {0, 3}) {
        SCOPED_TRACE(rows);
        list->setRowCount(0);
        add_rows(list, rows);
        const QImage image = list->viewport()->grab().toImage();
        // Inside the title column: a line at the foot of every row, filled or not, and
        // nothing in between.
        const int x = 150;
        for (int band = 0; band < 8; ++band) {
            SCOPED_TRACE(band);
            EXPECT_NE(image.pixelColor(x, band * step + step - 1), base);
            EXPECT_EQ(image.pixelColor(x, band * step + step / 2 - 3), base);
        }
        // The title column's right edge, down to the bottom.
        const int edge = list->columnWidth(0) - 1;
        EXPECT_NE(image.pixelColor(edge, image.height() - 2), base);
        EXPECT_EQ(image.pixelColor(edge + 3, image.height() - 2), base);
    }
}

TEST_F(MainWindowTest, EmptyListShowsItsTextInGreyOnlyWhileItHasNoRows) {
    auto* list = window->超级列表框_热搜榜;
    QWidget* viewport = list->viewport();
    // Until the first press the list tells what to do.
    EXPECT_EQ(list->empty_text(), QStringLiteral("按“手动获取播报”获取最新热搜并播报"));
    list->set_empty_text({});
    const int step = list->verticalHeader()->defaultSectionSize();
    const QImage blank = on_screen(viewport);

    const QString why = QStringLiteral("无法连接到热搜服务");
    list->set_empty_text(why);
    EXPECT_EQ(list->empty_text(), why);
    EXPECT_EQ(list->rowCount(), 0);
    const QImage with_text = on_screen(viewport);
    const QRect text = changed_area(blank, with_text);
    ASSERT_FALSE(text.isNull()) << "the text was not painted";
    EXPECT_LT(text.bottom(), step);  // one line, on the first row of the grid
    const int darkest = darkest_in(with_text, text);
    EXPECT_GT(darkest, 60) << "not grey";
    EXPECT_LT(darkest, 200) << "not grey";

    // A row takes its place; without rows it is back.
    list->insertRow(0);
    const QImage with_row = on_screen(viewport);
    list->set_empty_text({});
    EXPECT_EQ(on_screen(viewport), with_row);
    list->set_empty_text(why);
    list->removeRow(0);
    EXPECT_EQ(on_screen(viewport), with_text);

    // Too long for the list: still one line, inside the list's sides.
    list->set_empty_text(why.repeated(20));
    const QRect long_text = changed_area(blank, on_screen(viewport));
    EXPECT_LT(long_text.bottom(), step);
    EXPECT_GT(long_text.left(), 2);
    EXPECT_LT(long_text.right(), viewport->width() - 3);
    EXPECT_EQ(list->rowCount(), 0);

    list->set_empty_text({});
    EXPECT_EQ(on_screen(viewport), blank);
}

TEST_F(HotSearchListTest, HasThreeLeftAlignedColumnsWithTheLinkColumnHidden) {
    ASSERT_EQ(list->columnCount(), 3);
    const char* titles[] = {"热搜标题", "热搜链接", "热搜内容"};
    const int widths[] = {200, 0, 400};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), QString::fromUtf8(titles[column]));
        EXPECT_EQ(list->columnWidth(column), widths[column]);
    }
    // The link column holds its data though nobody sees it.
    EXPECT_EQ(list->item(1, 1)->text(), "r1c1");
    EXPECT_FALSE(list->isColumnHidden(1));
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_FALSE(list->horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(list->verticalHeader()->isVisible());
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
              list->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(Qt::white));
}

struct ClickCase {
    const char* what;
    int row, column;  // where the click lands; row -1: below the last row
    int selected;     // selected row afterwards
};
const ClickCase kClicks[] = {
    {"first cell selects its row", 2, 0, 2},
    {"content cell selects nothing", 1, 2, -1},
    {"below the last row selects nothing", -1, 0, -1},
};

TEST_F(HotSearchListTest, OnlyAClickOnAFirstCellSelectsAndEveryLeftClickIsReported) {
    QSignalSpy clicks(list, &HotSearchListView::left_clicked);
    for (const ClickCase& click : kClicks) {
        SCOPED_TRACE(click.what);
        list->setCurrentCell(0, 0, QItemSelectionModel::ClearAndSelect);
        ASSERT_EQ(list->selected_row(), 0);
        clicks.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point_in(click.row, click.column));
        EXPECT_EQ(list->selected_row(), click.selected);
        EXPECT_EQ(clicks.count(), 1);
        // Only the first cell is highlighted, never the whole row.
        EXPECT_LE(list->selectedItems().size(), 1);
    }
    clicks.clear();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, point_in(1, 0));
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(HotSearchListTest, DoubleClickSelectsAndIsReportedAfterTheClick) {
    QSignalSpy clicks(list, &HotSearchListView::left_clicked);
    QSignalSpy doubles(list, &HotSearchListView::left_double_clicked);
    // What the window system delivers: a click, then a press that is a double-click.
    const QPoint on_row = point_in(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, on_row);
    EXPECT_EQ(doubles.count(), 0);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, on_row);
    EXPECT_EQ(list->selected_row(), 1);
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_GE(clicks.count(), 1);
    // No label editing.
    EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr);
}

TEST_F(HotSearchListTest, KeyboardMovesBetweenRowsInTheFirstColumnOnly) {
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point_in(0, 0));
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->currentColumn(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->currentColumn(), 0);
    EXPECT_EQ(list->selected_row(), 1);
}

}  // namespace
}  // namespace sorvane
