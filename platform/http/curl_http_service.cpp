#include "platform/http/curl_http_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/http/proxy_list.h"
#include "platform/http/request_headers.h"
#include "platform/http/transfer.h"
#include "platform/http/url_parts.h"

namespace sorvane::platform::http {
namespace {

// UTF-16 to UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> to_utf8(std::u16string_view s) {
    return codepage::from_utf16_exact(codepage::kUtf8, s);
}

struct Session {
    int access_type = 0;
    std::vector<ProxyEntry> proxies;
};

struct Connection {
    Session session;  // a copy, so closing the session first does no harm
    std::string host;
    std::uint16_t port = 0;
};

// A phase limit under a cap; 0, no limit, becomes the cap.
int capped(int ms, int cap) {
    return ms == 0 || ms > cap ? cap : ms;
}

}  // namespace

struct CurlHttpService::State {
    std::mutex mutex;
    Handle next = 1;
    std::unordered_map<Handle, Session> sessions;
    std::unordered_map<Handle, Connection> connections;
    std::unordered_map<Handle, std::unique_ptr<Request>> requests;
    std::string extra_cas;  // PEM text
    int timeout_cap_ms = 0;

    Request* request(Handle h) {
        std::lock_guard lock(mutex);
        const auto it = requests.find(h);
        return it == requests.end() ? nullptr : it->second.get();
    }
};

CurlHttpService::CurlHttpService() : state_(std::make_unique<State>()) {}
CurlHttpService::~CurlHttpService() = default;

bool CurlHttpService::add_trusted_ca_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) return false;
    std::lock_guard lock(state_->mutex);
    state_->extra_cas += "\n" + text.str() + "\n";
    return true;
}

void CurlHttpService::cap_timeouts(int ms) {
    std::lock_guard lock(state_->mutex);
    state_->timeout_cap_ms = std::max(ms, 0);
}

bool CurlHttpService::check_platform() {
    return curl_ready();
}

std::optional<UrlParts> CurlHttpService::crack_url(std::u16string_view url) {
    return http::crack_url(url);
}

Handle CurlHttpService::open_session(int access_type, std::u16string_view proxy) {
    Session session;
    session.access_type = access_type;
    if (access_type == kAccessNamedProxy) {
        auto entries = parse_proxy_list(proxy);
        if (!entries) return 0;
        session.proxies = std::move(*entries);
    } else if (access_type != kAccessNoProxy) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    const Handle h = state_->next++;
    state_->sessions.emplace(h, std::move(session));
    return h;
}

Handle CurlHttpService::connect(Handle session, std::u16string_view host, std::uint16_t port) {
    if (port == 0) return 0;
    const auto narrow = to_utf8(host);
    if (!narrow || !valid_host(*narrow)) return 0;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->sessions.find(session);
    if (it == state_->sessions.end()) return 0;
    const Handle h = state_->next++;
    state_->connections.emplace(h, Connection{it->second, *narrow, port});
    return h;
}

Handle CurlHttpService::open_request(Handle connection, std::u16string_view verb,
                                     std::u16string_view object_name, std::uint32_t flags) {
    if (has_line_break_or_nul(verb)) return 0;
    const auto verb8 = to_utf8(verb.empty() ? u"GET" : verb);
    const auto target = request_target(object_name);
    if (!verb8 || !target || !is_token(*verb8)) return 0;

    auto r = std::make_unique<Request>();
    r->verb = *verb8;
    r->secure = (flags & kFlagSecure) != 0;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->connections.find(connection);
    if (it == state_->connections.end()) return 0;
    const Connection& c = it->second;
    r->url = std::string(r->secure ? "https://" : "http://") + c.host + ":" +
             std::to_string(c.port) + *target;
    r->proxy_url = proxy_for(c.session.proxies, r->secure);
    if (!state_->extra_cas.empty()) {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        std::string bundle;
        if (info != nullptr && info->cainfo != nullptr) {
            std::ifstream file(info->cainfo, std::ios::binary);
            std::ostringstream text;
            if (file) text << file.rdbuf();
            bundle = text.str();
        }
        r->ca_blob = bundle + state_->extra_cas;
    }
    if (state_->timeout_cap_ms > 0) {
        r->timeout_cap_ms = state_->timeout_cap_ms;
        r->connect_ms = capped(r->connect_ms, r->timeout_cap_ms);
        r->send_ms = capped(r->send_ms, r->timeout_cap_ms);
        r->receive_ms = capped(r->receive_ms, r->timeout_cap_ms);
    }
    const Handle h = state_->next++;
    state_->requests.emplace(h, std::move(r));
    return h;
}

bool CurlHttpService::set_timeouts(Handle request, int resolve_ms, int connect_ms, int send_ms,
                                   int receive_ms) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent) return false;
    if (resolve_ms < 0 || connect_ms < 0 || send_ms < 0 || receive_ms < 0) return false;
    // Resolving and connecting share one limit; 0 means no limit.
    const long long connect_total = static_cast<long long>(resolve_ms) + connect_ms;
    r->connect_ms =
        connect_ms == 0
            ? 0
            : static_cast<int>(std::min<long long>(connect_total, std::numeric_limits<int>::max()));
    r->send_ms = send_ms;
    r->receive_ms = receive_ms;
    if (r->timeout_cap_ms > 0) {
        r->connect_ms = capped(r->connect_ms, r->timeout_cap_ms);
        r->send_ms = capped(r->send_ms, r->timeout_cap_ms);
        r->receive_ms = capped(r->receive_ms, r->timeout_cap_ms);
    }
    return true;
}

bool CurlHttpService::set_credentials(Handle request, int target, int scheme,
                                      std::u16string_view user, std::u16string_view password) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent || scheme != kAuthSchemeBasic) return false;
    if (has_line_break_or_nul(user) || has_line_break_or_nul(password)) return false;
    const auto u = to_utf8(user);
    const auto p = to_utf8(password);
    if (!u || !p) return false;
    if (target == kAuthTargetServer) {
        r->server_credentials.emplace(*u, *p);
    } else if (target == kAuthTargetProxy) {
        r->proxy_credentials.emplace(*u, *p);
    } else {
        return false;
    }
    return true;
}

bool CurlHttpService::set_option(Handle request, std::uint32_t option, std::uint32_t value) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent) return false;
    if (option == kOptionDisableFeature) {
        // There is no cookie engine to switch off; redirects can be.
        if ((value & ~(kDisableCookies | kDisableRedirects)) != 0) return false;
        if ((value & kDisableRedirects) != 0) r->follow_redirects = false;
        return true;
    }
    if (option == kOptionEnableFeature) {
        // Revocation checking has no switch here; the chain and host name are always checked.
        return value == kEnableSslRevocation;
    }
    return false;
}

void CurlHttpService::set_waiting_routine(Handle request, std::function<void()> routine) {
    if (Request* r = state_->request(request)) {
        r->waiting = std::move(routine);
        r->last_waiting_call = Clock::now();
    }
}

bool CurlHttpService::set_bounds(Handle request, const RequestBounds& bounds) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent) return false;
    r->bounds = bounds;
    return true;
}

TransferEnd CurlHttpService::transfer_end(Handle request) {
    const Request* r = state_->request(request);
    return r == nullptr ? TransferEnd::none : r->end;
}

bool CurlHttpService::add_request_headers(Handle request, std::u16string_view headers,
                                          std::uint32_t modifiers) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent) return false;
    if ((modifiers & kAddHeadersFlagAdd) == 0 && (modifiers & kAddHeadersFlagReplace) == 0) {
        return false;
    }
    auto added = parse_header_lines(headers);
    if (!added) return false;
    add_header_lines(r->headers, std::move(*added), (modifiers & kAddHeadersFlagReplace) != 0);
    return true;
}

bool CurlHttpService::send_request(Handle request, std::span<const std::uint8_t> body) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent || !curl_ready()) return false;
    r->sent = true;
    if (!prepare(*r, body)) {
        finish(*r, CURLE_FAILED_INIT);
        return false;
    }
    r->started = true;
    r->phase_start = Clock::now();
    r->last_activity = r->phase_start;
    drive(*r,
          [](const Request& q) { return (q.request_out && q.upload_done) || q.response_started; });
    return r->response_started || (r->request_out && r->upload_done) ||
           (r->transfer_done && r->result == CURLE_OK);
}

bool CurlHttpService::receive_response(Handle request) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->started) return false;
    drive(*r, [](const Request& q) { return q.headers_final; });
    return r->headers_final;
}

bool CurlHttpService::query_data_available(Handle request, std::uint32_t& available) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->headers_final) return false;
    drive(*r, [](const Request& q) { return q.buffered() > 0; });
    if (r->buffered() > 0) {
        take_arrived(*r);
        available = static_cast<std::uint32_t>(
            std::min<size_t>(r->buffered(), std::numeric_limits<std::uint32_t>::max()));
        return true;
    }
    if (r->result != CURLE_OK) return false;
    r->release_read_body();
    available = 0;
    return true;
}

bool CurlHttpService::read_data(Handle request, std::span<std::uint8_t> buffer,
                                std::uint32_t& read) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->headers_final) return false;
    if (!buffer.empty()) drive(*r, [](const Request& q) { return q.buffered() > 0; });
    if (r->buffered() == 0 && r->result != CURLE_OK) return false;
    const size_t n = std::min({buffer.size(), r->buffered(),
                               static_cast<size_t>(std::numeric_limits<std::uint32_t>::max())});
    std::memcpy(buffer.data(), r->body.data() + r->body_offset, n);
    r->body_offset += n;
    read = static_cast<std::uint32_t>(n);
    r->release_read_body();
    return true;
}

bool CurlHttpService::read_data_onto(Handle request, std::vector<std::uint8_t>& body,
                                     std::uint32_t count, std::uint32_t& read) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->headers_final || count == 0 || r->buffered() < count)
        return HttpService::read_data_onto(request, body, count, read);
    if (body.empty() && r->body_offset == 0 && r->buffered() == count) {
        body.swap(r->body);  // the buffer itself, reserved for the whole announced body
        r->body.clear();
    } else {
        // Appended as they are: no zero-filled room copied over.
        const auto first = r->body.begin() + static_cast<std::ptrdiff_t>(r->body_offset);
        try {
            body.insert(body.end(), first, first + count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        r->body_offset += count;
    }
    read = count;
    r->release_read_body();
    return true;
}

bool CurlHttpService::query_raw_headers(Handle request, std::span<std::uint8_t> buffer,
                                        std::uint32_t& size_bytes) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->headers_final) return false;
    const size_t needed = r->raw_headers.size();
    if (buffer.size() < needed) {
        size_bytes = static_cast<std::uint32_t>(needed);
        return false;
    }
    std::copy(r->raw_headers.begin(), r->raw_headers.end(), buffer.begin());
    size_bytes = static_cast<std::uint32_t>(needed);
    return true;
}

void CurlHttpService::close_handle(Handle handle) {
    if (handle == 0) return;
    std::unique_ptr<Request> doomed;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sessions.erase(handle) > 0 || state_->connections.erase(handle) > 0) return;
        const auto it = state_->requests.find(handle);
        if (it == state_->requests.end()) return;
        doomed = std::move(it->second);
        state_->requests.erase(it);
    }
}

CurlHttpService& default_http_service() {
    static CurlHttpService service;
    return service;
}

}  // namespace sorvane::platform::http
