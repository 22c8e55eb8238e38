#include "app/broadcast_settings.h"

#include <string>

#include "app/broadcast_settings_window.h"
#include "app/main_window.h"
#include "app/window_controls.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"

namespace sorvane {
namespace {

namespace log = platform::log;
namespace codepage = platform::codepage;

}  // namespace

BroadcastSettings broadcast_settings_from(const UserSettings& settings) {
    BroadcastSettings broadcast;
    broadcast.max_topics = settings.number(kMaxTopics);
    broadcast.blocked_words = blocked_words_from_setting(settings.text(kBlockedWords)).value();
    broadcast.skip_pinned = settings.flag(kSkipPinned);
    broadcast.timed_only_new = settings.flag(kTimedOnlyNew);
    broadcast.period.from = parse_period_time(settings.text(kTimedFrom), false).value();
    broadcast.period.to = parse_period_time(settings.text(kTimedTo), true).value();
    return broadcast;
}

SaveOutcome save_broadcast_settings(UserSettings& settings, const BroadcastSettings& broadcast) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return settings.change({
        {kMaxTopics, QString::number(broadcast.max_topics)},
        {kBlockedWords, broadcast.blocked_words.join(kWordSeparator)},
        {kSkipPinned, flag(broadcast.skip_pinned)},
        {kTimedOnlyNew, flag(broadcast.timed_only_new)},
        {kTimedFrom, period_time_text(broadcast.period.from)},
        {kTimedTo, period_time_text(broadcast.period.to)},
    });
}

BroadcastRules broadcast_rules(const BroadcastSettings& settings) {
    BroadcastRules rules;
    rules.max_topics = settings.max_topics;
    rules.skip_pinned = settings.skip_pinned;
    for (const QString& word : settings.blocked_words) {
        const auto gbk = codepage::from_utf16_exact(
            codepage::kGbk, std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()),
                                                static_cast<size_t>(word.size())));
        if (gbk && !gbk->empty()) rules.blocked_words.push_back(*gbk);
    }
    return rules;
}

// ---- during the run ---------------------------------------------------------------------------

VenueBroadcast::VenueBroadcast(UserSettings& settings, WallClock clock)
    : user_settings_(settings),
      clock_(std::move(clock)),
      settings_(broadcast_settings_from(user_settings_)) {
    set_broadcast_rules(broadcast_rules(settings_));
}

VenueBroadcast::~VenueBroadcast() {
    delete window_.data();
    set_broadcast_rules({});
}

SaveOutcome VenueBroadcast::accept(const BroadcastSettings& settings) {
    settings_ = settings;
    set_broadcast_rules(broadcast_rules(settings_));
    const SaveOutcome written = save_broadcast_settings(user_settings_, settings_);
    if (accepted_) accepted_();
    return written;
}

bool VenueBroadcast::timed_press(const std::function<void()>& press, HotSearchControls& list) {
    if (!settings_.period.contains(clock_().time())) {
        log::info(log::kApp, "the timed broadcast is outside its period and presses nothing");
        return false;
    }
    const bool only_new = settings_.timed_only_new;
    set_broadcast_rules(memory_.rules_for_timed(broadcast_rules(settings_), only_new));
    // The press starts its broadcast before it returns. It handles window events meanwhile,
    // a 确定 among them, so the rules put back for the hand are those in force now.
    press();
    set_broadcast_rules(broadcast_rules(settings_));
    memory_.timed_broadcast_listed(titles_of(listed_rows(list)), only_new);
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
