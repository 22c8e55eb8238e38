// The venue's broadcast settings in force during the run, and what they make of a timed
// broadcast: its period of the day and, with only-new on, what is new.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>

#include "app/broadcast_period.h"
#include "app/broadcast_settings.h"
#include "app/settings_schema.h"
#include "hotsearch/broadcast_filter.h"
#include "hotsearch/ranking.h"

class QWidget;

namespace sorvane {

class BroadcastSettingsWindow;

// The settings in force during the run: taken from the user's settings when made, their rules
// built then and on every 确定 of the window, which changes and writes them. It also keeps the
// timed broadcast to its period and, with only-new on, to what is new. User-interface thread
// only.
class VenueBroadcast {
public:
    using WallClock = std::function<QDateTime()>;

    // `settings` must outlive this object.
    explicit VenueBroadcast(UserSettings& settings, WallClock clock = &QDateTime::currentDateTime);
    ~VenueBroadcast();
    VenueBroadcast(const VenueBroadcast&) = delete;
    VenueBroadcast& operator=(const VenueBroadcast&) = delete;

    const BroadcastSettings& settings() const { return settings_; }
    // The rules of a press by hand, as the settings in force give them.
    const BroadcastRules& rules() const { return rules_; }
    // Puts `settings` into force for every press from now on and writes them; not saved when
    // they could not be written (they are in force all the same).
    SaveOutcome accept(const BroadcastSettings& settings);
    // Called after each accept, so that what shows the settings' effect (the tooltip) follows.
    void set_accepted_handler(std::function<void()> handler) { accepted_ = std::move(handler); }

    // A tick of the timed broadcast. Outside the period it presses nothing (false). Inside,
    // `press` runs a press of the fetch button with the rules of a timed broadcast, and the
    // ranking it returns is remembered as this timed broadcast's list.
    using Press = std::function<Ranking(const BroadcastRules&)>;
    bool timed_press(const Press& press);

    // The tick the tooltip names for one due at `due`: the next inside the period.
    QDateTime next_tick_inside(const QDateTime& due, int interval_minutes) const;
    // A line for the tooltip after the schedule's own ("\n上次播报后暂无新话题"), or nothing.
    QString tool_tip_notice() const;

    // 播报设置: opens the window centred over `over` (the main window; on the screen when it
    // is null or hidden), or brings the open one forward.
    void open_window(const QWidget* over = nullptr);
    BroadcastSettingsWindow* window() const;

private:
    UserSettings& user_settings_;
    WallClock clock_;
    BroadcastSettings settings_;
    BroadcastRules rules_;
    TimedBroadcastMemory memory_;
    std::function<void()> accepted_;
    QPointer<BroadcastSettingsWindow> window_;
};

}  // namespace sorvane
