/*
 * Percent-codes byte strings and converts texts between code pages through the codepage functions.
 * Decoding collects raw bytes first and converts them in one go at the end, since one UTF-8
 * character may span several escapes. The three conversions stop at the first zero byte or unit.
 */
#include "text/url_decode.h"

#include <algorithm>

#include "platform/codepage/codepage.h"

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
            // The bounds tests come before the indexing, so a text ending in "%4" gives lo = -1
            // and its "%" is copied as it stands.
            int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                if (hi != 0 || lo != 0) out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own increment passes the "%".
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
        // Unsigned, so that a byte such as 0xD6 shifts to index 13 and gives "%D6"; a negative
        // char would index before the table.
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
    return cp::convert(cp::kUtf8, cp::kGbk, text.substr(0, text.find('\0')));
}

ByteArray text_to_utf16(std::string_view text, unsigned code_page) {
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return ByteArray();
    std::u16string units = cp::to_utf16(code_page, text);
    if (units.empty()) return ByteArray();  // an unknown code page
    units.push_back(u'\0');
    return cp::utf16_to_bytes(units);
}

Text utf16_to_text(const ByteArray& bytes, unsigned code_page) {
    std::u16string units = cp::bytes_to_utf16(bytes);
    // Without a zero unit find gives npos, the largest value, so min keeps the full size.
    units.resize(std::min(units.find(u'\0'), units.size()));
    return cp::from_utf16(code_page, units);
}

}  // namespace sorvane
