#include "app/venue_broadcast.h"

#include "app/broadcast_settings_window.h"
#include "platform/log/log.h"

namespace sorvane {

namespace log = platform::log;

VenueBroadcast::VenueBroadcast(QString settings_path, WallClock clock)
    : settings_path_(std::move(settings_path)),
      clock_(std::move(clock)),
      settings_(read_broadcast_settings(settings_path_)),
      rules_(broadcast_rules(settings_)) {}

VenueBroadcast::~VenueBroadcast() {
    delete window_.data();
}

bool VenueBroadcast::accept(const BroadcastSettings& settings) {
    settings_ = settings;
    rules_ = broadcast_rules(settings_);
    const bool written = write_broadcast_settings(settings_path_, settings_);
    if (accepted_) accepted_();
    return written;
}

bool VenueBroadcast::timed_press(const Press& press) {
    if (!settings_.period.contains(clock_().time())) {
        log::info(log::kApp, "the timed broadcast is outside its period and presses nothing");
        return false;
    }
    const bool only_new = settings_.timed_only_new;
    // The press starts its broadcast, with a copy of these rules, before it returns.
    const Ranking listed = press(memory_.rules_for_timed(rules_, only_new));
    memory_.timed_broadcast_listed(titles_of(listed), only_new);
    return true;
}

QDateTime VenueBroadcast::next_tick_inside(const QDateTime& due, int interval_minutes) const {
    return sorvane::next_tick_inside(due, interval_minutes, settings_.period);
}

QString VenueBroadcast::tool_tip_notice() const {
    return memory_.nothing_new() ? QStringLiteral("\n上次播报后暂无新话题") : QString();
}

BroadcastSettingsWindow* VenueBroadcast::window() const {
    return window_;
}

void VenueBroadcast::open_window() {
    if (window_) {
        if (window_->isMinimized()) window_->showNormal();
        window_->raise();
        window_->activateWindow();
        return;
    }
    window_ = new BroadcastSettingsWindow(
        settings_, [this](const BroadcastSettings& settings) { return accept(settings); });
    window_->show();
}

}  // namespace sorvane
