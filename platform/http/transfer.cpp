#include "platform/http/transfer.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/codepage/codepage.h"
#include "platform/http/response_header.h"
#include "platform/log/log.h"

namespace sorvane::platform::http {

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

Request::~Request() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
}

namespace {

constexpr long kMaxRedirects = 10;
constexpr curl_off_t kBodyReserveCap = 64 * 1024 * 1024;  // bytes reserved at most for a body
// curl's receive buffer: a page of a few hundred KiB comes in a few reads and callbacks
// instead of one for every 16 KiB.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Header bytes from the wire to UTF-16, read in the program's code page as its texts are.
std::u16string header_text(std::string_view bytes) {
    return codepage::to_utf16(codepage::kGbk, bytes);
}

// Room in the request's buffer for the rest of the announced body, so that it arrives into
// one buffer instead of a chain of doubling copies, also after the caller has taken the
// buffer with the body's first piece. Only a hint: a server may send less or more, and a
// large announcement is not believed beyond the cap. `taken` is how much of the body came
// before.
void reserve_rest_of_body(Request& r, std::uint64_t taken) {
    if (r.body_announced <= taken) return;
    std::uint64_t room = std::min<std::uint64_t>(r.body_announced - taken,
                                                 static_cast<std::uint64_t>(kBodyReserveCap));
    if (r.bounds.max_body_bytes > 0) room = std::min(room, r.bounds.max_body_bytes);
    try {
        r.body.reserve(r.body.size() + static_cast<size_t>(room));
    } catch (const std::bad_alloc&) {
        // Growing as the body arrives works as well; a body too large for memory ends the
        // transfer there.
    }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const size_t length = size * count;
    r.activity();
    r.response_started = true;
    // Once the final response's headers are in, what follows (trailers) is not kept.
    if (r.headers_final) return length;

    const std::string_view line = header_line_content(std::string_view(data, length));
    if (!line.empty()) {
        r.block.append(line);
        r.block.append("\r\n");
        if (r.block_location.empty()) {
            if (auto location = location_value(line)) r.block_location = std::move(*location);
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
        if (const std::string refused = refused_redirect_scheme(current, r.block_location);
            !refused.empty()) {
            log::warning(log::kWeb, "a redirect to a " + refused + ": address is not followed");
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
    // A body announced longer than the bound is not waited for.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
        announced = -1;
    const std::uint64_t limit = r.bounds.max_body_bytes;
    if (limit > 0 && announced > 0 && static_cast<std::uint64_t>(announced) > limit) {
        r.end = TransferEnd::too_large;
        return 0;
    }
    r.raw_headers = codepage::utf16_to_bytes(header_text(r.block));
    r.headers_final = true;
    if (announced > 0) {
        r.body_announced = static_cast<std::uint64_t>(announced);
        reserve_rest_of_body(r, 0);
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Request*>(user);
    const size_t length = size * count;
    r.activity();
    r.response_started = true;
    r.body_received += length;
    if (r.bounds.max_body_bytes > 0 && r.body_received > r.bounds.max_body_bytes) {
        r.end = TransferEnd::too_large;
        return 0;
    }
    if (r.body_offset > 0 && r.body_offset == r.body.size()) {
        r.body.clear();
        r.body_offset = 0;
    }
    // The caller took the buffer with what came before.
    if (r.body.capacity() == 0) reserve_rest_of_body(r, r.body_received - length);
    r.body.insert(r.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                  reinterpret_cast<const std::uint8_t*>(data) + length);
    return length;
}

// curl's callbacks are called from C, which no exception may cross. A response that does not
// fit in memory ends the transfer instead, as a write error.
template <size_t (*callback)(char*, size_t, size_t, void*)>
size_t without_exceptions(char* data, size_t size, size_t count, void* user) {
    try {
        return callback(data, size, count, user);
    } catch (const std::bad_alloc&) {
        log::warning(log::kWeb, "a response did not fit in memory");
        return 0;
    }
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

// Ends the transfer when its deadline has passed or its stop check says so; true then.
bool bound_reached(Request& r) {
    if (r.bounds.deadline && Clock::now() >= *r.bounds.deadline) {
        r.end = TransferEnd::deadline;
        finish(r, CURLE_OPERATION_TIMEDOUT);
        return true;
    }
    if (r.bounds.stopped && r.bounds.stopped()) {
        r.end = TransferEnd::stopped;
        finish(r, CURLE_ABORTED_BY_CALLBACK);
        return true;
    }
    return false;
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

}  // namespace

namespace {

// Sets options on one easy handle and remembers whether curl refused any of them.
class Options {
public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <class T>
    void set(CURLoption option, T value) {
        if (curl_easy_setopt(easy_, option, value) != CURLE_OK) ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

// Where the request goes and how: HTTP/1.1 over http or https, redirects as the request
// says, through the request's proxy only.
void set_route(Options& o, const Request& r) {
    o.set(CURLOPT_URL, r.url.c_str());
    o.set(CURLOPT_NOSIGNAL, 1L);
    o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    o.set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty proxy and an empty no-proxy list: the environment's proxy settings never apply.
    o.set(CURLOPT_PROXY, r.proxy_url.c_str());
    o.set(CURLOPT_NOPROXY, "");
    if (!r.proxy_url.empty()) {
        o.set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    if (r.connect_ms > 0) o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_ms));
}

// The server's certificate checked against the request's authorities (the system's when it
// names none), and the credentials for the server and the proxy.
void set_trust(Options& o, Request& r) {
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.ca_blob.empty()) {
        curl_blob blob{r.ca_blob.data(), r.ca_blob.size(), CURL_BLOB_NOCOPY};
        o.set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (r.server_credentials) {
        o.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        o.set(CURLOPT_USERNAME, r.server_credentials->first.c_str());
        o.set(CURLOPT_PASSWORD, r.server_credentials->second.c_str());
    }
    if (r.proxy_credentials) {
        o.set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        o.set(CURLOPT_PROXYUSERNAME, r.proxy_credentials->first.c_str());
        o.set(CURLOPT_PROXYPASSWORD, r.proxy_credentials->second.c_str());
    }
}

// Method and body. curl's POST machinery carries a body with any verb, and writes
// Content-Length from it (request_headers.h lists what goes on the wire).
void set_method(Options& o, Request& r, std::span<const std::uint8_t> body) {
    const bool has_body = !body.empty();
    r.has_body = has_body;
    if (r.verb == "HEAD") {
        o.set(CURLOPT_NOBODY, 1L);
        o.set(CURLOPT_CUSTOMREQUEST, "HEAD");
    } else if (r.verb == "GET" && !has_body) {
        o.set(CURLOPT_HTTPGET, 1L);
    } else {
        if (r.verb == "POST" || has_body) {
            o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            o.set(CURLOPT_COPYPOSTFIELDS,
                  has_body ? reinterpret_cast<const char*>(body.data()) : "");
        }
        if (r.verb != "POST") o.set(CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }
}

// The request's header lines, kept in the request for as long as curl uses them; false when
// the list cannot be built.
bool set_header_lines(Options& o, Request& r) {
    for (const std::string& line : wire_header_lines(r.headers)) {
        curl_slist* next = curl_slist_append(r.header_list, line.c_str());
        if (next == nullptr) return false;
        r.header_list = next;
    }
    o.set(CURLOPT_HTTPHEADER, r.header_list);
    if (!r.proxy_url.empty()) {
        // A tunnel request to the proxy carries none of the server's header lines.
        o.set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    }
    return true;
}

// What curl reports back to the request: headers, body, upload progress, the request sent.
void set_callbacks(Options& o, Request& r) {
    o.set(CURLOPT_HEADERFUNCTION, &without_exceptions<on_header>);
    o.set(CURLOPT_HEADERDATA, &r);
    o.set(CURLOPT_WRITEFUNCTION, &without_exceptions<on_body>);
    o.set(CURLOPT_WRITEDATA, &r);
    o.set(CURLOPT_NOPROGRESS, 0L);
    o.set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    o.set(CURLOPT_XFERINFODATA, &r);
    o.set(CURLOPT_PREREQFUNCTION, &on_prerequest);
    o.set(CURLOPT_PREREQDATA, &r);
    o.set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

}  // namespace

bool prepare(Request& r, std::span<const std::uint8_t> body) {
    r.easy = curl_easy_init();
    r.multi = curl_multi_init();
    if (r.easy == nullptr || r.multi == nullptr) return false;

    Options options(r.easy);
    set_route(options, r);
    set_trust(options, r);
    set_method(options, r, body);
    if (!set_header_lines(options, r)) return false;
    set_callbacks(options, r);
    if (!options.ok()) return false;
    return curl_multi_add_handle(r.multi, r.easy) == CURLM_OK;
}

void finish(Request& r, CURLcode code) {
    r.transfer_done = true;
    r.result = code;
    if (code != CURLE_OK && r.headers_final && r.end == TransferEnd::none) {
        r.end = TransferEnd::cut_short;
    }
}

namespace {

// One turn of the transfer: whatever curl can do now without waiting. False when the
// transfer has ended (in this turn or before).
bool turn(Request& r) {
    int running = 0;
    if (curl_multi_perform(r.multi, &running) != CURLM_OK) {
        finish(r, CURLE_FAILED_INIT);
        return false;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(r.multi, &queued)) {
        if (message->msg == CURLMSG_DONE) finish(r, message->data.result);
    }
    return !r.transfer_done;
}

}  // namespace

void take_arrived(Request& r) {
    while (!r.transfer_done && !bound_reached(r)) {
        const std::uint64_t before = r.body_received;
        if (!turn(r) || r.body_received == before) return;
        call_waiting_routine(r);  // a body that keeps streaming in keeps the caller served
    }
}

void drive(Request& r, Reached reached) {
    call_waiting_routine(r);  // also while the body streams in without a pause
    while (!r.transfer_done && !reached(r)) {
        if (bound_reached(r)) return;
        if (!turn(r) || reached(r)) return;

        int wait_ms = call_waiting_routine(r);
        if (r.bounds.stopped) wait_ms = std::min(wait_ms, kStopCheckIntervalMs);
        const auto now = Clock::now();
        if (r.bounds.deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*r.bounds.deadline - now).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 1, wait_ms));
        }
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

}  // namespace sorvane::platform::http
