// The timed broadcast: at a fixed interval the program presses 手动获取播报 for the user.
#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>

namespace sorvane {

// The intervals the user can choose, in minutes; 0 is "关闭", the schedule off.
inline constexpr std::array<int, 4> kScheduleChoices = {0, 15, 30, 60};
bool is_schedule_choice(int minutes);

// The setting is the key interval_minutes of section [schedule] (settings_schema.h), read and
// written by the tray's menu.

// ---- the timing -------------------------------------------------------------------------------

// The wall clock the schedule keeps to; empty: the system's.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct ScheduleTiming {
    // How long one minute of the interval lasts. Tests shorten it; the program never does.
    std::chrono::milliseconds minute{std::chrono::minutes(1)};
    // How often a tick that has fallen due while a broadcast runs looks again whether it has
    // ended. Only then does this timer run.
    std::chrono::milliseconds recheck{250};
    // How often, at the longest, the schedule reads the wall clock while it is on, so that a
    // clock step or a wake-up from sleep is seen that soon.
    std::chrono::milliseconds clock_check{std::chrono::seconds(10)};
    // A difference between the wall clock's and the timer's elapsed time larger than this
    // is a clock step (or a sleep), not drift.
    std::chrono::milliseconds clock_step{std::chrono::seconds(2)};
    WallClock wall_clock{};
};

// True while a broadcast is under way in any form a tick must not cut into: a press of the
// fetch button is still inside its retrieval, a broadcast thread has not ended, or the voice
// has not finished speaking. The last matters because a broadcast thread ends as soon as it
// has queued its last sentence, and the next press begins by silencing the voice: a tick
// that looked only at the threads would cut the previous broadcast's last sentence off (or a
// test text that is being spoken). The voice is asked with SpeechEngine::PollProgress;
// without a voice there is nothing to wait for. User-interface thread only.
bool broadcast_in_progress();

// The schedule. Switched on, it ticks every interval, counted from the moment it was
// switched on. Each tick presses the fetch button once, through `press`, on the
// user-interface thread. A tick that finds `busy` true (a broadcast under way) waits until it
// turns false, looking again every ScheduleTiming::recheck, and presses then; the ticks that
// fall due meanwhile make that same one press, never a backlog. A stop meanwhile ends the
// running broadcast only: the waiting tick still presses once it has ended, and the schedule
// goes on.
//
// The rhythm stays fixed in wall-clock terms: the ticks fall at the wall-clock moment of
// switching on plus a whole number of intervals, however late a press came. A tick that
// comes when more than one interval has passed because the program was busy presses once
// and the rhythm resumes with the next one still ahead. When the wall clock jumps (a clock
// step either way, a wake-up from sleep), nothing is pressed for the jump itself: the next
// tick is the first whole interval after the new time, so ticks never come in a burst and
// never stay away for more than one interval. A change of time zone moves no tick (the
// rhythm is kept in absolute time); only the local time shown for it changes.
//
// Switched off, no timer of the schedule runs and nothing is pressed. The schedule neither
// reads nor writes the setting. User-interface thread only.
class Schedule : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::system_clock;

    Schedule(std::function<void()> press, std::function<bool()> busy = broadcast_in_progress,
             ScheduleTiming timing = {}, QObject* parent = nullptr);

    // The interval in minutes, 0 when off.
    int interval_minutes() const { return minutes_; }
    // Switches to `minutes` (anything but one of kScheduleChoices is 0, off), counting from
    // now. Choosing the interval already in force changes nothing; any other choice drops a
    // tick that was waiting.
    void set_interval_minutes(int minutes);

    // The wall clock the schedule keeps to.
    Clock::time_point now() const;
    // When the schedule was last switched on, and when its next tick is due, in wall-clock
    // time (meaningful only while it is on).
    Clock::time_point switched_on_at() const { return switched_on_at_; }
    Clock::time_point next_tick_due() const { return next_due_; }
    // The next tick as the wall clock reads now: next_tick_due(), or when the clock has
    // jumped since it was last read, the tick that check_clock() will set.
    Clock::time_point next_tick_as_of_now() const;
    // Reads the wall clock now, as the schedule does at least every clock_check: a tick
    // that has fallen due is taken, a jump of the clock moves the next tick onto the first
    // whole interval after the new time.
    void check_clock();
    // A tick has fallen due and waits for the running broadcast to end.
    bool tick_waiting() const { return waiting_; }
    // Whether any timer of the schedule is running.
    bool timer_running() const;

signals:
    // The interval, the next tick's time or whether a tick waits has changed.
    void changed();
    // The wall clock has been read (at least every clock_check while the schedule is on):
    // the moment to show its next time anew.
    void clock_read();

private:
    Clock::duration interval() const;
    Clock::time_point first_tick_after(Clock::time_point t) const;
    bool clock_jumped(Clock::time_point wall, std::chrono::steady_clock::time_point steady) const;
    void arm();
    void press_when_free();

    std::function<void()> press_;
    std::function<bool()> busy_;
    ScheduleTiming timing_;
    int minutes_ = 0;
    bool waiting_ = false;
    Clock::time_point switched_on_at_{};
    Clock::time_point next_due_{};
    // The wall clock and the timer's clock when the wall clock was last read.
    Clock::time_point last_wall_{};
    std::chrono::steady_clock::time_point last_steady_{};
    QTimer tick_timer_;
    QTimer recheck_timer_;
};

}  // namespace sorvane
