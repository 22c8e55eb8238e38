// The HTTP stand-in's own parsing on arbitrary input: addresses, request targets, header
// lines and what goes on the wire of them, proxy lists, hosts, and the header lines the
// transfer reads itself (status code, Location, the https-only redirect rule). Each result
// that is accepted must hold what the transfer relies on: nothing that ends a line, and
// nothing that moves a host, target or header apart.
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"
#include "platform/http/proxy_list.h"
#include "platform/http/request_headers.h"
#include "platform/http/response_header.h"
#include "platform/http/url_parts.h"

using namespace sorvane;
using namespace sorvane::platform::http;

namespace {

using fuzz::check;

// The bytes as UTF-16LE units (a last odd byte dropped), unpaired surrogates and all.
std::u16string units_of(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return units;
}

bool ends_no_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::codepage::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

void check_address(std::u16string_view url) {
    const auto parts = crack_url(url);
    if (!parts) return;
    check(parts->scheme == kSchemeHttp || parts->scheme == kSchemeHttps);
    check(parts->port != 0);
    check(!parts->host.empty() && !has_line_break_or_nul(parts->host));
    check(parts->host.find_first_of(u"/?#@") == std::u16string::npos);
    check(parts->path.empty() || parts->path.front() == u'/');
    check(parts->path.find_first_of(u"?#") == std::u16string::npos);
    check(parts->extra.empty() || parts->extra.front() == u'?' || parts->extra.front() == u'#');
    // The object name as fetch_page forms it goes out as a target of visible ASCII only.
    const std::u16string object = parts->path.empty() ? u"/" : parts->path + parts->extra;
    if (const auto target = request_target(object)) {
        check(target->front() == '/');
        for (const unsigned char c : *target) check(c > 0x20 && c < 0x7f && c != '#');
        check(encode_request_target(*target) == *target);
    }
}

void check_target(std::u16string_view object_name) {
    const auto target = request_target(object_name);
    if (!target) {
        check(has_line_break_or_nul(object_name) ||
              !platform::codepage::from_utf16_exact(platform::codepage::kUtf8, object_name));
        return;
    }
    check(!target->empty() && target->front() == '/');
    for (const unsigned char c : *target) check(c > 0x20 && c < 0x7f && c != '#');
    check(encode_request_target(*target) == *target);
}

void check_headers(std::u16string_view headers, std::u16string_view more) {
    auto lines = parse_header_lines(headers);
    if (!lines) return;
    for (const HeaderLine& line : *lines) {
        check(is_token(line.name));
        check(line.line.starts_with(line.name + ":"));
        check(ends_no_line(line.line));
    }
    auto added = parse_header_lines(more);
    if (added) {
        const std::vector<HeaderLine> kept = *added;
        add_header_lines(*lines, std::move(*added), true);
        // Replacing: a name the added lines carry is left with exactly those lines.
        for (const HeaderLine& a : kept) {
            std::vector<std::string> of_name, expected;
            for (const HeaderLine& l : *lines)
                if (platform::codepage::equal_ignoring_ascii_case(l.name, a.name))
                    of_name.push_back(l.line);
            for (const HeaderLine& k : kept)
                if (platform::codepage::equal_ignoring_ascii_case(k.name, a.name))
                    expected.push_back(k.line);
            check(of_name == expected);
        }
    }
    for (const std::string& wire : wire_header_lines(*lines)) check(ends_no_line(wire));
}

void check_proxies(std::u16string_view list) {
    const auto entries = parse_proxy_list(list);
    if (!entries) return;
    check(!entries->empty());
    for (const ProxyEntry& entry : *entries) {
        check(valid_host(entry.host));
        check(entry.port != 0);
        check(platform::codepage::ascii_lower(entry.scheme) == entry.scheme);
    }
    for (const bool secure : {false, true}) {
        const std::string proxy = proxy_for(*entries, secure);
        check(proxy.empty() || (proxy.starts_with("http://") && ends_no_line(proxy)));
    }
}

void check_host(std::string_view host) {
    if (!valid_host(host)) return;
    check(!host.empty());
    for (const unsigned char c : host) check(c > 0x20 && c != 0x7f && c != '/' && c != '@');
    if (host.front() != '[') check(host.find_first_of("?#:\\") == std::string_view::npos);
}

void check_response_line(std::string_view raw) {
    const std::string_view line = header_line_content(raw);
    check(line.size() + 2 >= raw.size());
    const int code = status_code_of(line);
    check(code >= 0 && code <= 999);
    const auto location = location_value(line);
    if (!location) return;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    check(location->empty() || (!blank(location->front()) && !blank(location->back())));
    // From https, a location that names plain http is never followed; from http, nothing
    // is refused here.
    if (starts_ignoring_case(*location, "http:"))
        check(!redirect_allowed("https://s.example/top/summary", *location));
    check(redirect_allowed("http://s.example/top/summary", *location));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three texts separated by NUL, taken in GBK as fetch_page converts a caller's text (an
    // address, proxy list or header text; more header lines; a response header line), then
    // the rest as raw UTF-16LE units, unpaired surrogates and NULs included.
    fuzz::FuzzInput input(data, size);
    const std::string_view first = input.text();
    const std::string_view second = input.text();
    const std::string_view line = input.text();
    const std::u16string wide = units_of(input.rest());
    const std::u16string from_gbk = platform::codepage::to_utf16(platform::codepage::kGbk, first);
    for (const std::u16string& text : {from_gbk, wide}) {
        check_address(text);
        check_target(text);
        check_proxies(text);
    }
    check_headers(from_gbk, platform::codepage::to_utf16(platform::codepage::kGbk, second));
    check_headers(wide, from_gbk);
    check_host(first);
    check_response_line(line);
    return 0;
}
