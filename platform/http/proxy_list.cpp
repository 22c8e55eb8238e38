#include "platform/http/proxy_list.h"

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"
#include "platform/http/url_parts.h"

namespace sorvane::platform::http {

using codepage::ascii_lower;
using codepage::equal_ignoring_ascii_case;

std::optional<std::vector<ProxyEntry>> parse_proxy_list(std::u16string_view proxies) {
    if (has_line_break_or_nul(proxies)) return std::nullopt;
    const auto utf8 = codepage::from_utf16_exact(codepage::kUtf8, proxies);
    if (!utf8) return std::nullopt;
    const std::string_view list = *utf8;
    std::vector<ProxyEntry> entries;
    size_t i = 0;
    while (i < list.size()) {
        const size_t end = list.find_first_of("; \t", i);
        std::string_view item = list.substr(i, end == std::string_view::npos ? end : end - i);
        i = end == std::string_view::npos ? list.size() : end + 1;
        if (item.empty()) continue;
        ProxyEntry entry;
        if (const size_t eq = item.find('='); eq != std::string_view::npos) {
            entry.scheme = ascii_lower(item.substr(0, eq));
            item.remove_prefix(eq + 1);
        }
        if (item.size() >= 7 && equal_ignoring_ascii_case(item.substr(0, 7), "http://"))
            item.remove_prefix(7);
        std::string_view host = item;
        if (const size_t colon = item.rfind(':');
            colon != std::string_view::npos && item.find(']', colon) == std::string_view::npos) {
            const auto port = parse_port(item.substr(colon + 1));
            if (!port) return std::nullopt;
            entry.port = *port;
            host = item.substr(0, colon);
        }
        if (!valid_host(host)) return std::nullopt;
        entry.host = std::string(host);
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return std::nullopt;
    return entries;
}

std::string proxy_for(const std::vector<ProxyEntry>& proxies, bool secure) {
    const std::string_view scheme = secure ? "https" : "http";
    const ProxyEntry* chosen = nullptr;
    for (const ProxyEntry& p : proxies) {
        if (p.scheme == scheme) {
            chosen = &p;
            break;
        }
    }
    if (chosen == nullptr) {
        for (const ProxyEntry& p : proxies) {
            if (p.scheme.empty()) {
                chosen = &p;
                break;
            }
        }
    }
    if (chosen == nullptr) return {};
    return "http://" + chosen->host + ":" + std::to_string(chosen->port);
}

}  // namespace sorvane::platform::http
