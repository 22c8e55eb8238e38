#include "platform/log/log.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

namespace sorvane::platform::log {

namespace {

std::atomic<Sink> g_sink{nullptr};

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void write_to_stderr(Level level, std::string_view category, std::string_view message) {
    if (level != Level::warning) return;
    std::string line;
    line.reserve(category.size() + message.size() + 3);
    line.append(category).append(": ").append(message).push_back('\n');
    // One call, so that lines of several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Sink set_sink(Sink sink) {
    return g_sink.exchange(sink);
}

void write(Level level, std::string_view category, std::string_view message) noexcept {
    try {
        std::string one_line;
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (!is_control(message[i])) continue;
            if (one_line.empty()) one_line.assign(message);
            one_line[i] = ' ';
        }
        const std::string_view text = one_line.empty() ? message : std::string_view(one_line);
        const Sink sink = g_sink.load();
        if (sink != nullptr) {
            sink(level, category, text);
        } else {
            write_to_stderr(level, category, text);
        }
    } catch (const std::bad_alloc&) {
        // Nothing is left to report it with.
    }
}

void warning_joined(std::string_view category,
                    std::initializer_list<std::string_view> parts) noexcept {
    try {
        std::string line;
        for (std::string_view part : parts) line.append(part);
        write(Level::warning, category, line);
    } catch (const std::bad_alloc&) {
        // Nothing is left to report it with.
    }
}

}  // namespace sorvane::platform::log
