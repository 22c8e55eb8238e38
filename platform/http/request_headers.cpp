#include "platform/http/request_headers.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"

namespace sorvane::platform::http {
namespace {

using codepage::equal_ignoring_ascii_case;

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool names(const std::vector<HeaderLine>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(), [&](const HeaderLine& h) {
        return equal_ignoring_ascii_case(h.name, name);
    });
}

}  // namespace

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_token_char(static_cast<unsigned char>(c));
    });
}

std::optional<std::vector<HeaderLine>> parse_header_lines(std::u16string_view headers) {
    const auto bytes = codepage::from_utf16_exact(codepage::kGbk, headers);
    if (!bytes) return std::nullopt;
    std::vector<HeaderLine> lines;
    std::string_view text(*bytes);
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        if (line.empty()) continue;
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            return std::nullopt;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        if (!is_token(name)) return std::nullopt;
        lines.push_back(HeaderLine{std::string(name), std::string(line)});
    }
    return lines;
}

void add_header_lines(std::vector<HeaderLine>& lines, std::vector<HeaderLine> added, bool replace) {
    if (replace) {
        std::erase_if(lines, [&](const HeaderLine& old) { return names(added, old.name); });
    }
    for (HeaderLine& h : added) lines.push_back(std::move(h));
}

std::vector<std::string> wire_header_lines(const std::vector<HeaderLine>& lines) {
    std::vector<std::string> wire;
    wire.reserve(lines.size() + 4);
    for (const HeaderLine& h : lines) {
        std::string_view value = std::string_view(h.line).substr(h.name.size() + 1);
        if (value.find_first_not_of(" \t") == std::string_view::npos) {
            wire.push_back(h.name + ";");
        } else {
            wire.push_back(h.line);
        }
    }
    for (const char* name : {"Accept", "Expect", "Content-Type"}) {
        if (!names(lines, name)) wire.push_back(std::string(name) + ":");
    }
    if (!names(lines, "Connection")) wire.push_back("Connection: Keep-Alive");
    return wire;
}

}  // namespace sorvane::platform::http
