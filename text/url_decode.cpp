#include "text/url_decode.h"

#include "platform/codepage/codepage.h"

#include <algorithm>
#include <climits>

namespace sorvane {
namespace {

namespace cp = platform::codepage;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Text url_decode(std::string_view text, bool from_utf8) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                if (hi != 0 || lo != 0) out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return from_utf8 ? utf8_to_gbk(out) : out;
}

Text url_encode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

Text utf8_to_gbk(std::string_view text) {
    return utf16_to_text(text_to_utf16(text, cp::kUtf8), cp::kGbk);
}

ByteArray text_to_utf16(std::string_view text, unsigned code_page) {
    text = text.substr(0, text.find('\0'));
    if (text.empty() || text.size() >= INT_MAX) return ByteArray();
    // The text and its terminator, converted together as one zero-terminated string.
    const Text terminated(text);
    const int needed = cp::multi_byte_to_wide_char(code_page, 0, terminated.c_str(),
                                                   cp::kUpToTerminator, nullptr, 0);
    if (needed <= 0) return ByteArray();
    std::u16string units(static_cast<std::size_t>(needed), u'\0');
    const int produced = cp::multi_byte_to_wide_char(code_page, 0, terminated.c_str(),
                                                     cp::kUpToTerminator, units.data(), needed);
    if (produced != needed) return ByteArray();
    ByteArray bytes(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return bytes;
}

Text utf16_to_text(const ByteArray& bytes, unsigned code_page) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    if (units.empty() || units.size() >= INT_MAX) return Text();
    const int length = static_cast<int>(units.size());
    const int needed = cp::wide_char_to_multi_byte(code_page, 0, units.data(), length, nullptr, 0);
    if (needed <= 0) return Text();
    Text out(static_cast<std::size_t>(needed), '\0');
    const int produced =
        cp::wide_char_to_multi_byte(code_page, 0, units.data(), length, out.data(), needed);
    return produced == needed ? out : Text();
}

}  // namespace sorvane
