#include "app/broadcast_period.h"

#include <QRegularExpression>

#include <algorithm>

namespace sorvane {

bool BroadcastPeriod::contains(QTime time) const {
    if (whole_day()) return true;
    const int minute = time.hour() * 60 + time.minute();
    if (from < to) return minute >= from && minute < to;
    return minute >= from || minute < to;  // runs past midnight
}

std::optional<int> parse_period_time(const QString& text, bool period_end) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (hours == 24 && minutes == 0 && period_end) return kMinutesPerDay;
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

QString period_time_text(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime next_tick_inside(const QDateTime& due, int interval_minutes,
                           const BroadcastPeriod& period) {
    if (interval_minutes <= 0 || period.whole_day()) return due;
    // Every tick of the coming day is looked at, one more than a day's worth so that a
    // period shorter than the interval is still found when the rhythm reaches it.
    const int ticks = kMinutesPerDay / interval_minutes + 1;
    for (int k = 0; k <= ticks; ++k) {
        const QDateTime tick = due.addSecs(static_cast<qint64>(k) * interval_minutes * 60);
        if (period.contains(tick.time())) return tick;
    }
    return due;
}

BroadcastRules TimedBroadcastMemory::rules_for_timed(BroadcastRules rules, bool only_new) const {
    rules.only_new = only_new && previous_.has_value();
    rules.previous_titles = rules.only_new ? *previous_ : std::vector<Text>{};
    return rules;
}

void TimedBroadcastMemory::timed_broadcast_listed(std::vector<Text> titles, bool only_new) {
    if (titles.empty()) return;
    // By the broadcast's own rule, so that the tooltip and the silence always agree.
    std::vector<RankingRow> rows;
    for (const Text& title : titles) rows.push_back(listed_row(title, {}));
    nothing_new_ = only_new && rows_to_read(rows, rules_for_timed({}, true)).nothing_new;
    previous_ = std::move(titles);
}

}  // namespace sorvane
