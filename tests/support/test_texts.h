// Texts as tests write them (UTF-8 literals) in the forms the program uses: UTF-16 for what
// a voice is handed, GBK for the program's own texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace sorvane::testing {

inline std::u16string u16(std::string_view utf8) {
    return platform::codepage::to_utf16(platform::codepage::kUtf8, utf8);
}

inline std::string gbk(std::string_view utf8) {
    return platform::codepage::convert(platform::codepage::kUtf8, platform::codepage::kGbk, utf8);
}

}  // namespace sorvane::testing
