// The one way a fuzz target reports a broken invariant: it names the check's line and aborts,
// which libFuzzer records as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace sorvane::fuzz {

// The defaults are the caller's file and line (std::source_location needs a newer clang).
inline void check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", file, line);
    std::abort();
}

}  // namespace sorvane::fuzz
