// A bound on a step that must end, such as a retrieval against a server that never answers:
// when the step has not ended within its limit, the test program says which step hung and
// ends at once, instead of a check after the step that could only run once it had ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace sorvane::testing {

// Watches from construction to destruction (the end of the step).
class Watchdog {
public:
    Watchdog(std::string step, std::chrono::seconds limit)
        : step_(std::move(step)), watcher_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return ended_; })) return;
        std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", step_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(nullptr);
        std::abort();
    }

    std::string step_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread watcher_;  // last: starts once the rest is in place
};

}  // namespace sorvane::testing
