#include "platform/http/curl_http_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"

namespace sorvane::platform::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr int kDefaultConnectMs = 60000;
constexpr curl_off_t kBodyReserveCap = 64 * 1024 * 1024;  // bytes reserved at most for a body
constexpr int kDefaultIdleMs = 30000;

bool curl_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        ready = info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
    });
    return ready;
}

using codepage::ascii_lower;
using codepage::equal_ignoring_ascii_case;

bool has_line_break_or_nul(std::u16string_view s) {
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

// UTF-16 to UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> to_utf8(std::u16string_view s) {
    return codepage::from_utf16_exact(codepage::kUtf8, s);
}

// Header text to bytes for the wire, in the program's code page; nullopt when a character has
// no form in it.
std::optional<std::string> header_bytes(std::u16string_view s) {
    return codepage::from_utf16_exact(codepage::kGbk, s);
}

// Header bytes from the wire to UTF-16, read in the program's code page as its texts are.
std::u16string header_text(std::string_view bytes) {
    return codepage::to_utf16(codepage::kGbk, bytes);
}

// Percent-encodes what may not stand in a request target as it is.
std::string escape_target(std::string_view utf8) {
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

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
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

// A host as a URL may carry it: a name or an IPv4 address, or an IPv6 address in brackets.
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

struct ProxyEntry {
    std::string scheme;  // empty: every scheme
    std::string host;
    std::uint16_t port = 80;
};

// Parses a proxy list: entries separated by ';' or white space, each
// [scheme=][http://]host[:port].
std::optional<std::vector<ProxyEntry>> parse_proxy_list(std::string_view list) {
    std::vector<ProxyEntry> entries;
    size_t i = 0;
    while (i < list.size()) {
        const size_t end = list.find_first_of("; \t", i);
        std::string_view item = list.substr(i, end == std::string_view::npos ? end : end - i);
        i = end == std::string_view::npos ? list.size() : end + 1;
        if (item.empty()) continue;
        ProxyEntry entry;
        if (const size_t eq = item.find('='); eq != std::string_view::npos) {
            entry.scheme = std::string(item.substr(0, eq));
            entry.scheme = ascii_lower(entry.scheme);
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

struct Session {
    int access_type = 0;
    std::vector<ProxyEntry> proxies;
};

struct Connection {
    Session session;  // a copy, so closing the session first does no harm
    std::string host;
    std::uint16_t port = 0;
};

struct HeaderLine {
    std::string name;  // as written
    std::string line;  // "name: value" bytes
};

// One request and, once sent, its transfer.
struct Request {
    // Set before sending.
    std::string url;
    std::string proxy_url;  // "" for a direct connection
    std::string verb;
    bool secure = false;
    int connect_ms = kDefaultConnectMs;
    int send_ms = kDefaultIdleMs;
    int receive_ms = kDefaultIdleMs;
    std::optional<std::pair<std::string, std::string>> server_credentials, proxy_credentials;
    bool follow_redirects = true;
    std::vector<HeaderLine> headers;
    bool has_body = false;
    int timeout_cap_ms = 0;  // 0: none
    std::string ca_blob;     // the system bundle and the extra CAs; empty: the system store

    // The transfer.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* header_list = nullptr;
    bool sent = false;
    bool started = false;
    bool request_out = false;  // the request line and headers have been handed over
    bool upload_done = false;
    bool response_started = false;
    bool transfer_done = false;
    CURLcode result = CURLE_OK;
    Clock::time_point phase_start;
    Clock::time_point last_activity;
    std::function<void()> waiting;  // called while the transfer waits; may be empty
    Clock::time_point last_waiting_call;
    curl_off_t uploaded = 0;

    std::string block;  // the header block being received, lines ended by CR LF
    std::string block_location;
    bool headers_final = false;
    std::vector<std::uint8_t> raw_headers;  // UTF-16LE, as query_raw_headers hands it out

    std::vector<std::uint8_t> body;  // received and not yet read
    size_t body_offset = 0;

    ~Request() {
        if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        curl_slist_free_all(header_list);
    }

    void activity() { last_activity = Clock::now(); }

    size_t buffered() const { return body.size() - body_offset; }

    // Once the whole body has been read its buffer is given back, before the caller goes on
    // to work on the page with the request still open.
    void release_read_body() {
        if (transfer_done && body_offset == body.size() && body.capacity() > 0) {
            std::vector<std::uint8_t>().swap(body);
            body_offset = 0;
        }
    }

    // The idle limit of the phase the transfer is in.
    int idle_limit_ms() const {
        if (!request_out) return connect_ms;
        if (!upload_done) return send_ms;
        return receive_ms;
    }
};

// A phase limit under a cap; 0, no limit, becomes the cap.
int capped(int ms, int cap) {
    return ms == 0 || ms > cap ? cap : ms;
}

bool scheme_of_url_is(const char* url, std::string_view scheme) {
    std::string_view u(url == nullptr ? "" : url);
    return u.size() > scheme.size() && u[scheme.size()] == ':' &&
           equal_ignoring_ascii_case(u.substr(0, scheme.size()), scheme);
}

// The scheme a Location value leads to, resolved against the current address.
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

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const size_t length = size * count;
    r.activity();
    r.response_started = true;
    // Once the final response's headers are in, what follows (trailers) is not kept.
    if (r.headers_final) return length;

    std::string_view line(data, length);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!line.empty()) {
        r.block.append(line);
        r.block.append("\r\n");
        if (line.size() > 9 && equal_ignoring_ascii_case(line.substr(0, 9), "location:")) {
            std::string_view value = line.substr(9);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            if (r.block_location.empty()) r.block_location = std::string(value);
        }
        return length;
    }

    if (r.block.empty()) return length;
    const int code = status_code_of(std::string_view(r.block).substr(0, r.block.find('\r')));
    bool discard = code >= 100 && code < 200;
    if (!discard && r.follow_redirects && code >= 300 && code < 400 && !r.block_location.empty()) {
        // curl follows this one; a step down from https to http is refused here.
        char* current = nullptr;
        if (curl_easy_getinfo(r.easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK) return 0;
        if (scheme_of_url_is(current, "https") &&
            redirect_scheme(current, r.block_location) != "https") {
            return 0;
        }
        discard = true;
    }
    if (discard) {
        r.block.clear();
        r.block_location.clear();
        return length;
    }
    r.block.append("\r\n");
    r.raw_headers = codepage::utf16_to_bytes(header_text(r.block));
    r.headers_final = true;
    // Room for the announced body, so that a page arrives into one buffer instead of a
    // chain of doubling copies. Only a hint: a server may send less or more, and a large
    // announcement is not believed beyond the cap.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
        try {
            r.body.reserve(static_cast<size_t>(std::min<curl_off_t>(announced, kBodyReserveCap)));
        } catch (...) {
            // Growing as the body arrives works as well.
        }
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const size_t length = size * count;
    r.activity();
    r.response_started = true;
    if (r.body_offset > 0 && r.body_offset == r.body.size()) {
        r.body.clear();
        r.body_offset = 0;
    }
    r.body.insert(r.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                  reinterpret_cast<const std::uint8_t*>(data) + length);
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto& r = *static_cast<Request*>(user);
    if (ulnow > r.uploaded) {
        r.uploaded = ulnow;
        r.activity();
    }
    if (r.request_out && ulnow >= ultotal) r.upload_done = true;
    return 0;
}

int on_prerequest(void* user, char*, char*, int, int) {
    auto& r = *static_cast<Request*>(user);
    r.request_out = true;
    if (!r.has_body) r.upload_done = true;
    r.activity();
    return CURL_PREREQFUNC_OK;
}

// Builds the transfer. False when curl refuses any part of it.
bool prepare(Request& r, std::span<const std::uint8_t> body) {
    r.easy = curl_easy_init();
    r.multi = curl_multi_init();
    if (r.easy == nullptr || r.multi == nullptr) return false;

    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(r.easy, option, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty proxy and an empty no-proxy list: the environment's proxy settings never apply.
    set(CURLOPT_PROXY, r.proxy_url.c_str());
    set(CURLOPT_NOPROXY, "");
    if (!r.proxy_url.empty()) {
        set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.ca_blob.empty()) {
        curl_blob blob{r.ca_blob.data(), r.ca_blob.size(), CURL_BLOB_NOCOPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (r.server_credentials) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, r.server_credentials->first.c_str());
        set(CURLOPT_PASSWORD, r.server_credentials->second.c_str());
    }
    if (r.proxy_credentials) {
        set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_PROXYUSERNAME, r.proxy_credentials->first.c_str());
        set(CURLOPT_PROXYPASSWORD, r.proxy_credentials->second.c_str());
    }
    if (r.connect_ms > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_ms));

    // Method and body. curl's POST machinery carries a body with any verb.
    const bool has_body = !body.empty();
    r.has_body = has_body;
    if (r.verb == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
        set(CURLOPT_CUSTOMREQUEST, "HEAD");
    } else if (r.verb == "GET" && !has_body) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        if (r.verb == "POST" || has_body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            set(CURLOPT_COPYPOSTFIELDS, has_body ? reinterpret_cast<const char*>(body.data()) : "");
        }
        if (r.verb != "POST") set(CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }

    // Only the caller's header lines, with curl's own additions taken out.
    auto has_header = [&](std::string_view name) {
        return std::any_of(r.headers.begin(), r.headers.end(), [&](const HeaderLine& h) {
            return equal_ignoring_ascii_case(h.name, name);
        });
    };
    std::vector<std::string> lines;
    for (const HeaderLine& h : r.headers) {
        // curl reads "Name:" with nothing after it as "remove this header" and "Name;" as
        // "send it empty".
        std::string_view value = std::string_view(h.line).substr(h.name.size() + 1);
        if (value.find_first_not_of(" \t") == std::string_view::npos) {
            lines.push_back(h.name + ";");
        } else {
            lines.push_back(h.line);
        }
    }
    for (const char* name : {"Accept", "Expect", "Content-Type"}) {
        if (!has_header(name)) lines.push_back(std::string(name) + ":");
    }
    if (!has_header("Connection")) lines.push_back("Connection: Keep-Alive");
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(r.header_list, line.c_str());
        if (next == nullptr) return false;
        r.header_list = next;
    }
    set(CURLOPT_HTTPHEADER, r.header_list);
    if (!r.proxy_url.empty()) {
        // A tunnel request to the proxy carries none of the server's header lines.
        set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    }

    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &r);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &r);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &r);
    set(CURLOPT_PREREQFUNCTION, &on_prerequest);
    set(CURLOPT_PREREQDATA, &r);
    if (!ok) return false;
    return curl_multi_add_handle(r.multi, r.easy) == CURLM_OK;
}

void finish(Request& r, CURLcode code) {
    r.transfer_done = true;
    r.result = code;
}

// Calls the request's waiting routine when it has not been called for an interval, and
// returns how long the transfer may then wait before it is due again (1000 ms without one).
int call_waiting_routine(Request& r) {
    if (!r.waiting) return 1000;
    const auto interval = std::chrono::milliseconds(kWaitingRoutineIntervalMs);
    if (Clock::now() - r.last_waiting_call >= interval) {
        r.waiting();
        r.last_waiting_call = Clock::now();
    }
    const auto due = r.last_waiting_call + interval - Clock::now();
    return static_cast<int>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
}

// Runs the transfer until `reached` holds or the transfer ends, failing it when no byte
// moves for the phase's idle limit. Between two turns of the transfer it calls the
// request's waiting routine, at least every kWaitingRoutineIntervalMs.
template <typename Condition>
void drive(Request& r, Condition reached) {
    call_waiting_routine(r);  // also while the body streams in without a pause
    while (!r.transfer_done && !reached()) {
        int running = 0;
        if (curl_multi_perform(r.multi, &running) != CURLM_OK) {
            finish(r, CURLE_FAILED_INIT);
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(r.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) finish(r, message->data.result);
        }
        if (r.transfer_done || reached()) return;

        int wait_ms = call_waiting_routine(r);
        const auto now = Clock::now();
        const int limit = r.idle_limit_ms();
        if (limit > 0) {
            const auto deadline = r.last_activity + std::chrono::milliseconds(limit);
            if (now >= deadline) {
                finish(r, CURLE_OPERATION_TIMEDOUT);
                return;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
        }
        if (curl_multi_poll(r.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
            finish(r, CURLE_FAILED_INIT);
            return;
        }
    }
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

Handle CurlHttpService::open_session(int access_type, std::u16string_view proxy) {
    Session session;
    session.access_type = access_type;
    if (access_type == kAccessNamedProxy) {
        if (has_line_break_or_nul(proxy)) return 0;
        const auto narrow = to_utf8(proxy);
        if (!narrow) return 0;
        auto entries = parse_proxy_list(*narrow);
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
    if (has_line_break_or_nul(verb) || has_line_break_or_nul(object_name)) return 0;
    const auto verb8 = to_utf8(verb.empty() ? u"GET" : verb);
    auto target = to_utf8(object_name.empty() ? u"/" : object_name);
    if (!verb8 || !target) return 0;
    if (!std::all_of(verb8->begin(), verb8->end(),
                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
        return 0;
    }
    // The fragment stays with the client.
    if (const size_t hash = target->find('#'); hash != std::string::npos) target->resize(hash);
    if (target->empty() || target->front() != '/') target->insert(0, "/");

    auto r = std::make_unique<Request>();
    r->verb = *verb8;
    r->secure = (flags & kFlagSecure) != 0;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->connections.find(connection);
    if (it == state_->connections.end()) return 0;
    const Connection& c = it->second;
    r->url = std::string(r->secure ? "https://" : "http://") + c.host + ":" +
             std::to_string(c.port) + escape_target(*target);
    const std::string scheme = r->secure ? "https" : "http";
    const ProxyEntry* chosen = nullptr;
    for (const ProxyEntry& p : c.session.proxies) {
        if (p.scheme == scheme) {
            chosen = &p;
            break;
        }
    }
    if (chosen == nullptr) {
        for (const ProxyEntry& p : c.session.proxies) {
            if (p.scheme.empty()) {
                chosen = &p;
                break;
            }
        }
    }
    if (chosen != nullptr) {
        r->proxy_url = "http://" + chosen->host + ":" + std::to_string(chosen->port);
    }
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

bool CurlHttpService::add_request_headers(Handle request, std::u16string_view headers,
                                          std::uint32_t modifiers) {
    Request* r = state_->request(request);
    if (r == nullptr || r->sent) return false;
    if ((modifiers & kAddHeadersFlagAdd) == 0 && (modifiers & kAddHeadersFlagReplace) == 0) {
        return false;
    }
    const auto bytes = header_bytes(headers);
    if (!bytes) return false;
    std::vector<HeaderLine> added;
    std::string_view text(*bytes);
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        if (line.empty()) continue;
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            return false;
        }
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(),
                         [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
            return false;
        }
        added.push_back(HeaderLine{std::string(name), std::string(line)});
    }
    // A line replaces the lines of the same name that earlier calls added; the lines of one
    // call are all kept.
    if ((modifiers & kAddHeadersFlagReplace) != 0) {
        std::erase_if(r->headers, [&](const HeaderLine& old) {
            return std::any_of(added.begin(), added.end(), [&](const HeaderLine& h) {
                return equal_ignoring_ascii_case(h.name, old.name);
            });
        });
    }
    for (HeaderLine& h : added) r->headers.push_back(std::move(h));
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
    drive(*r, [r] { return (r->request_out && r->upload_done) || r->response_started; });
    return r->response_started || (r->request_out && r->upload_done) ||
           (r->transfer_done && r->result == CURLE_OK);
}

bool CurlHttpService::receive_response(Handle request) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->started) return false;
    drive(*r, [r] { return r->headers_final; });
    return r->headers_final;
}

bool CurlHttpService::query_data_available(Handle request, std::uint32_t& available) {
    Request* r = state_->request(request);
    if (r == nullptr || !r->headers_final) return false;
    drive(*r, [r] { return r->buffered() > 0; });
    if (r->buffered() > 0) {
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
    if (!buffer.empty()) drive(*r, [r] { return r->buffered() > 0; });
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
    if (r != nullptr && r->headers_final && body.empty() && count > 0 && r->body_offset == 0 &&
        r->buffered() == count) {
        body.swap(r->body);
        r->body.clear();
        read = count;
        r->release_read_body();
        return true;
    }
    return HttpService::read_data_onto(request, body, count, read);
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
