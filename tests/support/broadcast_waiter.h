// Counts the broadcasts a test starts and waits until all of them have ended, so that the
// controls and the engine they use can go away safely.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace sorvane::testing {

class BroadcastWaiter {
public:
    // A callback for one broadcast's end; pass it to fetch_hot_search_list or
    // start_broadcast_thread.
    std::function<void()> ended() {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        return [state = state_] {
            std::lock_guard lock(state->mutex);
            --state->running;
            state->changed.notify_all();
        };
    }

    // True when every broadcast ended within `timeout`.
    bool wait_all(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [this] { return state_->running == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace sorvane::testing
