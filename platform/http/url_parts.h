// The pieces of an address and of a request line, each checked on its own, so that what the
// service refuses can be told without a transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_service.h"

namespace sorvane::platform::http {

// True when the text holds CR, LF or NUL, which would end a line on the wire.
bool has_line_break_or_nul(std::u16string_view text);

// Splits an absolute http or https address (scheme compared ignoring case) into its parts:
// any user name and password in front of the host are dropped, an empty port is the
// scheme's default, and `extra` keeps the query and the fragment as they stand. nullopt for
// any other scheme, an empty host, a port that is not 1 to 65535, and an address holding CR,
// LF or NUL.
std::optional<UrlParts> crack_url(std::u16string_view url);

// 1 to 65535 in decimal digits, at most five of them; nullopt for anything else.
std::optional<std::uint16_t> parse_port(std::string_view digits);

// A host as a URL may carry it: a name or an IPv4 address (no white space, control
// character or URL delimiter), or an IPv6 address in brackets.
bool valid_host(std::string_view host);

// The target of the request line for a request's object name: the path and query in UTF-8
// with a "/" in front when it has none (the empty name is "/"), the fragment left with the
// client, and every byte that may not stand in a target as it is percent-encoded (controls,
// space, bytes above ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}'); a "%" already there
// stays, so an encoded name goes out as it is. nullopt for CR, LF, NUL or an unpaired
// surrogate.
std::optional<std::string> request_target(std::u16string_view object_name);

// The percent-encoding of request_target, over UTF-8 bytes.
std::string encode_request_target(std::string_view utf8);

}  // namespace sorvane::platform::http
