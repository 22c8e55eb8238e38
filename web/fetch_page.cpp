#include "web/fetch_page.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/http/curl_http_service.h"
#include "platform/log/log.h"
#include "text/pending_messages.h"
#include "text/regex_object.h"
#include "text/url_decode.h"
#include "web/log_address.h"

namespace sorvane {
namespace {

namespace http = platform::http;

constexpr std::array<std::string_view, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                    "OPTIONS", "DELETE", "TRACE", "CONNECT"};

constexpr int kDefaultTimeoutMs = 30000;

// The default request header lines. Each row is checked in order against the header text
// built so far, the caller's extra lines first; when its sought text is not found there, its
// line is appended, followed by CR LF. The trailing space of a sought text is part of the
// comparison, so a caller's "User-Agent:x" suppresses nothing.
//
// These lines are all that a page fetch asks for. The HTTP stand-in sends them as they are
// and adds only Host, Content-Length for a body (always for a POST) and "Connection:
// Keep-Alive", and it suppresses libcurl's own Accept, Expect and Content-Type lines: see
// platform/http/request_headers.h for that half of the wire.
enum class When {
    always,
    post,     // only for a POST
    cookies,  // only when the caller's cookies are not empty; they follow the line
};
struct DefaultHeader {
    std::string_view sought;
    bool ignore_case;
    std::string_view line;
    When when;
};
constexpr DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: ", true,
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
     When::always},
    {"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*", When::always},
    {"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312", When::always},
    {"Accept-Language: ", true, "Accept-Language: zh-cn", When::always},
    {"Content-Type:", false, "Content-Type: application/x-www-form-urlencoded", When::post},
    {"Cache-Control: ", true, "Cache-Control: no-cache", When::always},
    {"Cookie: ", true, "Cookie: ", When::cookies},
};

Text build_request_headers(const Text& extra_headers, int method, const Text& cookies) {
    Text headers = extra_headers.empty() ? Text() : text_concat({extra_headers, kCrLf});
    for (const DefaultHeader& row : kDefaultHeaders) {
        if (row.when == When::post && method != kPostMethod) continue;
        if (row.when == When::cookies && cookies.empty()) continue;
        if (text_find(headers, row.sought, 1, row.ignore_case) != -1) continue;
        headers += row.line;
        if (row.when == When::cookies) headers += cookies;
        headers += kCrLf;
    }
    return headers;
}

// UTF-16 units of a text for the service, the terminator left off.
std::u16string service_text(std::string_view text) {
    return platform::codepage::bytes_to_utf16(gbk_to_utf16(text, true));
}

std::string_view verb_name(int method) {
    return method >= 0 && method < static_cast<int>(kVerbs.size()) ? kVerbs[method] : kVerbs[0];
}

bool has_line_break(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Written here in UTF-8; the program's texts are GBK.
constexpr std::size_t kFailureCount = 15;
const std::array<std::pair<int, Text>, kFailureCount>& failure_messages() {
    static const std::array<std::pair<int, Text>, kFailureCount> kMessages = [] {
        const std::pair<int, const char*> utf8[] = {{700, "700 当前系统不支持WinHttp服务!"},
                                                    {701, "701 解析URL地址失败!"},
                                                    {702, "702 创建WinHttp会话失败!"},
                                                    {703, "703 创建WinHttp连接失败!"},
                                                    {704, "704 创建WinHttp请求失败!"},
                                                    {705, "705 设置超时时间失败!"},
                                                    {707, "707 设置代理凭证失败!"},
                                                    {708, "708 禁止自动设置Cookies失败!"},
                                                    {709, "709 重定向设置失败!"},
                                                    {710, "710 设置协议头失败!"},
                                                    {711, "711 发送请求失败!"},
                                                    {712, "712 服务器未响应!"},
                                                    {713, "713 读取数据失败!"},
                                                    {kFetchTooLarge, "720 回应超过大小限制!"},
                                                    {kFetchStopped, "721 请求已停止!"}};
        std::array<std::pair<int, Text>, kFailureCount> gbk;
        for (size_t i = 0; i < gbk.size(); ++i)
            gbk[i] = {utf8[i].first, utf8_to_gbk(utf8[i].second)};
        return gbk;
    }();
    return kMessages;
}

}  // namespace

Text fetch_failure_message(int code) {
    for (const auto& [number, message] : failure_messages()) {
        if (number == code) return message;
    }
    return {};
}

namespace {

// The failure that a receive timeout gives, and with it a passed deadline.
constexpr int kReceiveFailure = 712;

// How a call ends once a step has failed: most failures let the window's pending messages
// through before the handles are closed, as a call that ran to its end does; the platform
// check and the credential and option steps close them at once.
enum class Ending { at_once, after_pending_messages };

// One call of fetch_page: its service, its options, the caller's out-parameters (or local
// stand-ins for those omitted), and the three handles, each 0 until opened.
class PageFetch {
public:
    PageFetch(std::string_view url, int method, const FetchOptions& options)
        : url_(url),
          method_(method),
          o_(options),
          service_(options.service != nullptr ? *options.service : http::default_http_service()),
          status_text_(options.status_text != nullptr ? *options.status_text : local_status_) {
        if (o_.deadline_seconds > 0)
            deadline_ = Clock::now() + std::chrono::seconds(o_.deadline_seconds);
    }

    Text run();

    // The request's steps, in order. Each is false when its service call fails.
    bool check_platform();
    bool crack_url();
    bool open_session();
    bool connect();
    bool open_request();
    bool set_timeouts();
    bool set_server_credentials();
    bool set_proxy_credentials();
    bool set_cookie_option();
    bool set_redirect_option();
    bool add_headers();
    bool send();
    bool receive();

private:
    using Clock = std::chrono::steady_clock;

    bool bounded() const { return o_.max_body_bytes > 0 || deadline_ || o_.stopped; }
    int bound_failure() const;
    int failure_of_step(int failure) const;
    int read_body();
    void read_headers_and_response();
    void report_cut_short();
    void store_failure(int code);
    Text fail(int code, Ending ending);
    Text finish(Ending ending);

    std::string_view url_;
    int method_;
    const FetchOptions& o_;
    http::HttpService& service_;
    Text local_status_, local_returned_cookies_, local_headers_, local_location_;
    Text& status_text_;
    // Made before the first step (it initialises COM for the thread) and destroyed after the
    // handles are closed.
    RegexObject regex_;

    std::optional<http::UrlParts> parts_;
    http::Handle session_ = 0;
    http::Handle connection_ = 0;
    http::Handle request_ = 0;
    std::optional<Clock::time_point> deadline_;
    int code_ = 0;  // the code of the failure message in status_text_, 0 for none
    bool cut_short_ = false;
    ByteArray body_;
    Text page_;
};

struct RequestStep {
    bool (PageFetch::*run)();
    int failure;  // the message stored when the step fails
    Ending ending;
};

constexpr RequestStep kRequestSteps[] = {
    {&PageFetch::check_platform, 700, Ending::at_once},
    {&PageFetch::crack_url, 701, Ending::after_pending_messages},
    {&PageFetch::open_session, 702, Ending::after_pending_messages},
    {&PageFetch::connect, 703, Ending::after_pending_messages},
    {&PageFetch::open_request, 704, Ending::after_pending_messages},
    {&PageFetch::set_timeouts, 705, Ending::after_pending_messages},
    {&PageFetch::set_server_credentials, 707, Ending::at_once},
    {&PageFetch::set_proxy_credentials, 707, Ending::at_once},
    {&PageFetch::set_cookie_option, 708, Ending::at_once},
    {&PageFetch::set_redirect_option, 709, Ending::at_once},
    {&PageFetch::add_headers, 710, Ending::after_pending_messages},
    {&PageFetch::send, 711, Ending::after_pending_messages},
    {&PageFetch::receive, 712, Ending::after_pending_messages},
};

Text PageFetch::run() {
    for (const RequestStep& step : kRequestSteps) {
        if (const int bound = bound_failure()) return fail(bound, Ending::after_pending_messages);
        if (!(this->*step.run)()) return fail(failure_of_step(step.failure), step.ending);
    }
    if (const int bound = read_body()) return fail(bound, Ending::after_pending_messages);
    read_headers_and_response();
    return finish(Ending::after_pending_messages);
}

// The failure a caller's bound gives now, checked between steps and reads whatever the
// service does with the bounds; 0 while none is reached.
int PageFetch::bound_failure() const {
    if (deadline_ && Clock::now() >= *deadline_) return kReceiveFailure;
    if (o_.stopped && o_.stopped()) return kFetchStopped;
    return 0;
}

// How a transfer that a bound ended fails; 0 for one that no bound ended.
int failure_of_bound(http::TransferEnd end) {
    switch (end) {
        case http::TransferEnd::too_large:
            return kFetchTooLarge;
        case http::TransferEnd::deadline:
            return kReceiveFailure;
        case http::TransferEnd::stopped:
            return kFetchStopped;
        case http::TransferEnd::none:
        case http::TransferEnd::cut_short:
            break;
    }
    return 0;
}

// A step that failed because a bound ended the transfer fails as that bound does.
int PageFetch::failure_of_step(int failure) const {
    if (request_ == 0 || !bounded()) return failure;
    if (const int ended = failure_of_bound(service_.transfer_end(request_))) return ended;
    const int bound = bound_failure();
    return bound != 0 ? bound : failure;
}

bool PageFetch::check_platform() {
    return service_.check_platform();
}

bool PageFetch::crack_url() {
    parts_ = service_.crack_url(service_text(url_));
    return parts_.has_value();
}

bool PageFetch::open_session() {
    if (o_.proxy.empty()) {
        session_ = service_.open_session(http::kAccessNoProxy, u"");
    } else {
        const bool secure = parts_->scheme == http::kSchemeHttps;
        const Text proxy = secure ? o_.proxy : text_concat({"http=", o_.proxy});
        session_ = service_.open_session(http::kAccessNamedProxy, service_text(proxy));
    }
    return session_ != 0;
}

bool PageFetch::connect() {
    // The host as the address was split: it came from a GBK text, so a trip through the
    // code page and back would give the same units.
    connection_ = service_.connect(session_, parts_->host, parts_->port);
    return connection_ != 0;
}

bool PageFetch::open_request() {
    // Without a path the object is "/", and the query is not sent.
    const std::u16string object_name =
        parts_->path.empty() ? std::u16string(u"/") : parts_->path + parts_->extra;
    const bool secure = parts_->scheme == http::kSchemeHttps;
    request_ = service_.open_request(connection_, service_text(verb_name(method_)), object_name,
                                     secure ? http::kFlagSecure : 0);
    if (request_ == 0) return false;
    // The request blocks the calling thread for as long as the network makes it wait (up to
    // the timeout of each phase). On the user-interface thread that would freeze the
    // windows, so the window's pending messages are handled meanwhile; on a worker the
    // routine returns at once.
    service_.set_waiting_routine(request_, process_pending_messages);
    return true;
}

// The caller's bounds go with the timeouts; without any the service is not asked.
bool PageFetch::set_timeouts() {
    const int timeout = o_.timeout_seconds > 0 ? o_.timeout_seconds * 1000 : kDefaultTimeoutMs;
    if (!service_.set_timeouts(request_, timeout, timeout, timeout, timeout)) return false;
    if (!bounded()) return true;
    return service_.set_bounds(
        request_,
        {.max_body_bytes = o_.max_body_bytes, .deadline = deadline_, .stopped = o_.stopped});
}

bool PageFetch::set_server_credentials() {
    if (o_.user_name.empty() || o_.password.empty()) return true;
    return service_.set_credentials(request_, http::kAuthTargetServer, http::kAuthSchemeBasic,
                                    service_text(o_.user_name), service_text(o_.password));
}

bool PageFetch::set_proxy_credentials() {
    if (o_.proxy_user_name.empty() || o_.proxy_password.empty()) return true;
    return service_.set_credentials(request_, http::kAuthTargetProxy, http::kAuthSchemeBasic,
                                    service_text(o_.proxy_user_name),
                                    service_text(o_.proxy_password));
}

bool PageFetch::set_cookie_option() {
    // Always set: without the caller's cookies the service's own cookie handling is switched
    // off; with them revocation checking is switched on instead, which the service accepts
    // and has no switch for.
    return o_.cookies != nullptr
               ? service_.set_option(request_, http::kOptionEnableFeature,
                                     http::kEnableSslRevocation)
               : service_.set_option(request_, http::kOptionDisableFeature, http::kDisableCookies);
}

bool PageFetch::set_redirect_option() {
    if (!o_.no_redirect) return true;
    return service_.set_option(request_, http::kOptionDisableFeature, http::kDisableRedirects);
}

bool PageFetch::add_headers() {
    const Text cookies = o_.cookies != nullptr ? *o_.cookies : Text();
    // A cookie text that would break into a header line of its own is refused outright.
    if (has_line_break(cookies)) return false;
    const Text headers = build_request_headers(o_.extra_headers, method_, cookies);
    return service_.add_request_headers(request_, service_text(headers),
                                        http::kAddHeadersFlagAdd | http::kAddHeadersFlagReplace);
}

bool PageFetch::send() {
    return service_.send_request(request_, bytes_from_text(o_.post_data));
}

bool PageFetch::receive() {
    return service_.receive_response(request_);
}

// The body in the pieces the service reports as available. A failed read stores message 713
// and ends the reading, keeping what came before; the call goes on with the headers, whose
// status text then replaces the message. A body the service reports cut short is kept in
// the same way. Returns the failure of a bound that ended the reading, else 0.
int PageFetch::read_body() {
    const std::size_t limit = o_.max_body_bytes;
    for (;;) {
        if (const int bound = bound_failure()) return bound;
        std::uint32_t available = 0;
        if (!service_.query_data_available(request_, available) || available < 1) break;
        if (limit > 0 && (body_.size() > limit || available > limit - body_.size()))
            return kFetchTooLarge;
        std::uint32_t read = 0;
        if (!service_.read_data_onto(request_, body_, available, read)) {
            store_failure(713);
            cut_short_ = true;
            return 0;
        }
    }
    const http::TransferEnd end = service_.transfer_end(request_);
    if (const int ended = failure_of_bound(end)) return ended;
    if (end == http::TransferEnd::cut_short) {
        cut_short_ = true;
        report_cut_short();
    }
    return 0;
}

// One warning naming the host and path; a failed read has said so in its own line.
void PageFetch::report_cut_short() {
    platform::log::warning(
        platform::log::kWeb,
        text_concat({verb_name(method_), " ", address_for_log(url_),
                     ": the body came cut short after ", std::to_string(body_.size()), " bytes"}));
}

// The raw header text, its size asked for first; when it cannot be read no out-parameter is
// written and the page stays empty. Otherwise the response is processed into the page text.
void PageFetch::read_headers_and_response() {
    std::uint32_t size = 0;
    service_.query_raw_headers(request_, {}, size);
    ByteArray header_bytes = bytes_zeroed(static_cast<int>(size));
    if (!service_.query_raw_headers(request_, header_bytes, size)) {
        platform::log::warning(platform::log::kWeb,
                               text_concat({verb_name(method_), " ", address_for_log(url_),
                                            " failed: the response header could not be read"}));
        return;
    }
    header_bytes.resize(std::min<size_t>(size, header_bytes.size()));
    const ResponseTargets targets{
        o_.returned_headers != nullptr ? o_.returned_headers : &local_headers_,
        &status_text_,
        o_.returned_cookies != nullptr ? o_.returned_cookies : &local_returned_cookies_,
        o_.redirect_location != nullptr ? o_.redirect_location : &local_location_,
        o_.cookies,
        o_.returned_bytes,
        o_.merge_cookies};
    page_ = process_response(header_bytes, std::move(body_), targets, regex_);
    code_ = 0;  // the response's status text replaced any message
    if (cut_short_ && o_.truncated != nullptr) *o_.truncated = true;
    platform::log::debug(platform::log::kWeb,
                         text_concat({verb_name(method_), " ", address_for_log(url_), ": ",
                                      platform::codepage::gbk_to_utf8(status_text_)}));
}

void PageFetch::store_failure(int code) {
    code_ = code;
    status_text_ = fetch_failure_message(code);
    platform::log::warning(platform::log::kWeb,
                           text_concat({verb_name(method_), " ", address_for_log(url_), " failed: ",
                                        platform::codepage::gbk_to_utf8(status_text_)}));
}

// The one way a failing step ends the call: its message stored, then the ending of its kind.
Text PageFetch::fail(int code, Ending ending) {
    store_failure(code);
    return finish(ending);
}

// The end of every path: the handles closed request first, each even when never opened.
Text PageFetch::finish(Ending ending) {
    if (ending == Ending::after_pending_messages) process_pending_messages();
    service_.close_handle(request_);
    service_.close_handle(connection_);
    service_.close_handle(session_);
    if (o_.failure_code != nullptr) *o_.failure_code = code_;
    return std::move(page_);
}

}  // namespace

Text fetch_page(std::string_view url, int method, const FetchOptions& options) {
    return PageFetch(url, method, options).run();
}

}  // namespace sorvane
