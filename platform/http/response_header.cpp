#include "platform/http/response_header.h"

#include <curl/curl.h>

#include "platform/codepage/ascii_case.h"

namespace sorvane::platform::http {
namespace {

using codepage::ascii_lower;
using codepage::equal_ignoring_ascii_case;

bool scheme_of_url_is(const char* url, std::string_view scheme) {
    std::string_view u(url == nullptr ? "" : url);
    return u.size() > scheme.size() && u[scheme.size()] == ':' &&
           equal_ignoring_ascii_case(u.substr(0, scheme.size()), scheme);
}

// The scheme a Location value leads to, resolved against the current address; "" when it
// cannot be resolved.
std::string redirect_scheme(const char* current, const std::string& location) {
    std::string scheme;
    CURLU* u = curl_url();
    if (u == nullptr) return scheme;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = ascii_lower(part);
    }
    curl_free(part);
    curl_url_cleanup(u);
    return scheme;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string_view header_line_content(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

int status_code_of(std::string_view status_line) {
    const size_t space = status_line.find(' ');
    if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        const char c = status_line[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::optional<std::string> location_value(std::string_view line) {
    constexpr std::string_view kName = "location:";
    if (line.size() <= kName.size() ||
        !equal_ignoring_ascii_case(line.substr(0, kName.size()), kName))
        return std::nullopt;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    return std::string(value);
}

bool redirect_allowed(const char* current, const std::string& location) {
    return !scheme_of_url_is(current, "https") || redirect_scheme(current, location) == "https";
}

std::string refused_redirect_scheme(const char* current, const std::string& location) {
    const std::string scheme = redirect_scheme(current, location);
    const bool web = scheme == "http" || scheme == "https";
    if (web && redirect_allowed(current, location)) return {};
    // Never more than a scheme's worth of what the server wrote.
    return scheme.empty() ? std::string("?") : scheme.substr(0, 32);
}

}  // namespace sorvane::platform::http
