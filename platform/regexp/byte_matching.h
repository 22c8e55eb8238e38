// The runs over GBK bytes behind CodePageMatching, over PCRE2's 8-bit library.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/regexp/regexp.h"

namespace sorvane::platform::regexp::bytes {

// True when `pattern` is of the kind CodePageMatching::matches_alike_in_code_page describes.
bool matches_alike(std::u16string_view pattern);

// Runs a pattern of that kind over `text` as Execute runs it over UTF-16 (the same options
// and limits), appending the start and end byte of each match to `offsets`. False when the
// pattern is not of that kind or the run fails.
bool run(std::u16string_view pattern, bool ignore_case, bool multiline, bool global,
         const Limits& limits, std::string_view text, std::vector<std::size_t>& offsets);

}  // namespace sorvane::platform::regexp::bytes
