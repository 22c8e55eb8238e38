// What the regular-expression object offers beside its automation members: a run over a
// text still in code page 936 (GBK), for the patterns whose matches over the text's bytes
// are exactly its matches over the text's UTF-16, and the matches of any run read as GBK
// text without an object or a string for each. A caller reaches these by casting the object
// it holds; an object that does not offer them (a test's stand-in) is driven through its
// members.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/com.h"

namespace sorvane::platform::regexp {

class CodePageMatching {
public:
    // True when the current pattern and options match over GBK bytes as over UTF-16: the
    // pattern is made of ASCII characters taken literally and of runs of any characters (a
    // dot with * or +, greedy or lazy); it starts with a character below 0x40, which no
    // GBK character holds as its second byte, and each run is followed by such a character
    // or ends a greedy pattern. A match then starts and ends at character boundaries, and
    // the characters it spans are the same either way. Letters compare as Execute compares
    // them: no GBK character is another case of an ASCII letter.
    virtual bool matches_alike_in_code_page() = 0;

    // Execute over `text`, a byte array value holding a text in code page 936: `result`
    // receives a collection that reads as Execute's over the text's UTF-16 would (indexes
    // and lengths in UTF-16 units) and that offers CodePageMatches. failed when the pattern
    // is not of that kind or the run fails, its limits included; the caller then runs
    // Execute over the text's UTF-16, whose outcome stands. A run over bytes takes at least
    // the steps of the run over UTF-16, so it never succeeds where that one would fail.
    virtual com::Status execute_in_code_page(const com::Value& text, com::Value& result) = 0;

protected:
    ~CodePageMatching() = default;
};

// Offered by the collections of Execute and of execute_in_code_page.
class CodePageMatches {
public:
    virtual std::size_t count() const = 0;
    // Match `match` (0-based, below count()) as its Value read back into code page 936
    // gives it, up to its first zero character: the text's own bytes unless they hold what
    // does not survive the way through UTF-16 (bytes that are no character, a zero).
    virtual std::string text(std::size_t match) const = 0;

protected:
    ~CodePageMatches() = default;
};

}  // namespace sorvane::platform::regexp
