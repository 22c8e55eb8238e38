// The venue's broadcast settings: how many topics a broadcast reads, which words it never
// reads, whether it reads the pinned topic, and when and what a timed broadcast reads. They
// live in section [broadcast] of the user's settings file (its keys in settings_schema.h):
//
//   max_topics=0            0 reads every topic; any positive number at most that many
//   blocked_words=a|b       the words, separated by "|" (which a word cannot hold)
//   skip_pinned=false       true or false
//   timed_only_new=false    true or false
//   timed_from=00:00        HH:mm
//   timed_to=24:00          HH:mm, 24:00 allowed
//
// Each default is what the program has always done, so a user who never changes them hears
// no difference.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

#include "app/blocked_words.h"
#include "app/broadcast_period.h"
#include "app/settings_schema.h"
#include "hotsearch/broadcast_filter.h"
#include "hotsearch/hot_search_controls.h"

class QWidget;

namespace sorvane {

class BroadcastSettingsWindow;

// The counts the window offers; the file may hold any positive number.
inline constexpr std::array<int, 4> kTopicCountChoices = {0, 5, 10, 20};

struct BroadcastSettings {
    int max_topics = 0;
    QStringList blocked_words;
    bool skip_pinned = false;
    bool timed_only_new = false;
    BroadcastPeriod period;

    bool operator==(const BroadcastSettings&) const = default;
};

// The settings as `settings` holds them: a missing key gives its default quietly; a value
// that breaks its key's form gives that key's default with one warning naming the key.
BroadcastSettings broadcast_settings_from(const UserSettings& settings);

// Puts every key of `broadcast` in force in `settings` and writes them into its file.
SaveOutcome save_broadcast_settings(UserSettings& settings, const BroadcastSettings& broadcast);

// The rules a broadcast reads by. A word that has no GBK form can occur in no title and is
// left out.
BroadcastRules broadcast_rules(const BroadcastSettings& settings);

// The settings in force during the run: taken from the user's settings when made, put into
// force for the broadcasts (set_broadcast_rules), changed and written by the window's 确定. It also
// keeps the timed broadcast to its period and, with only-new on, to what is new. User-interface
// thread only. The broadcasts' rules are the defaults again once it is gone.
class VenueBroadcast {
public:
    using WallClock = std::function<QDateTime()>;

    // `settings` must outlive this object.
    explicit VenueBroadcast(UserSettings& settings, WallClock clock = &QDateTime::currentDateTime);
    ~VenueBroadcast();
    VenueBroadcast(const VenueBroadcast&) = delete;
    VenueBroadcast& operator=(const VenueBroadcast&) = delete;

    const BroadcastSettings& settings() const { return settings_; }
    // Puts `settings` into force for every broadcast that starts from now on and writes them;
    // not saved when they could not be written (they are in force all the same).
    SaveOutcome accept(const BroadcastSettings& settings);
    // Called after each accept, so that what shows the settings' effect (the tooltip) follows.
    void set_accepted_handler(std::function<void()> handler) { accepted_ = std::move(handler); }

    // A tick of the timed broadcast. Outside the period it presses nothing (false). Inside,
    // `press` runs the fetch button's handler with the rules of a timed broadcast, and what
    // `list` then holds is remembered as this timed broadcast's list.
    bool timed_press(const std::function<void()>& press, HotSearchControls& list);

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
    TimedBroadcastMemory memory_;
    std::function<void()> accepted_;
    QPointer<BroadcastSettingsWindow> window_;
};

}  // namespace sorvane
