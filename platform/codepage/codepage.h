// Conversions between byte texts in a code page and UTF-16, with the contract of the two
// platform calls "multi-byte to wide char" and "wide char to multi-byte":
//
//  * Code pages: 936 (GBK; 0x80 is the euro sign), 65001 (UTF-8) and 0, the program's ANSI
//    code page, which is 936 whatever the locale says. Any other code page fails.
//  * input_length counts bytes (or units) of the input; -1 means "up to and including the
//    terminating zero", and the terminator is then converted too, so the count produced
//    includes it. A length of 0, below -1, or a null input fails.
//  * The result is the number of units (or bytes) produced, 0 on failure. With a null output
//    and an output capacity of 0 nothing is written and the count that would be produced is
//    returned (size query). An output that is too small fails and nothing is written: no call
//    ever reads before or past the input it was given, nor writes past output_capacity.
//  * Invalid input never fails a call; it is replaced:
//      - UTF-8: each maximal ill-formed subsequence (stray continuation bytes, truncated or
//        overlong sequences, encoded surrogates, values above U+10FFFF) becomes one U+FFFD.
//      - GBK: a byte that cannot start a character (0xFF), a lead byte (0x81..0xFE) without a
//        valid trail byte (0x40..0x7E, 0x80..0xFE) after it, and a well-formed pair that has
//        no character assigned all become one U+FFFD. In the first two cases only the one
//        byte is consumed, so the next byte (typically ASCII) is still decoded on its own.
//      - From UTF-16: a character the code page cannot represent, and an unpaired surrogate,
//        become the code page's default character: "?" for 936, the encoding of U+FFFD for
//        65001. There is no best-fit mapping to similar-looking characters.
//  * Flags: multi_byte_to_wide_char accepts 0 and kPrecomposed; wide_char_to_multi_byte
//    accepts 0 and kCompositeCheck. Both flags are accepted without changing the result
//    (combining marks are converted one by one). Any other flag bit fails the call.
//
// Everything here is a pure function of its arguments and safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::codepage {

inline constexpr unsigned kAnsiCodePage = 0;  // always 936 in this program
inline constexpr unsigned kGbk = 936;
inline constexpr unsigned kUtf8 = 65001;

inline constexpr unsigned kPrecomposed = 0x1;       // MB_PRECOMPOSED
inline constexpr unsigned kCompositeCheck = 0x200;  // WC_COMPOSITECHECK

inline constexpr int kUpToTerminator = -1;

int multi_byte_to_wide_char(unsigned code_page, unsigned flags, const char* input, int input_length,
                            char16_t* output, int output_capacity);

int wide_char_to_multi_byte(unsigned code_page, unsigned flags, const char16_t* input,
                            int input_length, char* output, int output_capacity);

// Whole-string forms with the same replacement rules: every byte (or unit) of the input is
// converted, zeros included, and nothing is added. An unknown code page gives the empty
// string.
std::u16string to_utf16(unsigned code_page, std::string_view bytes);
std::string from_utf16(unsigned code_page, std::u16string_view units);
// from_utf16 of the units in front of the first zero unit (all of them without one); the
// zero is found in the same pass over the units as the conversion's own count.
std::string from_utf16_up_to_zero(unsigned code_page, std::u16string_view units);

// from_utf16_up_to_zero(kGbk, to_utf16(kUtf8, bytes)) byte for byte, in one pass over the
// bytes: a page in UTF-8 read as the program's text without a UTF-16 copy of it.
std::string utf8_to_gbk_up_to_zero(std::string_view bytes);

// The bytes as they come back from UTF-16: from_utf16_up_to_zero(code_page,
// to_utf16(code_page, bytes)). For GBK text that holds no zero byte and only characters
// that map back to their own bytes, as page text does, that is the bytes themselves, found
// without converting.
std::string through_utf16(unsigned code_page, std::string_view bytes);

// from_utf16 for bytes that must say exactly what the units say (what goes on the wire):
// nullopt, instead of a default character, when a character has no form in the code page or
// a surrogate is unpaired, and for an unknown code page.
std::optional<std::string> from_utf16_exact(unsigned code_page, std::u16string_view units);

// The bytes of one code page as those of another, by way of UTF-16 with the same rules.
std::string convert(unsigned from_code_page, unsigned to_code_page, std::string_view bytes);
inline std::string gbk_to_utf8(std::string_view gbk) {
    return convert(kGbk, kUtf8, gbk);
}

// The byte form of UTF-16 that the HTTP service and the automation byte arrays carry: two
// bytes per unit, the low byte first, whatever the machine's own order.
std::vector<std::uint8_t> utf16_to_bytes(std::u16string_view units);
// The units of that byte form; an odd last byte is no unit and is ignored.
std::u16string bytes_to_utf16(std::span<const std::uint8_t> bytes);

// Decodes bytes of a character set that has no code page here, by its iconv name (such as
// "CP950" or "UTF-16BE"), to UTF-16: an invalid sequence becomes U+FFFD and decoding goes on
// at the next byte, an incomplete sequence at the end becomes one U+FFFD. nullopt when iconv
// does not know the set or fails otherwise.
std::optional<std::u16string> decode_with_iconv(const char* charset,
                                                std::span<const std::uint8_t> bytes);

constexpr bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr char32_t code_point_of_pair(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
}

// Appends one code point (at most U+10FFFF, no surrogate) in UTF-8.
inline void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace sorvane::platform::codepage
