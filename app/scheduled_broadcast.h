// The timed broadcast's policy: the schedule that presses the fetch button, the venue's
// settings it presses with, what a choice of interval does and what the tooltips say. The
// tray entry and the menu it is worked from are the tray's (tray.h).
#pragma once

#include <QMenu>
#include <QString>

#include <memory>

#include "app/schedule.h"
#include "app/settings_schema.h"
#include "app/tray.h"
#include "app/venue_broadcast.h"

namespace sorvane {

class MainWindow;

// The timed broadcast as the user works it, from the menu of tray.h (TrayMenu) in the tray
// entry `tray` or, without one, on 按钮_手动获取. The entry's tooltip (or the button's) tells
// when the next broadcast is due, from the wall clock each time it is shown.
//
// The interval starts as `settings` has it, and each new choice in the menu is written there
// at once; nothing else writes it. A choice that cannot be written is still in force until
// the program ends, and the menu shows it; the user is told, from the tray entry or in a
// message box without one, that it will not be kept (and why, when the file was left as it
// was). The schedule presses the window's fetch button handler, the one a click reaches.
// `window` must outlive this object, and `settings` too.
class ScheduledBroadcast {
public:
    ScheduledBroadcast(MainWindow& window, std::unique_ptr<TrayIcon> tray, UserSettings& settings,
                       ScheduleTiming timing = {});
    ~ScheduledBroadcast();
    ScheduledBroadcast(const ScheduledBroadcast&) = delete;
    ScheduledBroadcast& operator=(const ScheduledBroadcast&) = delete;

    Schedule& schedule() { return schedule_; }
    QMenu& menu() { return menu_.menu(); }
    // The tray entry, nullptr when the desktop offers none.
    TrayIcon* tray() const { return menu_.tray(); }
    // The venue's broadcast settings, "播报设置" in the menu; they keep the ticks to their
    // period and, with only-new on, to what is new.
    VenueBroadcast& venue() { return venue_; }
    // What "下载自然语音…" in the menu does.
    void set_voices_handler(std::function<void()> open_voices) {
        open_voices_ = std::move(open_voices);
    }
    // What the tray entry's tooltip says now.
    QString tool_tip() const;
    // What 按钮_手动获取's tooltip says now, when the menu opens from it.
    QString button_tool_tip() const;

private:
    QString next_broadcast() const;
    void choose(int minutes);
    void tell_not_saved(int minutes, const SaveOutcome& outcome);
    void show_state();

    MainWindow& window_;
    UserSettings& settings_;
    VenueBroadcast venue_{settings_};
    std::function<void()> open_voices_;
    Schedule schedule_;
    TrayMenu menu_;
};

}  // namespace sorvane
