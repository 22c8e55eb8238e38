// The program's entry in the desktop's system tray and the menu of the timed broadcast: the
// same commands as the window's buttons, and the choice of interval.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "app/broadcast_settings.h"
#include "app/schedule.h"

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
inline constexpr const char* kShowWindowText = "显示主窗口";
// "关闭" for 0, "每N分钟" otherwise.
QString schedule_choice_text(int minutes);
// The fetch button's tooltip where the menu opens from its right-click.
inline constexpr const char* kMenuButtonHint = "右键单击可打开定时播报菜单";

// The timed broadcast as the user works it. A menu with "立即获取播报" (the fetch button's
// handler), "定时播报" with one checked entry per interval, "停止" (the stop button's handler)
// and "显示主窗口", in the window's font. It opens from the tray entry; where there is none,
// from a right-click on 按钮_手动获取, whose left click still fetches, and the button's
// tooltip then says so. The entry's tooltip (or the button's) tells when the next broadcast
// is due, from the wall clock each time it is shown.
//
// The interval starts as the setting at `settings_path` has it, and each new choice in the
// menu is written there at once; nothing else writes it. A choice that cannot be written is
// still in force until the program ends, and the menu shows it; the user is told, from the
// tray entry or in a message box without one, that it will not be kept. The schedule
// presses the window's fetch button handler, the one a click reaches. `window` must outlive
// this object.
class ScheduledBroadcast {
public:
    ScheduledBroadcast(MainWindow& window, std::unique_ptr<TrayIcon> tray,
                       QString settings_path = schedule_settings_path(),
                       ScheduleTiming timing = {});
    ~ScheduledBroadcast();
    ScheduledBroadcast(const ScheduledBroadcast&) = delete;
    ScheduledBroadcast& operator=(const ScheduledBroadcast&) = delete;

    Schedule& schedule() { return schedule_; }
    QMenu& menu() { return menu_; }
    // The venue's broadcast settings, "播报设置" in the menu; they keep the ticks to their
    // period and, with only-new on, to what is new.
    VenueBroadcast& venue() { return venue_; }
    // What the tray entry's tooltip says now.
    QString tool_tip() const;
    // What 按钮_手动获取's tooltip says now, when the menu opens from it.
    QString button_tool_tip() const;

private:
    QString next_broadcast() const;
    void choose(int minutes);
    void tell_not_saved(int minutes);
    void show_state();

    MainWindow& window_;
    QString settings_path_;
    VenueBroadcast venue_{settings_path_};
    Schedule schedule_;
    QMenu menu_;
    QActionGroup* choices_ = nullptr;
    std::unique_ptr<TrayIcon> tray_;
    QPointer<QPushButton> menu_button_;  // 按钮_手动获取 when the menu opens from it
    QString button_tool_tip_before_;
    std::unique_ptr<QObject> tool_tip_filter_;
};

}  // namespace sorvane
