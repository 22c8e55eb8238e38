// Texts as tests write them (UTF-8 literals) in the forms the program uses: UTF-16 for what
// a voice is handed, GBK for the program's own texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace sorvane::testing {

// The sentence every broadcast begins with, as a listener hears it.
inline const std::string kWelcome = "欢迎来到大数据世界，为您播报微博最新热搜，，";

inline std::u16string u16(std::string_view utf8) {
    return platform::codepage::to_utf16(platform::codepage::kUtf8, utf8);
}

inline std::string gbk(std::string_view utf8) {
    return platform::codepage::convert(platform::codepage::kUtf8, platform::codepage::kGbk, utf8);
}

inline std::string gbk(std::u16string_view units) {
    return platform::codepage::from_utf16(platform::codepage::kGbk, units);
}

}  // namespace sorvane::testing
