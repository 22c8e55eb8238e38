/*
 * Ties the settings window, the stored settings and the timed broadcast together. accept, which
 * the window calls back, replaces the settings in force and the rules built from them, so later
 * presses by hand or by timer use the new ones. timed_press draws on those rules and on a memory
 * of what earlier timed broadcasts listed, which also feeds the tooltip notice.
 */
#include "app/venue_broadcast.h"

#include "app/broadcast_settings_window.h"
#include "app/main_window.h"
#include "platform/log/log.h"

namespace sorvane {

namespace log = platform::log;

// Members initialise in declaration order: settings_ reads user_settings_ and rules_ reads
// settings_, so the header must keep them in that order.
VenueBroadcast::VenueBroadcast(UserSettings& settings, WallClock clock)
    : user_settings_(settings),
      clock_(std::move(clock)),
      settings_(broadcast_settings_from(user_settings_)),
      rules_(broadcast_rules(settings_)) {}

VenueBroadcast::~VenueBroadcast() {
    // The QPointer is null once the window is gone, and deleting null does nothing. The window's
    // callback holds this object, so the window must not outlive it.
    delete window_.data();
}

SaveOutcome VenueBroadcast::accept(const BroadcastSettings& settings) {
    settings_ = settings;
    rules_ = broadcast_rules(settings_);
    const SaveOutcome written = save_broadcast_settings(user_settings_, settings_);
    if (accepted_) accepted_();
    return written;
}

bool VenueBroadcast::timed_press(const Press& press) {
    if (!settings_.period.contains(clock_().time())) {
        log::info(log::kApp, "the timed broadcast is outside its period and presses nothing");
        return false;
    }
    // Read once, so the rules and the memory agree even if accept changes settings_ during the
    // press.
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

void VenueBroadcast::open_window(const QWidget* over) {
    if (window_) {
        if (window_->isMinimized()) window_->showNormal();
        window_->raise();
        window_->activateWindow();
        return;
    }
    window_ = new BroadcastSettingsWindow(
        settings_, [this](const BroadcastSettings& settings) { return accept(settings); });
    // Its size is fixed by its layout, settled here so that it can be centred before shown.
    window_->adjustSize();
    centre_over(*window_, over);
    window_->show();
    window_->activateWindow();
}

}  // namespace sorvane
