// The pieces of a response's header lines that the transfer looks at itself, each on its
// own so that what it accepts can be told without a transfer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane::platform::http {

// One header line as curl hands it over, without its LF and a CR before it.
std::string_view header_line_content(std::string_view raw);

// The status code of a status line ("HTTP/1.1 302 Found" gives 302): the three digits after
// the first space; 0 when there are no three digits there.
int status_code_of(std::string_view status_line);

// The value of a "Location:" line (name compared ignoring ASCII case), spaces and tabs
// around it removed; nullopt for any other line.
std::optional<std::string> location_value(std::string_view line);

// Whether a redirect from `current` (an absolute address) to `location` (as the Location
// line has it, resolved against `current`) may be followed: never from https to anything
// but https, a location that cannot be resolved included; from http anywhere curl goes.
bool redirect_allowed(const char* current, const std::string& location);

// The scheme of a redirect that is not followed, for the log: the location's scheme when it
// is neither http nor https, or when redirect_allowed refuses it ("?" when it cannot be
// resolved); empty when the redirect is followed.
std::string refused_redirect_scheme(const char* current, const std::string& location);

}  // namespace sorvane::platform::http
