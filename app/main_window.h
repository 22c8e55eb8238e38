// The main window "Sorvane - KELBRA v1.0" and its twenty controls. Each control's member name
// is also its Qt object name. The controls are created once, in the constructor, and are
// never replaced, moved, hidden or disabled afterwards; the members are public so that the
// handlers and the worker threads' accessors can reach them (workers only through
// run_on_ui_thread).
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <QWidget>
#include <functional>
#include <memory>

#include "app/hot_search_list_view.h"
#include "hotsearch/broadcast_filter.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace sorvane {

class TipWindow;
class WindowControls;

// The about text: two paragraphs with an empty line between them and CR LF line ends.
extern const QString kAboutText;
// The test text the window starts with.
extern const QString kInitialTestText;
// What the empty list says until the first press of 按钮_手动获取.
extern const QString kFirstPressHint;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The controls as the retrieval, the broadcast and the test speech read and write them.
    WindowControls& controls() { return *controls_; }

    // Hands a topic link to the system's default handler. Replaceable so a test can see
    // what would be opened; by default the desktop services open it.
    std::function<void(const QUrl&)> link_opener;

    // A press of the fetch button whose broadcast reads by `rules`: the hand's press reads by
    // the hand's rules, a timed one by the timed broadcast's.
    // Returns the ranking the press listed.
    Ranking press(const BroadcastRules& rules);
    // Where a press by hand takes its rules from: the venue's settings in force when the
    // button is pressed. Until one is given, or once it is cleared, a press reads every row.
    void set_hand_rules(std::function<BroadcastRules()> rules) { hand_rules_ = std::move(rules); }

    // Fills 组合框_语音包库 from the speech engine's voices and selects the first; then
    // voice_list_filled.
    void fill_voice_list();

    // Runs first when the window closes the program (on_main_window_closing), on this thread:
    // the last moment to write what must be kept.
    std::function<void()> before_closing;

    // The open tip window, or nullptr when none is open.
    TipWindow* tip_window() const;

    // Whole text of 编辑框_播报文本 with CR LF line ends, as the edit box holds it.
    QString test_text() const;
    // Replaces the whole text of 编辑框_播报文本; CR LF, CR or LF all end a line.
    void set_test_text(const QString& text);

    // In creation order, which is also the keyboard focus order.
    HotSearchListView* 超级列表框_热搜榜 = nullptr;
    QGroupBox* 分组框_语音配置 = nullptr;
    QLabel* 透明标签2 = nullptr;
    QComboBox* 组合框_语音包库 = nullptr;
    QLabel* 透明标签1 = nullptr;
    QSlider* 滑块条_音量调节 = nullptr;
    QLabel* 透明标签3 = nullptr;
    QSlider* 滑块条_语速调节 = nullptr;
    QGroupBox* 分组框3 = nullptr;
    QPlainTextEdit* 编辑框_播报文本1 = nullptr;
    QGroupBox* 分组框2 = nullptr;
    QPlainTextEdit* 编辑框_播报文本 = nullptr;
    QPushButton* 按钮_播报 = nullptr;
    QPushButton* 按钮_停止 = nullptr;
    QGroupBox* 分组框1 = nullptr;
    QRadioButton* 单选框_微博热搜 = nullptr;
    QCheckBox* 选择框_是否读排序数字 = nullptr;
    QCheckBox* 选择框_读热搜标题的内容 = nullptr;
    QPushButton* 按钮_手动获取 = nullptr;
    QPushButton* 按钮_赞赏作者 = nullptr;

public slots:
    // The window and all its controls exist and it has been shown (queued by start-up).
    void on_main_window_created();
    // The window is about to close: ends the process with exit code 0; never returns.
    void on_main_window_closing();
    // 按钮_赞赏作者: opens the tip window, or brings the open one forward.
    void on_tip_button_clicked();
    // 按钮_手动获取: a press with the hand's rules.
    void fetch_hot_search_list();
    // 超级列表框_热搜榜, left click anywhere in the rows area.
    void on_list_clicked();
    // 超级列表框_热搜榜, left double-click.
    void on_list_double_clicked();
    // 按钮_播报.
    void on_speak_button_clicked();
    // 按钮_停止.
    void on_stop_button_clicked();

signals:
    void voice_list_filled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<TipWindow> tip_window_;
    std::unique_ptr<WindowControls> controls_;
    std::function<BroadcastRules()> hand_rules_;
};

// How many workers of the speak button are still running. They are detached (nothing waits
// for them); whoever destroys the window and the engine they use waits until this is 0.
int speech_workers_running();

// The font of every control of the main window: "微软雅黑" 12 px, normal weight, falling back
// to WenQuanYi Micro Hei and Noto Sans CJK SC where that face is not installed.
QFont main_window_font();

// Centres `window` on the available area of its screen. Called before the window is first
// shown, when the frame the window system will add is not known yet: the window's own size
// is centred and the frame's top-left corner goes where that puts it.
void centre_on_screen(QWidget& window);

// Centres `window` over `over` (their frames' centres meet), kept inside the available area
// of the screen `over` is on; centred on the screen instead when `over` is null, hidden or
// minimised. Called before `window` is first shown, with its size settled.
void centre_over(QWidget& window, const QWidget* over);

}  // namespace sorvane
