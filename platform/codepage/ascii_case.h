// Case folding of the ASCII letters only, the one the program uses wherever names (header
// fields, member names, class identifiers, character-set labels) and GBK texts are compared
// ignoring case. Every other byte or unit is left as it is: a GBK trail byte that happens to
// lie in A-Z is folded like any ASCII byte (the text primitives decide where characters
// begin), and no letter beyond ASCII is ever folded, whatever the locale.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace sorvane::platform::codepage {

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char16_t ascii_lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

inline std::u16string ascii_lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = ascii_lower(c);
    return out;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

constexpr bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace sorvane::platform::codepage
