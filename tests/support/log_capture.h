// Captures the diagnostics lines written through platform/log for the length of a scope, and
// puts the previous sink back afterwards. One capture at a time per process.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log/log.h"

namespace sorvane::testing {

struct LogLine {
    platform::log::Level level;
    std::string category;
    std::string message;
};

class LogCapture {
public:
    LogCapture() : previous_(platform::log::set_sink(&LogCapture::record)) { take(); }
    ~LogCapture() { platform::log::set_sink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written since the last call (or since the capture began), in order.
    std::vector<LogLine> take() {
        std::lock_guard lock(mutex());
        return std::exchange(lines(), {});
    }
    // Only the warnings, each as "category: message".
    std::vector<std::string> take_warnings() {
        std::vector<std::string> out;
        for (const LogLine& l : take())
            if (l.level == platform::log::Level::warning)
                out.push_back(l.category + ": " + l.message);
        return out;
    }

private:
    static void record(platform::log::Level level, std::string_view category,
                       std::string_view message) {
        std::lock_guard lock(mutex());
        lines().push_back({level, std::string(category), std::string(message)});
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<LogLine>& lines() {
        static std::vector<LogLine> l;
        return l;
    }

    platform::log::Sink previous_;
};

}  // namespace sorvane::testing
