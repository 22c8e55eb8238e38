// The program's entry in the desktop's system tray and the menu of the timed broadcast: the
// same commands as the window's buttons, and the choice of interval. What the commands do
// and what the tooltips say is the timed broadcast's (scheduled_broadcast.h).
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QPushButton;

namespace sorvane {

class MainWindow;

// An entry in the desktop's system tray. The real one is a QSystemTrayIcon; tests put one in
// its place that the platform does not need to offer.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // The menu the entry opens; the entry does not own it.
    virtual void set_menu(QMenu* menu) = 0;
    virtual void set_tool_tip(const QString& text) = 0;
    // A passing warning from the entry (a balloon or a notification).
    virtual void show_warning(const QString& title, const QString& text) = 0;
    // A passing message from the entry that tells, not warns.
    virtual void show_information(const QString& title, const QString& text) = 0;
    // Called when the user activates the entry itself (a click on the icon).
    virtual void set_activated_handler(std::function<void()> handler) = 0;
    virtual void show() = 0;
};

// The program's icon in every size it is rendered in, from the program's own resources (no
// image plugin is needed to read them).
QIcon program_icon();

// A QSystemTrayIcon with the program's icon (a StatusNotifierItem where the desktop has
// one), or nullptr when the desktop offers no tray.
std::unique_ptr<TrayIcon> make_system_tray_icon();

// The menu's texts.
inline constexpr const char* kFetchNowText = "立即获取播报";
inline constexpr const char* kScheduleMenuText = "定时播报";
inline constexpr const char* kBroadcastSettingsText = "播报设置";
inline constexpr const char* kStopText = "停止";
inline constexpr const char* kVoicesText = "下载自然语音…";
inline constexpr const char* kShowWindowText = "显示主窗口";
// "关闭" for 0, "每N分钟" otherwise.
QString schedule_choice_text(int minutes);
// The fetch button's tooltip where the menu opens from its right-click.
inline constexpr const char* kMenuButtonHint = "右键单击可打开定时播报菜单";

// The menu: "立即获取播报" (the fetch button's handler), "定时播报" with one checkable entry
// per interval, "播报设置", "下载自然语音…" (the window 语音), "停止" (the stop button's
// handler) and "显示主窗口", in the
// window's font. It opens from the tray entry; where there is none, from a right-click on
// 按钮_手动获取, whose left click still fetches, and the button's tooltip then says so.
// `window` must outlive it.
class TrayMenu {
public:
    // What the menu's own entries do, and the tooltips, asked each time they are shown.
    struct Commands {
        std::function<void(int minutes)> choose;  // an entry of "定时播报"
        std::function<void()> open_settings;      // "播报设置"
        std::function<void()> open_voices;        // "下载自然语音…"
        std::function<QString()> tray_tool_tip;
        std::function<QString()> button_tool_tip;
    };

    TrayMenu(MainWindow& window, std::unique_ptr<TrayIcon> tray, Commands commands);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    QMenu& menu() { return menu_; }
    // The tray entry, nullptr when the desktop offers none.
    TrayIcon* tray() const { return tray_.get(); }
    // Shows the tray entry, when there is one.
    void show_entry();
    // Checks the entry of `interval_minutes` and shows the tooltips as they read now.
    void show_state(int interval_minutes);
    // A passing warning: from the tray entry, or without one in a message box over the
    // window that nothing waits for.
    void show_warning(const QString& title, const QString& text);

private:
    MainWindow& window_;
    Commands commands_;
    QMenu menu_;
    QActionGroup* choices_ = nullptr;
    std::unique_ptr<TrayIcon> tray_;
    QPointer<QPushButton> menu_button_;  // 按钮_手动获取 when the menu opens from it
    QString button_tool_tip_before_;
    std::unique_ptr<QObject> tool_tip_filter_;
};

}  // namespace sorvane
