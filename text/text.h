// The program's text, byte-array and number primitives.
//
// A Text holds bytes in code page 936 (GBK). A byte of 0x80 or above and the byte after it
// form one double-byte character; such a byte as the last byte of a text is an incomplete
// character. Positions and lengths count bytes, positions are 1-based, and a search that
// finds nothing gives -1. An absent text is the empty text. Every function is pure: inputs
// are never changed, results are new values, and out-of-range positions or counts give the
// empty text, the empty byte array or -1 instead of failing.
//
// The searching functions (text_find, text_replace, text_split, text_between) scan by
// characters: the scan begins exactly at the requested byte, even when that is the second
// byte of a double-byte character, and from there steps one character at a time. A match is
// therefore only ever found where a character begins as seen from the start position, never
// across the boundary of two double-byte characters. Ignoring case folds the ASCII letters
// A-Z and a-z only, byte by byte; every other byte must be equal.
//
// Texts are assumed shorter than 2 GiB; text_length reports at most INT_MAX.
//
// Which strings hold which code page: a Text, and every std::string or std::string_view that
// a Text is made from or compared with, holds GBK. The source files are UTF-8, and so is every
// Chinese literal in them, named with a Utf8 suffix where it is kept as a constant: a literal
// becomes GBK once, where it is used, through utf8_to_gbk (url_decode.h), or testing::gbk in
// tests. A body from the service is read in its own charset and becomes GBK where it is read;
// QString and std::u16string hold UTF-16. Escaped bytes stand in a literal only where the
// bytes themselves are the point: invalid or incomplete characters, a code page's own tests.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

using Text = std::string;
using ByteArray = std::vector<std::uint8_t>;
using TextList = std::vector<Text>;

// Plain byte slicing; these may cut a double-byte character in half.
int text_length(std::string_view text);
// n <= 0 gives the empty text, n beyond the length the whole text.
Text text_left(std::string_view text, int n);
Text text_right(std::string_view text, int n);
// Empty when start < 1, start beyond the end or n <= 0; otherwise at most up to the end.
Text text_mid(std::string_view text, int start, int n);

// Position of the first match at or after `start` (below 1 means the first byte), or -1,
// also when start lies beyond the last byte. An empty `sought` gives 1 when at least one
// byte remains from the start position, else -1.
int text_find(std::string_view text, std::string_view sought, int start = 1,
              bool ignore_case = false);

// Copies the bytes before `start` unchanged, then replaces matches found by the character
// scan; the scan resumes right after each match, so a replacement is never searched again.
// An absent count replaces every match (as does a negative one); count 0, an empty text, an
// empty `sought` or a start beyond the end give the text unchanged.
Text text_replace(std::string_view text, std::string_view sought, std::string_view replacement = {},
                  int start = 1, std::optional<int> count = std::nullopt,
                  bool case_sensitive = true);

// Splits at exact matches of `delimiter`. Elements between two delimiters may be empty, but
// what follows the last delimiter becomes an element only when it is not empty: "a;b;"
// gives "a" and "b". Once max_count elements exist the rest is dropped. An empty text or a
// max_count <= 0 gives no elements; an empty delimiter gives the whole text as one element.
TextList text_split(std::string_view text, std::string_view delimiter,
                    std::optional<int> max_count = std::nullopt);

// Removes leading and trailing ASCII spaces and full-width spaces (A1 A1). Tabs and line
// breaks are not spaces. An incomplete character at the very end is dropped as well.
Text text_trim(std::string_view text);

// Upper-cases a-z; double-byte characters (both bytes) are copied unchanged.
Text text_upper(std::string_view text);

// n ASCII spaces; n <= 0 gives the empty text.
Text text_spaces(int n);

// The one byte given by the low eight bits of `code`; the empty text when they are 0.
Text text_from_code(int code);

// Compares by characters: negative, 0 or positive. Without case sensitivity ASCII letters
// compare equal regardless of case; the bytes of double-byte characters always compare
// exactly.
int text_compare(std::string_view a, std::string_view b, bool case_sensitive);

// -1, 0 or 1 by unsigned byte order; a text sorts before every longer text it starts.
int text_order(std::string_view a, std::string_view b);

Text text_concat(std::initializer_list<std::string_view> parts);

// "#引号": stands for one double quote in the markers of text_between and in the patterns of
// RegexObject (when asked), so callers can write a quote without escaping it.
inline constexpr const char* kQuoteMarkerUtf8 = "#引号";
// kQuoteMarkerUtf8 in GBK, converted on first use.
const Text& quote_marker();

// The text between the first `left` at or after `start` and the first `right` after it, or
// the empty text when either is missing. In both markers each "#引号" stands for one double
// quote, so callers can write a quote inside a marker.
Text text_between(std::string_view text, std::string_view left, std::string_view right,
                  int start = 1, bool ignore_case = false);

// Decimal form, "-" for negative values, no padding.
Text to_text(int value);
// The bytes up to the first zero byte, or all of them.
Text to_text(const ByteArray& bytes);

int bytes_length(const ByteArray& bytes);
// max(0, min(n, length)) bytes.
ByteArray bytes_left(const ByteArray& bytes, int n);
// n zero bytes; n <= 0 gives the empty array.
ByteArray bytes_zeroed(int n);
ByteArray bytes_from_text(std::string_view text);
// A copy of n bytes at `address`; n <= 0 or a null address gives the empty array.
ByteArray bytes_from_memory(const void* address, int n);
ByteArray bytes_concat(std::initializer_list<std::span<const std::uint8_t>> parts);
// The text stored at the start of the array: up to the first zero byte, or all bytes.
Text bytes_read_text(const ByteArray& bytes);

template <std::ranges::sized_range Array>
int element_count(const Array& array) {
    return static_cast<int>(std::ranges::size(array));
}

// Cuts the fraction toward zero (2.9 gives 2, -2.9 gives -2). Values beyond the int range
// give INT_MIN or INT_MAX and NaN gives 0, where a plain conversion would be undefined.
int truncate_to_int(double value);

template <std::integral... Rest>
constexpr int bits_or(int a, int b, Rest... rest) {
    return (a | b) | (0 | ... | static_cast<int>(rest));
}

}  // namespace sorvane
