/*
 * Keeps the number of the latest turn and a counted wake-up signal. Starting or stopping changes
 * the atomics first and then wakes the waiters, so a woken broadcast that calls
 * broadcast_may_go_on sees the change.
 */
#include "hotsearch/broadcast_turn.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "hotsearch/globals.h"

namespace sorvane {
namespace {

std::atomic<BroadcastTurn> turn{0};
std::atomic<std::int64_t> safety_interval_ms{20};

struct Wakeups {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
};

// Never destroyed: broadcast threads may still wait while the process exits.
Wakeups& wakeups() {
    static Wakeups* w = new Wakeups();
    return *w;
}

}  // namespace

BroadcastTurn begin_broadcast_turn() {
    // The turn moves on before the flag is set. In the other order, a stopped broadcast could
    // briefly find the flag at 1 with its own turn still current, and go on.
    const BroadcastTurn begun = turn.fetch_add(1) + 1;
    broadcast_active.store(1);
    wake_broadcasts();
    return begun;
}

void stop_broadcasts() {
    broadcast_active.store(0);
    wake_broadcasts();
}

BroadcastTurn current_broadcast_turn() {
    return turn.load();
}

bool broadcast_may_go_on(BroadcastTurn of) {
    return broadcast_active.load() != 0 && turn.load() == of;
}

std::uint64_t broadcast_wakeups() {
    Wakeups& w = wakeups();
    std::lock_guard lock(w.mutex);
    return w.count;
}

void wake_broadcasts() {
    Wakeups& w = wakeups();
    {
        std::lock_guard lock(w.mutex);
        ++w.count;
    }
    w.changed.notify_all();
}

void wait_for_wakeup(std::uint64_t seen, std::chrono::milliseconds limit) {
    Wakeups& w = wakeups();
    std::unique_lock lock(w.mutex);
    // If the caller read 7 and a wake-up has since made the count 8, this returns without
    // sleeping.
    w.changed.wait_for(lock, limit, [&] { return w.count != seen; });
}

std::chrono::milliseconds broadcast_safety_interval() {
    return std::chrono::milliseconds(safety_interval_ms.load());
}

std::chrono::milliseconds set_broadcast_safety_interval(std::chrono::milliseconds interval) {
    return std::chrono::milliseconds(safety_interval_ms.exchange(interval.count()));
}

}  // namespace sorvane
