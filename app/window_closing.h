// What closing the main window does. With no timed broadcast on, it ends the program, as it
// always has. With one on, a close would silence the venue for the rest of the day without a
// word, so the timed broadcast is kept or the user is asked: with a tray entry the window
// hides to it (the first time in a run the entry says that the timed broadcast goes on and how
// to quit), and the tray menu's 退出 ends the program; without one the program asks, and ends
// only on 确定. The quit signals do not come through here: they end the program at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QWidget;

namespace sorvane {

class MainWindow;
class ScheduledBroadcast;

// The tray menu's entry that ends the program.
inline constexpr const char* kQuitText = "退出";
// What the program asks before a close without a tray ends the timed broadcasts.
inline constexpr const char* kQuitWhileScheduledQuestion =
    "定时播报正在运行，关闭窗口将停止定时播报。确定退出吗？";
// What the tray entry says the first time the window hides to it.
inline constexpr const char* kHiddenToTrayText =
    "定时播报仍在运行，主窗口已隐藏到托盘。单击托盘图标可显示主窗口；"
    "要退出程序，请在托盘菜单中选择“退出”。";

// Asks `window`'s user, in a box modal to it, whether to end the program and its timed
// broadcasts; true on 确定. 取消 is the default answer, and Escape's.
bool confirm_quit_while_scheduled(QWidget& window);

class WindowClosing : public QObject {
public:
    using Quit = std::function<void()>;
    using Confirm = std::function<bool(QWidget& window)>;

    // Watches `window`'s close; `scheduled` tells whether a timed broadcast is on and holds
    // the tray entry and its menu. `quit` ends the program (by default the window's
    // on_main_window_closing, which never returns); tests give their own, and `confirm` in
    // place of the question box. Both objects must outlive this one.
    WindowClosing(MainWindow& window, ScheduledBroadcast& scheduled, Quit quit = {},
                  Confirm confirm = confirm_quit_while_scheduled);
    ~WindowClosing() override;
    WindowClosing(const WindowClosing&) = delete;
    WindowClosing& operator=(const WindowClosing&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the close may go on and end the program.
    bool may_end_program();

    MainWindow& window_;
    ScheduledBroadcast& scheduled_;
    Quit quit_;
    Confirm confirm_;
    QPointer<QAction> quit_action_;
    bool told_hidden_ = false;
};

}  // namespace sorvane
