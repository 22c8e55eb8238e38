/*
 * Builds the fixed-size main window from controls at absolute pixel positions, and looks after its
 * placing, its test text, its tip window and its closing. The constructor creates the controls as
 * children of the window or of a group box, gives them their starting values, connects their
 * signals, and last hands their pointers to a WindowControls, through which the fetch and speech
 * code reads and writes them. The slots that fetch, speak and open links are defined in
 * main_window_handlers.cpp; those for the tip window are here. Closing passes to
 * on_main_window_closing, which ends the process and does not return.
 */
#include "app/main_window.h"

#include "app/window_controls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>

#include <memory>

#include "app/accessibility.h"
#include "app/diagnostics.h"
#include "app/tip_window.h"
#include "app/voice_box.h"

namespace sorvane {

// A const at namespace scope is normally private to its source file. The extern declarations in
// main_window.h, seen first, make these three visible to the rest of the program, so that header
// must stay included here.
const QString kAboutText = QStringLiteral(
    "本程序可获取最新热搜排行榜热点内容，并播放，可用于奶茶店、咖啡厅、电影院大厅等娱乐场所"
    "\r\n\r\n软件永久免费，后期将更新全自动定时播放，由KELBRA开发");
const QString kInitialTestText = QStringLiteral("我是驴我是驴 我是一头大蠢驴");
const QString kFirstPressHint = QStringLiteral("按“手动获取播报”获取最新热搜并播报");

namespace {

// The window was laid out for an outer size of 558 x 529 with a Windows 7 frame: 8 px
// borders left, right and bottom, and 31 px of caption and top border. Here the window
// manager draws its own frame around the client area, so the client area keeps the size it
// had inside the Windows frame.
constexpr int kClientWidth = 558 - 8 - 8;    // 542
constexpr int kClientHeight = 529 - 31 - 8;  // 490

// The dropped list of the voice list shows at least this many pixels of items, and this
// many items before it scrolls.
constexpr int kVoiceListDropHeight = 160;
constexpr int kVoiceListDropItems = 10;

// Returns the control with its own type, so that creating, naming and placing it fit in one
// expression. The position is relative to the control's parent: 组合框_语音包库 at (72, 25) inside a
// group box at (8, 208) stands at (80, 233) in the window.
template <typename Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The fixed width of 48 px is four characters at the window font's 12 px. A longer caption would
// be cut off, since wrapping is off and no layout widens the label.
QLabel* make_label(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = place(new QLabel(text, parent), name, left, top, 48, 16);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAutoFillBackground(false);  // the group box shows through
    label->setWordWrap(false);
    return label;
}

QSlider* make_slider(QWidget* parent, const char* name, int left, int top, int minimum, int maximum,
                     int position) {
    auto* slider = place(new QSlider(Qt::Horizontal, parent), name, left, top, 176, 20);
    // The range comes before the value because setValue clamps to the range in force. Under a new
    // slider's default 0 to 99, a position of 100 would become 99.
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    return slider;
}

QPlainTextEdit* make_edit(QWidget* parent, const char* name, int left, int top, int width,
                          int height, const QString& text) {
    auto* edit = place(new QPlainTextEdit(parent), name, left, top, width, height);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard cannot
    // get stuck in the box.
    edit->setTabChangesFocus(true);
    edit->document()->setDocumentMargin(2);
    edit->setPlainText(text);
    return edit;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& caption, int left,
                         int top, int width) {
    auto* button = place(new QPushButton(caption, parent), name, left, top, width, 24);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QFont main_window_font() {
    QFont font;
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    // Pixels, not points: the controls have fixed pixel sizes, and a point size would grow with
    // the screen's DPI and overflow them.
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

void centre_on_screen(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // The offset from the area's origin matters where a panel or another screen lies to the left
    // or above. With a free area of 1920 x 1040 at (0, 0), the 542 x 490 main window goes to (689,
    // 275). Without any screen the position is left as it was.
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
}

void centre_over(QWidget& window, const QWidget* over) {
    if (over == nullptr || !over->isVisible() || over->isMinimized()) {
        centre_on_screen(window);
        return;
    }
    const QPoint centre = over->frameGeometry().center();
    QRect placed(QPoint(0, 0), window.size());
    placed.moveCenter(centre);
    if (const QScreen* screen = over->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: in an area 1920 px wide starting at
        // 0, a 400 px window may start at 1520 at most. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp forbids; a window wider than the area
        // therefore starts at its left edge. The top edge follows the same rule.
        placed.moveLeft(std::clamp(placed.left(), area.left(),
                                   std::max(area.left(), area.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), area.top(),
                                  std::max(area.top(), area.bottom() + 1 - placed.height())));
    }
    window.move(placed.topLeft());
}

// ---------------------------------------------------------------------------------------------

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), link_opener([](const QUrl& link) {
          if (!QDesktopServices::openUrl(link)) log_link_not_opened(link);
      }) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Sorvane - KELBRA v1.0"));
    // Title, system menu, minimise and close; no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // No layout manager is at work, so a resized window would only cut off controls or leave gaps.
    // A control added or moved must fit by hand: the lowest group box ends at 336 + 152 = 488 of
    // the 490 px.
    setFixedSize(kClientWidth, kClientHeight);
    setFont(main_window_font());

    超级列表框_热搜榜 = place(new HotSearchListView(this), "超级列表框_热搜榜", 8, 8, 528, 184);
    // The first press replaces it with what the retrieval is doing.
    超级列表框_热搜榜->set_empty_text(kFirstPressHint);

    分组框_语音配置 =
        place(new QGroupBox(QStringLiteral("语音调节"), this), "分组框_语音配置", 8, 208, 256, 120);
    透明标签2 = make_label(分组框_语音配置, "透明标签2", QStringLiteral("语音包库"), 11, 27);
    组合框_语音包库 = place(new VoiceBox(分组框_语音配置), "组合框_语音包库", 72, 25, 168, 20);
    组合框_语音包库->setEditable(false);
    组合框_语音包库->setInsertPolicy(QComboBox::InsertAtBottom);
    组合框_语音包库->setPalette(with_white_base(组合框_语音包库->palette()));
    组合框_语音包库->setMaxVisibleItems(kVoiceListDropItems);
    组合框_语音包库->view()->setMinimumHeight(kVoiceListDropHeight);
    组合框_语音包库->view()->setTextElideMode(Qt::ElideRight);
    透明标签1 = make_label(分组框_语音配置, "透明标签1", QStringLiteral("音量调节"), 11, 59);
    滑块条_音量调节 = make_slider(分组框_语音配置, "滑块条_音量调节", 67, 55, 1, 100, 80);
    透明标签3 = make_label(分组框_语音配置, "透明标签3", QStringLiteral("语速调节"), 11, 92);
    // The slider runs from 0, while the kept rate is counted from the middle: KeptChoices adds
    // kRateSliderMiddle when it sets the slider and subtracts it when it saves.
    滑块条_语速调节 = make_slider(分组框_语音配置, "滑块条_语速调节", 67, 88, 0, 20, 10);

    分组框3 =
        place(new QGroupBox(QStringLiteral("关于 v1.0"), this), "分组框3", 280, 208, 256, 144);
    编辑框_播报文本1 = make_edit(分组框3, "编辑框_播报文本1", 14, 31, 224, 104, kAboutText);
    编辑框_播报文本1->setReadOnly(true);
    编辑框_播报文本1->setFrameShape(QFrame::NoFrame);
    {
        // Read-only text on the window colour, as a dialog's static text would be.
        QPalette colours = 编辑框_播报文本1->palette();
        // Each colour group gets its own window colour, so the box also blends in while the window
        // is inactive.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Window));
        编辑框_播报文本1->setPalette(colours);
    }

    分组框2 = place(new QGroupBox(QStringLiteral("自定义测试播报文本"), this), "分组框2", 8, 336,
                    256, 152);
    编辑框_播报文本 = make_edit(分组框2, "编辑框_播报文本", 8, 19, 240, 93, kInitialTestText);
    编辑框_播报文本->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    编辑框_播报文本->setPalette(with_white_base(编辑框_播报文本->palette()));
    按钮_播报 = make_button(分组框2, "按钮_播报", QStringLiteral("播报"), 56, 120, 88);
    按钮_停止 = make_button(分组框2, "按钮_停止", QStringLiteral("停止"), 152, 120, 88);

    分组框1 = place(new QGroupBox(QStringLiteral("热搜类型"), this), "分组框1", 277, 368, 259, 120);
    单选框_微博热搜 = place(new QRadioButton(QStringLiteral("微博热搜(默认)"), 分组框1),
                            "单选框_微博热搜", 27, 27, 184, 24);
    单选框_微博热搜->setChecked(true);
    选择框_是否读排序数字 = place(new QCheckBox(QStringLiteral("读热搜排序"), 分组框1),
                                  "选择框_是否读排序数字", 27, 57, 88, 24);
    选择框_是否读排序数字->setChecked(true);
    选择框_读热搜标题的内容 = place(new QCheckBox(QStringLiteral("读热搜标题的内容"), 分组框1),
                                    "选择框_读热搜标题的内容", 114, 57, 121, 24);
    选择框_读热搜标题的内容->setChecked(true);
    按钮_手动获取 =
        make_button(分组框1, "按钮_手动获取", QStringLiteral("手动获取播报"), 24, 88, 91);
    按钮_赞赏作者 = make_button(分组框1, "按钮_赞赏作者", QStringLiteral("赞赏作者"), 128, 88, 99);

    connect(按钮_赞赏作者, &QPushButton::clicked, this, &MainWindow::on_tip_button_clicked);
    connect(按钮_手动获取, &QPushButton::clicked, this, &MainWindow::fetch_hot_search_list);
    connect(超级列表框_热搜榜, &HotSearchListView::left_clicked, this,
            &MainWindow::on_list_clicked);
    connect(超级列表框_热搜榜, &HotSearchListView::left_double_clicked, this,
            &MainWindow::on_list_double_clicked);
    connect(按钮_播报, &QPushButton::clicked, this, &MainWindow::on_speak_button_clicked);
    connect(按钮_停止, &QPushButton::clicked, this, &MainWindow::on_stop_button_clicked);
    make_accessible(*this);
    // Built last, because it copies the control pointers as they are now; earlier they would still
    // be null. As a member it is destroyed before the QWidget base deletes the controls.
    controls_ = std::make_unique<WindowControls>(WindowWidgets{
        this, 超级列表框_热搜榜, 滑块条_音量调节, 滑块条_语速调节, 组合框_语音包库,
        选择框_是否读排序数字, 选择框_读热搜标题的内容, [this] { return test_text(); }});
}

// tip_window_ is a QPointer, which turns null when the tip window is destroyed, so deleting here
// is harmless if it has already gone. Closing the main window does not lead here, as closeEvent
// ends the process first.
MainWindow::~MainWindow() {
    // The tip window has no owner; it goes with the main window at the latest.
    delete tip_window_.data();
}

TipWindow* MainWindow::tip_window() const {
    return tip_window_.data();
}

QString MainWindow::test_text() const {
    QString text = 编辑框_播报文本->toPlainText();
    // Line separators become LF first, so that the next step turns both kinds of break into CR LF:
    // "a", LF, "b" comes out as "a", CR LF, "b".
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// Emits textChanged, which KeptChoices, once connected, counts as a change to save, even when the
// text comes from a click on a list row.
void MainWindow::set_test_text(const QString& text) {
    编辑框_播报文本->setPlainText(text);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Accepted first, since nothing after the next call runs.
    event->accept();
    on_main_window_closing();
}

void MainWindow::on_tip_button_clicked() {
    if (TipWindow* open = tip_window_.data()) {
        if (open->isMinimized()) {
            open->showNormal();
        } else {
            open->raise();
        }
        open->activateWindow();
        return;
    }
    // An independent window: no owner, not modal; it deletes itself when closed.
    auto* tip = new TipWindow();
    // Remembered so that the next press finds this window and brings it forward instead of opening
    // a second one.
    tip_window_ = tip;
    centre_on_screen(*tip);
    tip->show();
    // The keyboard goes with it, so that Escape closes it at once.
    tip->raise();
    tip->activateWindow();
}

}  // namespace sorvane
