// The proxy list a session is opened with, and the proxy one request goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::http {

struct ProxyEntry {
    std::string scheme;  // lower case; empty: every scheme
    std::string host;
    std::uint16_t port = 80;

    bool operator==(const ProxyEntry&) const = default;
};

// Entries separated by ';' or white space, each [scheme=][http://]host[:port], the scheme
// and the "http://" compared ignoring case and the port 80 when none is named. nullopt for
// a list without any entry, a host a URL could not carry, a port that is not 1 to 65535,
// and a list holding CR, LF, NUL or an unpaired surrogate.
std::optional<std::vector<ProxyEntry>> parse_proxy_list(std::u16string_view proxies);

// The proxy a request goes through, as curl takes it ("http://host:port"): the first entry
// for its scheme, else the first entry for every scheme; "" for a direct connection.
std::string proxy_for(const std::vector<ProxyEntry>& proxies, bool secure);

}  // namespace sorvane::platform::http
