#include "app/scheduled_broadcast.h"

#include <QDateTime>

#include <chrono>

#include "app/main_window.h"

namespace sorvane {

ScheduledBroadcast::ScheduledBroadcast(MainWindow& window, std::unique_ptr<TrayIcon> tray,
                                       UserSettings& settings, ScheduleTiming timing)
    : window_(window),
      settings_(settings),
      schedule_(
          [this] {
              venue_.timed_press(
                  [this](const BroadcastRules& rules) { return window_.press(rules); });
              show_state();
          },
          broadcast_in_progress, timing),
      menu_(window, std::move(tray),
            {.choose = [this](int minutes) { choose(minutes); },
             .open_settings = [this] { venue_.open_window(&window_); },
             .open_voices =
                 [this] {
                     if (open_voices_) open_voices_();
                 },
             .tray_tool_tip = [this] { return tool_tip(); },
             .button_tool_tip = [this] { return button_tool_tip(); }}) {
    QObject::connect(&schedule_, &Schedule::changed, &menu_.menu(), [this] { show_state(); });
    QObject::connect(&schedule_, &Schedule::clock_read, &menu_.menu(), [this] { show_state(); });
    venue_.set_accepted_handler([this] { show_state(); });
    // A press by hand reads by the venue's settings in force when it is made.
    window.set_hand_rules([this] { return venue_.rules(); });
    // The interval the user chose last, counted from now; never written back here.
    schedule_.set_interval_minutes(settings_.number(kIntervalMinutes));
    show_state();
    menu_.show_entry();
}

ScheduledBroadcast::~ScheduledBroadcast() {
    window_.set_hand_rules({});
}

void ScheduledBroadcast::choose(int minutes) {
    // Choosing the entry already checked neither restarts the count nor writes anything.
    if (minutes == schedule_.interval_minutes()) return;
    // The user's choice holds for this run whether or not it can be kept: a 关闭 that
    // could not be saved must still stop the timed broadcasts.
    schedule_.set_interval_minutes(minutes);
    if (const SaveOutcome saved = settings_.change(kIntervalMinutes, QString::number(minutes));
        !saved.saved())
        tell_not_saved(minutes, saved);
    show_state();
}

void ScheduledBroadcast::tell_not_saved(int minutes, const SaveOutcome& outcome) {
    QString text = QStringLiteral(
                       "定时播报的设置未能保存：“%1”只在本次运行中有效，"
                       "下次启动时不会保留。")
                       .arg(schedule_choice_text(minutes));
    if (const QString why = unsaved_reason(outcome); !why.isEmpty())
        text += QStringLiteral("\n") + why;
    menu_.show_warning(QString::fromUtf8(kScheduleMenuText), text);
}

// From the wall clock as it reads now, so that a clock step, a new time zone or a wake-up
// from sleep is shown right.
QString ScheduledBroadcast::next_broadcast() const {
    const int minutes = schedule_.interval_minutes();
    if (minutes == 0) return QStringLiteral("定时播报：关闭");
    const QString every = QStringLiteral("（%1）").arg(schedule_choice_text(minutes));
    if (schedule_.tick_waiting())
        return QStringLiteral("下次播报：本次播报结束后") + every + venue_.tool_tip_notice();
    const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
        schedule_.next_tick_as_of_now().time_since_epoch());
    // The period of the day the venue allows moves the tick shown to the first one inside it.
    const QDateTime inside =
        venue_.next_tick_inside(QDateTime::fromMSecsSinceEpoch(due.count()), minutes);
    return QStringLiteral("下次播报：") + inside.toString(QStringLiteral("HH:mm")) + every +
           venue_.tool_tip_notice();
}

QString ScheduledBroadcast::tool_tip() const {
    return QStringLiteral("Sorvane - ") + next_broadcast();
}

QString ScheduledBroadcast::button_tool_tip() const {
    const QString hint = QString::fromUtf8(kMenuButtonHint);
    if (schedule_.interval_minutes() == 0) return hint;
    return hint + QStringLiteral("\n") + next_broadcast();
}

void ScheduledBroadcast::show_state() {
    menu_.show_state(schedule_.interval_minutes());
}

}  // namespace sorvane
