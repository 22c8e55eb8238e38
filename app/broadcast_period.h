// When a timed broadcast may speak, and what it counts as new: pure logic, with the time of
// day and the lists handed in, so that tests choose the clock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>
#include <vector>

#include "hotsearch/broadcast_filter.h"
#include "text/text.h"

namespace sorvane {

inline constexpr int kMinutesPerDay = 24 * 60;

// The part of the day in which a tick of the timed broadcast presses the fetch button, as
// minutes after midnight: from `from` (0 to 1439) up to, not including, `to` (0 to 1440).
// A `to` before `from` runs past midnight (22:00–02:00 is 22:00 to 01:59); a `to` equal to
// `from` (00:00–24:00 among them) is the whole day.
struct BroadcastPeriod {
    int from = 0;
    int to = kMinutesPerDay;

    bool whole_day() const { return from % kMinutesPerDay == to % kMinutesPerDay; }
    bool contains(QTime time) const;
    bool operator==(const BroadcastPeriod&) const = default;
};

// "HH:mm" with two digits each, 00:00 to 23:59, and for the end of a period also "24:00".
std::optional<int> parse_period_time(const QString& text, bool period_end);
// Minutes after midnight as "HH:mm" (1440 as "24:00").
QString period_time_text(int minutes);

// The first of `due`, `due` + `interval_minutes`, `due` + 2 · `interval_minutes`, ... whose
// time of day lies inside `period`: the tick the tooltip names when ticks outside the period
// press nothing. `due` itself when it is inside or `interval_minutes` is not positive; with
// a period no tick of the next day reaches, `due` as well.
QDateTime next_tick_inside(const QDateTime& due, int interval_minutes,
                           const BroadcastPeriod& period);

// What the timed broadcasts of this run have listed, for "only what is new". Only timed
// broadcasts are remembered; a press by hand neither reads by it nor changes it.
class TimedBroadcastMemory {
public:
    // The rules for the next timed broadcast: `rules` as they are, and with `only_new` the
    // titles of the previous timed broadcast's list to leave out (none before the first).
    BroadcastRules rules_for_timed(BroadcastRules rules, bool only_new) const;

    // After a timed broadcast has filled the list: `titles` is what it listed. A list left
    // empty (nothing could be fetched) changes nothing. `only_new` tells whether it read by
    // only_new, and so whether it found nothing new.
    void timed_broadcast_listed(std::vector<Text> titles, bool only_new);

    // The latest timed broadcast read only what was new and found none of it.
    bool nothing_new() const { return nothing_new_; }

private:
    std::optional<std::vector<Text>> previous_;
    bool nothing_new_ = false;
};

}  // namespace sorvane
