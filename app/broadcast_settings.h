// The venue's broadcast settings: how many topics a broadcast reads, which words it never
// reads, whether it reads the pinned topic, and when and what a timed broadcast reads. They
// live in section [broadcast] of the user's settings file (settings_file.h):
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

#include "app/broadcast_period.h"
#include "hotsearch/broadcast_filter.h"
#include "hotsearch/ranking.h"

namespace sorvane {

class BroadcastSettingsWindow;

// The counts the window offers; the file may hold any positive number.
inline constexpr std::array<int, 4> kTopicCountChoices = {0, 5, 10, 20};
inline constexpr int kMaxBlockedWords = 200;
inline constexpr int kMaxBlockedWordLength = 50;  // characters

struct BroadcastSettings {
    int max_topics = 0;
    QStringList blocked_words;
    bool skip_pinned = false;
    bool timed_only_new = false;
    BroadcastPeriod period;

    bool operator==(const BroadcastSettings&) const = default;
};

// The settings at `path`. A missing file or key gives its default quietly; a value that
// breaks its key's form gives that key's default with one warning naming the key. A file
// that cannot be read or parsed gives every default (its reader has warned). Never creates
// the file.
BroadcastSettings read_broadcast_settings(const QString& path);

// Stores every key of `settings` at `path`, keeping the file's other settings (a file that
// could not be parsed is replaced); false, with a warning, when it could not be written.
bool write_broadcast_settings(const QString& path, const BroadcastSettings& settings);

// The blocked words from what the user wrote, one a line ("|" also parts two words): each
// trimmed, empty ones dropped, a repeated one kept once. Nothing when there would be more
// than kMaxBlockedWords or one is longer than kMaxBlockedWordLength characters.
std::optional<QStringList> blocked_words_from_lines(const QString& text);

// The rules a broadcast reads by, its words folded once here. A word that has no GBK form
// can occur in no title and is left out.
BroadcastRules broadcast_rules(const BroadcastSettings& settings);

// The settings in force during the run: read from the file when made, their rules built
// then and on every 确定 of the window, which changes and writes them. It also keeps the
// timed broadcast to its period and, with only-new on, to what is new. User-interface
// thread only.
class VenueBroadcast {
public:
    using WallClock = std::function<QDateTime()>;

    explicit VenueBroadcast(QString settings_path, WallClock clock = &QDateTime::currentDateTime);
    ~VenueBroadcast();
    VenueBroadcast(const VenueBroadcast&) = delete;
    VenueBroadcast& operator=(const VenueBroadcast&) = delete;

    const BroadcastSettings& settings() const { return settings_; }
    // The rules of a press by hand, as the settings in force give them.
    const BroadcastRules& rules() const { return rules_; }
    // Puts `settings` into force for every press from now on and writes them; false when they
    // could not be written (they are in force all the same).
    bool accept(const BroadcastSettings& settings);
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

    // 播报设置: opens the window, or brings the open one forward.
    void open_window();
    BroadcastSettingsWindow* window() const;

private:
    QString settings_path_;
    WallClock clock_;
    BroadcastSettings settings_;
    BroadcastRules rules_;
    TimedBroadcastMemory memory_;
    std::function<void()> accepted_;
    QPointer<BroadcastSettingsWindow> window_;
};

}  // namespace sorvane
