// The request header lines the HTTP stand-in puts on the wire. A page fetch builds the
// caller's lines from its default header table (fetch_page in web/fetch_page.cpp: User-Agent,
// Accept, Accept-Encoding, Accept-Language, Content-Type for a POST, Cache-Control, Cookie);
// the stand-in sends exactly those lines, in their order, and adds only:
//
//  * Host, from the request's address, first (curl writes it);
//  * Content-Length, when a body is sent and always for a POST, "0" for an empty one (curl
//    writes it from the body the transfer is given);
//  * "Connection: Keep-Alive" at the end, unless a caller's line names Connection.
//
// curl's own Accept, Expect and Content-Type lines are suppressed unless a caller's line names
// them, so no "Expect: 100-continue" holds a body back and no form type is made up for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::http {

struct HeaderLine {
    std::string name;  // as written
    std::string line;  // "name: value" bytes
};

// True for a non-empty run of the characters an HTTP token allows (a verb, a header name).
bool is_token(std::string_view text);

// Header lines separated by CR LF (empty lines skipped), taken in the program's code page.
// nullopt when a character has no form in it, a line holds a bare CR, a bare LF or NUL, or
// a line is not "token: value" (a name of token characters before the first colon).
std::optional<std::vector<HeaderLine>> parse_header_lines(std::u16string_view headers);

// Adds lines to a request's. With `replace`, each added line first removes the request's
// lines of the same name (ignoring ASCII case); the added lines themselves are all kept.
void add_header_lines(std::vector<HeaderLine>& lines, std::vector<HeaderLine> added, bool replace);

// The lines as curl's header list takes them: the request's lines in order, a line with an
// empty value as "Name;" (curl reads "Name:" as "remove this header"), then "Accept:",
// "Expect:" and "Content-Type:" to remove curl's own lines of those names, and
// "Connection: Keep-Alive", each unless a request line names it.
std::vector<std::string> wire_header_lines(const std::vector<HeaderLine>& lines);

}  // namespace sorvane::platform::http
