// The bounds of every request the program makes to the service for itself: how much of an
// answer is read, how long a request may take in all, and how a stop ends one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sorvane {

// The longest answer read, by kind; a longer one is abandoned as too large.
inline constexpr std::size_t kPageLimit = std::size_t{16} << 20;        // ranking, topic pages
inline constexpr std::size_t kPassAnswerLimit = std::size_t{64} << 10;  // the visitor system
inline constexpr std::size_t kJsonLimit = std::size_t{4} << 20;         // the JSON ranking

// Every request ends after this long in all, however slowly its bytes come.
inline constexpr int kRequestDeadlineSeconds = 60;

// Asked while a request runs; true ends it within a second (停止, a newer press, the close).
// Empty: the request is never stopped.
using StopCheck = std::function<bool()>;

// Which press a request is made for: the broadcast turn of that press of the fetch button
// (its own pages and its broadcast's topic pages alike); 0 outside any press.
using PressId = std::uint64_t;

// What a request of the site's client is told of the press it serves: when to stop, and
// which press it is, so that what a press gave up on is not asked again in the same press.
struct RequestContext {
    StopCheck stopped;
    PressId press = 0;
};

}  // namespace sorvane
