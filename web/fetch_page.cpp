#include "web/fetch_page.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/codepage/codepage.h"
#include "platform/http/curl_http_service.h"
#include "platform/log/log.h"
#include "text/pending_messages.h"
#include "text/regex_object.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

namespace http = platform::http;

constexpr std::string_view kCrLf = "\r\n";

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

// The address as a log line may show it, in UTF-8: without its query and fragment, which
// carry the searched keyword and the service's parameters, and without any user name or
// password in front of the host.
std::string address_for_log(std::string_view url) {
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    std::string_view scheme;
    if (const size_t end = rest.find("://"); end != std::string_view::npos) {
        scheme = rest.substr(0, end + 3);
        rest.remove_prefix(end + 3);
    }
    const size_t authority_end = std::min(rest.find('/'), rest.size());
    if (const size_t at = rest.substr(0, authority_end).rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return platform::codepage::gbk_to_utf8(text_concat({scheme, rest}));
}

// Written here in UTF-8; the program's texts are GBK.
const std::array<std::pair<int, Text>, 13>& failure_messages() {
    static const std::array<std::pair<int, Text>, 13> kMessages = [] {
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
                                                    {713, "713 读取数据失败!"}};
        std::array<std::pair<int, Text>, 13> gbk;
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

int fetch_failure_code(std::string_view status_text) {
    for (const auto& [number, message] : failure_messages()) {
        if (message == status_text) return number;
    }
    return 0;
}

namespace {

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
          status_text_(options.status_text != nullptr ? *options.status_text : local_status_) {}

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
    void read_body();
    void read_headers_and_response();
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
        if (!(this->*step.run)()) return fail(step.failure, step.ending);
    }
    read_body();
    read_headers_and_response();
    return finish(Ending::after_pending_messages);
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
    // The host goes through the program's code page and back, as a text of its own.
    const Text host = utf16_to_gbk(platform::codepage::utf16_to_bytes(parts_->host));
    connection_ = service_.connect(session_, service_text(host), parts_->port);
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

bool PageFetch::set_timeouts() {
    const int timeout = o_.timeout_seconds > 0 ? o_.timeout_seconds * 1000 : kDefaultTimeoutMs;
    return service_.set_timeouts(request_, timeout, timeout, timeout, timeout);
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
// status text then replaces the message.
void PageFetch::read_body() {
    for (;;) {
        std::uint32_t available = 0;
        if (!service_.query_data_available(request_, available) || available < 1) return;
        std::uint32_t read = 0;
        if (!service_.read_data_onto(request_, body_, available, read)) {
            store_failure(713);
            return;
        }
    }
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
    platform::log::debug(platform::log::kWeb,
                         text_concat({verb_name(method_), " ", address_for_log(url_), ": ",
                                      platform::codepage::gbk_to_utf8(status_text_)}));
}

void PageFetch::store_failure(int code) {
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
    return std::move(page_);
}

}  // namespace

Text fetch_page(std::string_view url, int method, const FetchOptions& options) {
    return PageFetch(url, method, options).run();
}

}  // namespace sorvane
