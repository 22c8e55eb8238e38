#include "web/utf16.h"

#include <cstring>

#include "platform/codepage/codepage.h"

namespace sorvane {

namespace cp = platform::codepage;

ByteArray gbk_to_utf16(std::string_view text, bool strip_terminator) {
    if (text.empty()) return {};
    // The whole text and its terminating zero.
    const std::string terminated(text);
    const int length = static_cast<int>(terminated.size() + 1);
    const int units =
        cp::multi_byte_to_wide_char(cp::kGbk, 0, terminated.c_str(), length, nullptr, 0);
    if (units <= 0) return {};
    std::u16string wide(static_cast<size_t>(units), u'\0');
    if (cp::multi_byte_to_wide_char(cp::kGbk, 0, terminated.c_str(), length, wide.data(), units) !=
        units) {
        return {};
    }
    ByteArray bytes(wide.size() * 2);
    for (size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    if (strip_terminator) bytes.resize(bytes.size() - 2);
    return bytes;
}

Text utf16_to_gbk(const ByteArray& bytes) {
    const size_t count = bytes.size() / 2;
    if (count == 0) return {};
    std::u16string units(count, u'\0');
    for (size_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    const int n = static_cast<int>(count);
    const int size =
        cp::wide_char_to_multi_byte(cp::kGbk, cp::kCompositeCheck, units.data(), n, nullptr, 0);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    if (cp::wide_char_to_multi_byte(cp::kGbk, cp::kCompositeCheck, units.data(), n, text.data(),
                                    size) != size) {
        return {};
    }
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace sorvane
