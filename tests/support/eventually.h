// Waiting in tests for something another thread does: a condition checked every few
// milliseconds until it holds or the limit passes. The limit only bounds a failing test; a
// passing one goes on as soon as the condition holds.
#pragma once

#include <chrono>
#include <thread>

namespace sorvane::testing {

// True when `done()` held within `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace sorvane::testing
