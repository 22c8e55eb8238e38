// What a page fetch does with a response once it has been read: the raw header text, the
// status text, the cookies the response sets, its redirect location, the merge of the
// caller's cookies with the new ones, and the body decoded into code page 936 text.
#pragma once

#include "text/text.h"

namespace sorvane {

class RegexObject;

// What ends each header line, of a request and of a response.
inline constexpr std::string_view kCrLf = "\r\n";

// Everything in front of the first `marker` found from `start` (below 1 means 1), counted
// from the beginning of the text whatever the start; the empty text when it is not found.
Text text_before(std::string_view text, std::string_view marker, int start = 1,
                 bool ignore_case = false);

// The part of a cookie item in front of its first "=" (all of it without one), without
// surrounding spaces.
Text cookie_name(std::string_view item);

// True when an item of the list has exactly that cookie name (case included).
bool has_cookie_named(const TextList& list, std::string_view name);

// 1-based position of the first element equal to `text` byte for byte, or -1.
int index_of_text(const TextList& list, std::string_view text);

// The parts of the text between separators, each exact text once, in order of first
// appearance, joined by the separator. Parts differing only by a leading space differ.
Text unique_items(std::string_view text, std::string_view separator);

// Merges by cookie name: the new cookies first, then the caller's cookies the response did
// not set, dropping every item that ends in "=deleted", joined by ";" and without repeats.
// Trims both arguments in place first; `cookies` receives the result, which is returned.
Text merge_cookie_text(Text& cookies, Text& new_cookies);

// The caller's variables a response writes. All must be given except the two marked.
struct ResponseTargets {
    Text* returned_headers;
    Text* status_text;
    Text* returned_cookies;
    Text* redirect_location;
    Text* cookies;              // nullptr when the caller did not supply cookies
    ByteArray* returned_bytes;  // nullptr when the caller does not want the body's bytes
    bool merge_cookies;
};

// Processes a response: `header_bytes` is the service's raw header text in UTF-16LE,
// `body` the body as read. Writes the targets and returns the page text: the body up to its
// first zero byte, or the whole body converted from the character set a meta tag in its first
// 1024 bytes names (searched with `regex`) unless that is "gbk" or "gb2312", up to the first
// zero character of the conversion. Pending window messages are let through once per header
// line.
Text process_response(const ByteArray& header_bytes, ByteArray body, const ResponseTargets& targets,
                      RegexObject& regex);

}  // namespace sorvane
