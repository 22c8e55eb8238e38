#include "platform/http/url_parts.h"

#include <cctype>
#include <cstring>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"

namespace sorvane::platform::http {

using codepage::equal_ignoring_ascii_case;

bool has_line_break_or_nul(std::u16string_view s) {
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

std::optional<UrlParts> crack_url(std::u16string_view url) {
    if (has_line_break_or_nul(url)) return std::nullopt;
    const size_t separator = url.find(u"://");
    if (separator == std::u16string_view::npos) return std::nullopt;
    UrlParts parts;
    const std::u16string_view scheme = url.substr(0, separator);
    if (equal_ignoring_ascii_case(scheme, u"http")) {
        parts.scheme = kSchemeHttp;
        parts.port = 80;
    } else if (equal_ignoring_ascii_case(scheme, u"https")) {
        parts.scheme = kSchemeHttps;
        parts.port = 443;
    } else {
        return std::nullopt;
    }
    std::u16string_view rest = url.substr(separator + 3);
    const size_t authority_end = rest.find_first_of(u"/?#");
    std::u16string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::u16string_view::npos ? std::u16string_view()
                                                      : rest.substr(authority_end);
    if (const size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::u16string_view host = authority;
    const size_t colon = authority.rfind(u':');
    if (colon != std::u16string_view::npos &&
        authority.find(u']', colon) == std::u16string_view::npos) {
        host = authority.substr(0, colon);
        const std::u16string_view digits = authority.substr(colon + 1);
        if (!digits.empty()) {
            std::string narrow;
            for (char16_t c : digits) narrow += c < 0x80 ? static_cast<char>(c) : '?';
            const auto port = parse_port(narrow);
            if (!port) return std::nullopt;
            parts.port = *port;
        }
    }
    if (host.empty()) return std::nullopt;
    parts.host = std::u16string(host);
    const size_t path_end = rest.find_first_of(u"?#");
    parts.path = std::u16string(rest.substr(0, path_end));
    if (path_end != std::u16string_view::npos) parts.extra = std::u16string(rest.substr(path_end));
    return parts;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F || std::strchr("/?#@[]\\:%\"<>^`{|}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

std::string encode_request_target(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> request_target(std::u16string_view object_name) {
    if (has_line_break_or_nul(object_name)) return std::nullopt;
    auto target =
        codepage::from_utf16_exact(codepage::kUtf8, object_name.empty() ? u"/" : object_name);
    if (!target) return std::nullopt;
    // The fragment stays with the client.
    if (const size_t hash = target->find('#'); hash != std::string::npos) target->resize(hash);
    if (target->empty() || target->front() != '/') target->insert(0, "/");
    return encode_request_target(*target);
}

}  // namespace sorvane::platform::http
