// Diagnostics of the libraries below the user interface: one line per failure that no window
// shows, so that whoever helps a user finds it on standard error or in the journal.
//
// A line has a level, a category (one of the names below, so that the user interface can map
// each to a filter of its own) and a UTF-8 message. write() makes every message one line: a
// control character (line breaks included) becomes a space. Messages never carry a secret:
// no cookie value, no query part of a URL.
//
// Where lines go is one process-wide sink. Without one, warnings are written to standard error
// as "category: message" and info and debug lines are dropped, so that tools and tests are
// quiet when nothing fails. The program installs a sink that hands every line to the
// toolkit's logging; tests install one that captures. Everything here may be called from any
// thread; a sink is called on the thread that writes and must be safe for that.
#pragma once

#include <initializer_list>
#include <string_view>

namespace sorvane::platform::log {

enum class Level { debug, info, warning };

inline constexpr std::string_view kApp = "sorvane.app";
inline constexpr std::string_view kWeb = "sorvane.web";
inline constexpr std::string_view kHotSearch = "sorvane.hotsearch";
inline constexpr std::string_view kSpeech = "sorvane.speech";
inline constexpr std::string_view kAudio = "sorvane.audio";
// The late-bound object model and the objects on it, and the program's access to them.
inline constexpr std::string_view kAutomation = "sorvane.automation";

using Sink = void (*)(Level level, std::string_view category, std::string_view message);

// Installs `sink` (nullptr: the standard-error default) and returns the one it replaces, so
// that a test can put it back.
Sink set_sink(Sink sink);

// Never throws, so that a handler of a failure may write: a line that cannot be made or
// written for want of memory is dropped rather than thrown over the failure it reports. A
// sink throws nothing else.
void write(Level level, std::string_view category, std::string_view message) noexcept;

inline void warning(std::string_view category, std::string_view message) noexcept {
    write(Level::warning, category, message);
}
inline void info(std::string_view category, std::string_view message) noexcept {
    write(Level::info, category, message);
}
inline void debug(std::string_view category, std::string_view message) noexcept {
    write(Level::debug, category, message);
}

// A warning made of pieces joined here, with the promise of write.
void warning_joined(std::string_view category,
                    std::initializer_list<std::string_view> parts) noexcept;

}  // namespace sorvane::platform::log
