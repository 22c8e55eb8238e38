// The scripting regular-expression object "VBScript.RegExp" over PCRE2 (16-bit, JIT).
//
// Members: properties Pattern, IgnoreCase, Global, Multiline (all false or empty at first);
// methods Execute(text) -> match collection, Test(text) -> boolean, Replace(text,
// replacement) -> text. A collection has Count and Item(index); a match has Value,
// FirstIndex, Length and SubMatches (Count, Item). Indexes are 0-based and count UTF-16
// units, as do FirstIndex and Length.
//
// The pattern language is ECMAScript-like: the dot matches any character but a line feed,
// \w \d \s and \b are ASCII only, \uhhhh and \xhh name characters, ^ and $ match at line feeds
// only with Multiline, a back reference to a group that took no part matches the empty text,
// and a group that took no part reads as the empty text. A surrogate pair is one character.
// With Global every match is collected (an empty match moves the search on by one
// character), otherwise only the first; Replace then replaces every match or only the first,
// expanding $1..$99, $&, $`, $' and $$.
//
// A pattern that does not compile makes Execute, Test and Replace fail. Matching is bounded:
// a pattern that would backtrack without end fails once it reaches the limits below instead
// of hanging its caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/com.h"

namespace sorvane::platform::regexp {

inline constexpr std::string_view kProgId = "VBScript.RegExp";
inline constexpr std::string_view kClassId = "{3F4DACA4-160D-11D2-A8E9-00104B365C9F}";

struct Limits {
    std::uint32_t match_limit = 10'000'000;  // backtracking steps per match attempt
    std::uint32_t depth_limit = 200'000;     // nested backtracking points (interpreter)
    std::uint32_t heap_limit_kib = 64 * 1024;
    std::size_t jit_stack_bytes = 4 * 1024 * 1024;

    bool operator==(const Limits&) const = default;
};

// A new regular-expression object with the given limits.
com::ObjectRef make_regexp(const Limits& limits = {});

// Registers "VBScript.RegExp" (and its class id) in the object model. The program calls this
// once at start-up, before any object is created; calling it again re-registers the default
// class (undoing a test's override). Returns the factory registered before.
com::Factory register_classes();

}  // namespace sorvane::platform::regexp
