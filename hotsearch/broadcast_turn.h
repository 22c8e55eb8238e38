// Which broadcast may go on, and how a waiting broadcast is woken.
//
// broadcast_active (globals.h) keeps its meaning and values: 1 from a press of the fetch
// button, 0 from the stop button, left at 1 when a broadcast ends by itself. Beside it every
// press begins a new turn. A broadcast belongs to the turn of the press that started it;
// once a later press has begun a new turn, the older broadcast behaves as if the flag read 0.
// So one press makes one broadcast, a new press supersedes every older one, and a stop ends
// them all, including one whose press comes right after the stop.
//
// A broadcast waiting for the voice sleeps in wait_for_wakeup instead of polling without
// pause. It is woken by every change of the flag or the turn made through the two writers
// below, and by wake_broadcasts, which the broadcast has the voice call whenever what the
// voice reports changes.
#pragma once

#include <chrono>
#include <cstdint>

namespace sorvane {

using BroadcastTurn = std::uint64_t;

// A press of the fetch button (user-interface thread): broadcast_active := 1 and a new turn
// begins; returns it. Wakes every waiting broadcast.
BroadcastTurn begin_broadcast_turn();

// The stop button (user-interface thread): broadcast_active := 0. Wakes every waiting
// broadcast.
void stop_broadcasts();

// The turn of the latest press; 0 before the first.
BroadcastTurn current_broadcast_turn();

// True while the broadcast of `turn` may go on: broadcast_active reads 1 and no later press
// has begun a new turn.
bool broadcast_may_go_on(BroadcastTurn turn);

// Wake-ups are counted. A waiter reads the count before it looks at what may change, then
// waits for a count other than the one it read, so a change in between is never missed.
std::uint64_t broadcast_wakeups();
// Any thread.
void wake_broadcasts();
// Returns once the count differs from `seen`, or after `limit`.
void wait_for_wakeup(std::uint64_t seen, std::chrono::milliseconds limit);

// How long a broadcast waiting for the voice sleeps at most when nothing wakes it: the
// safety interval for a change the voice did not report (20 ms). Tests may lengthen it to
// show that the wake-ups alone drive the broadcast, and a benchmark sets 0, which polls the
// voice without any pause; returns the previous value.
std::chrono::milliseconds broadcast_safety_interval();
std::chrono::milliseconds set_broadcast_safety_interval(std::chrono::milliseconds interval);

}  // namespace sorvane
