#include "app/schedule.h"

#include <algorithm>
#include <string>

#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/log/log.h"
#include "speech/speech_engine.h"
#include "text/automation.h"

namespace sorvane {
namespace {

namespace log = platform::log;

}  // namespace

bool is_schedule_choice(int minutes) {
    return std::find(kScheduleChoices.begin(), kScheduleChoices.end(), minutes) !=
           kScheduleChoices.end();
}

// ---- the timing -------------------------------------------------------------------------------

bool broadcast_in_progress() {
    if (retrieval_in_progress() || broadcasts_running() > 0) return true;
    SpeechEngine* engine = speech_engine;
    if (engine == nullptr || !engine->has_voice()) return false;
    // Until the voice reports either way (a text queued that it has not begun), it counts as
    // speaking.
    bool done = false;
    int position = 0;
    int length = 0;
    engine->PollProgress(done, position, length);
    return !done;
}

Schedule::Schedule(std::function<void()> press, std::function<bool()> busy, ScheduleTiming timing,
                   QObject* parent)
    : QObject(parent), press_(std::move(press)), busy_(std::move(busy)), timing_(timing) {
    // A coarse timer may fire a few percent early or late; over an hour that is minutes.
    tick_timer_.setSingleShot(true);
    tick_timer_.setTimerType(Qt::PreciseTimer);
    connect(&tick_timer_, &QTimer::timeout, this, &Schedule::check_clock);
    recheck_timer_.setInterval(timing_.recheck);
    connect(&recheck_timer_, &QTimer::timeout, this, &Schedule::press_when_free);
}

bool Schedule::timer_running() const {
    return tick_timer_.isActive() || recheck_timer_.isActive();
}

Schedule::Clock::time_point Schedule::now() const {
    return timing_.wall_clock ? timing_.wall_clock() : Clock::now();
}

Schedule::Clock::duration Schedule::interval() const {
    return minutes_ * timing_.minute;
}

Schedule::Clock::time_point Schedule::first_tick_after(Clock::time_point t) const {
    // Whole intervals from the switch, in either direction: a clock set back before the
    // switch still finds its next tick within one interval.
    const auto since = (t - switched_on_at_).count();
    const auto step = std::chrono::duration_cast<Clock::duration>(interval()).count();
    auto whole = since / step;
    if (since % step != 0 && since < 0) --whole;
    return switched_on_at_ + Clock::duration((whole + 1) * step);
}

void Schedule::set_interval_minutes(int minutes) {
    if (!is_schedule_choice(minutes)) minutes = 0;
    if (minutes == minutes_) return;
    minutes_ = minutes;
    waiting_ = false;
    tick_timer_.stop();
    recheck_timer_.stop();
    if (minutes_ > 0) {
        switched_on_at_ = now();
        next_due_ = switched_on_at_ + interval();
        last_wall_ = switched_on_at_;
        last_steady_ = std::chrono::steady_clock::now();
        arm();
        log::info(log::kApp,
                  "the timed broadcast is on, every " + std::to_string(minutes_) + " minutes");
    } else {
        log::info(log::kApp, "the timed broadcast is off");
    }
    emit changed();
}

// Until the next tick, but never longer than the clock check, in the timer's own time.
void Schedule::arm() {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_due_ - now());
    tick_timer_.start(std::clamp(left, std::chrono::milliseconds(0), timing_.clock_check));
}

bool Schedule::clock_jumped(Clock::time_point wall,
                            std::chrono::steady_clock::time_point steady) const {
    const auto drift = (wall - last_wall_) - (steady - last_steady_);
    return drift > timing_.clock_step || drift < -timing_.clock_step;
}

Schedule::Clock::time_point Schedule::next_tick_as_of_now() const {
    if (minutes_ == 0) return next_due_;
    const Clock::time_point wall = now();
    return clock_jumped(wall, std::chrono::steady_clock::now()) ? first_tick_after(wall)
                                                                : next_due_;
}

void Schedule::check_clock() {
    if (minutes_ == 0) return;
    const Clock::time_point wall = now();
    const auto steady = std::chrono::steady_clock::now();
    const bool jumped = clock_jumped(wall, steady);
    last_wall_ = wall;
    last_steady_ = steady;
    if (jumped) {
        next_due_ = first_tick_after(wall);
        log::info(log::kApp,
                  "the clock moved: the next timed broadcast is at the next whole interval");
        arm();
        emit changed();
        emit clock_read();
        return;
    }
    if (wall < next_due_) {  // a clock check, or woken a little early
        arm();
        emit clock_read();
        return;
    }
    // The next tick keeps to the rhythm; any that were missed are this one.
    next_due_ = first_tick_after(wall);
    waiting_ = true;
    arm();
    emit changed();
    emit clock_read();
    press_when_free();
}

void Schedule::press_when_free() {
    if (!waiting_) {
        recheck_timer_.stop();
        return;
    }
    if (busy_ && busy_()) {
        if (!recheck_timer_.isActive()) recheck_timer_.start();
        return;
    }
    waiting_ = false;
    recheck_timer_.stop();
    emit changed();
    log::info(log::kApp, "the timed broadcast presses the fetch button");
    // Last: the press runs a whole retrieval, which handles window events (a tick, a new
    // choice) before it returns.
    if (press_) press_();
}

}  // namespace sorvane
