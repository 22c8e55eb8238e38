#include "web/fetch_page.h"

#include <array>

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

struct DefaultHeader {
    std::string_view sought;
    bool ignore_case;
    std::string_view line;
};
// Checked in order against the header text built so far; a line is added when its sought
// text is absent. The trailing space of a sought text is part of the comparison.
constexpr DefaultHeader kUserAgent{
    "User-Agent: ", true,
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"};
constexpr DefaultHeader kAccept{"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*"};
constexpr DefaultHeader kAcceptEncoding{"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312"};
constexpr DefaultHeader kAcceptLanguage{"Accept-Language: ", true, "Accept-Language: zh-cn"};
constexpr DefaultHeader kContentType{"Content-Type:", false,
                                     "Content-Type: application/x-www-form-urlencoded"};
constexpr DefaultHeader kCacheControl{"Cache-Control: ", true, "Cache-Control: no-cache"};

constexpr int kPostMethod = 1;
constexpr int kDefaultTimeoutMs = 30000;

void add_default(Text& headers, const DefaultHeader& row) {
    if (text_find(headers, row.sought, 1, row.ignore_case) == -1) {
        headers += row.line;
        headers += kCrLf;
    }
}

Text build_request_headers(const Text& extra_headers, int method, const Text& cookies) {
    Text headers = extra_headers.empty() ? Text() : text_concat({extra_headers, kCrLf});
    add_default(headers, kUserAgent);
    add_default(headers, kAccept);
    add_default(headers, kAcceptEncoding);
    add_default(headers, kAcceptLanguage);
    if (method == kPostMethod) add_default(headers, kContentType);
    add_default(headers, kCacheControl);
    if (!cookies.empty() && text_find(headers, "Cookie: ", 1, true) == -1) {
        headers += text_concat({"Cookie: ", cookies, kCrLf});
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

Text fetch_page(std::string_view url, int method, const FetchOptions& o) {
    http::HttpService& service = o.service != nullptr ? *o.service : http::default_http_service();

    // Out-parameters the caller omitted land here.
    Text local_status, local_returned_cookies, local_headers, local_location;
    Text& status_text = o.status_text != nullptr ? *o.status_text : local_status;

    RegexObject regex;
    http::Handle session = 0;
    http::Handle connection = 0;
    http::Handle request = 0;
    Text page;

    // The end of every path: handles closed request first, each even when never opened.
    // Pending messages are let through first except after the early ends.
    auto finish = [&](bool let_messages_through) {
        if (let_messages_through) process_pending_messages();
        service.close_handle(request);
        service.close_handle(connection);
        service.close_handle(session);
        return std::move(page);
    };
    auto fail = [&](int code) {
        status_text = fetch_failure_message(code);
        platform::log::warning(
            platform::log::kWeb,
            text_concat({verb_name(method), " ", address_for_log(url),
                         " failed: ", platform::codepage::gbk_to_utf8(status_text)}));
    };

    if (!service.check_platform()) {
        fail(700);
        return finish(false);
    }

    const std::optional<http::UrlParts> parts = service.crack_url(service_text(url));
    if (!parts) {
        fail(701);
        return finish(true);
    }
    const Text host = utf16_to_gbk(platform::codepage::utf16_to_bytes(parts->host));
    const std::u16string object_name =
        parts->path.empty() ? std::u16string(u"/") : parts->path + parts->extra;
    const bool secure = parts->scheme == http::kSchemeHttps;

    if (!o.proxy.empty()) {
        const Text proxy = secure ? o.proxy : text_concat({"http=", o.proxy});
        session = service.open_session(http::kAccessNamedProxy, service_text(proxy));
    } else {
        session = service.open_session(http::kAccessNoProxy, u"");
    }
    if (session == 0) {
        fail(702);
        return finish(true);
    }

    connection = service.connect(session, service_text(host), parts->port);
    if (connection == 0) {
        fail(703);
        return finish(true);
    }

    const std::string_view verb = verb_name(method);
    request = service.open_request(connection, service_text(verb), object_name,
                                   secure ? http::kFlagSecure : 0);
    if (request == 0) {
        fail(704);
        return finish(true);
    }
    // The request blocks the calling thread for as long as the network makes it wait (up to
    // the timeout of each phase). On the user-interface thread that would freeze the
    // windows, so the window's pending messages are handled meanwhile; on a worker the
    // routine returns at once.
    service.set_waiting_routine(request, process_pending_messages);

    const int timeout = o.timeout_seconds > 0 ? o.timeout_seconds * 1000 : kDefaultTimeoutMs;
    if (!service.set_timeouts(request, timeout, timeout, timeout, timeout)) {
        fail(705);
        return finish(true);
    }

    if (!o.user_name.empty() && !o.password.empty() &&
        !service.set_credentials(request, http::kAuthTargetServer, http::kAuthSchemeBasic,
                                 service_text(o.user_name), service_text(o.password))) {
        fail(707);
        return finish(false);
    }
    if (!o.proxy_user_name.empty() && !o.proxy_password.empty() &&
        !service.set_credentials(request, http::kAuthTargetProxy, http::kAuthSchemeBasic,
                                 service_text(o.proxy_user_name), service_text(o.proxy_password))) {
        fail(707);
        return finish(false);
    }

    const bool cookies_supplied = o.cookies != nullptr;
    const bool cookie_option =
        cookies_supplied
            ? service.set_option(request, http::kOptionEnableFeature, http::kEnableSslRevocation)
            : service.set_option(request, http::kOptionDisableFeature, http::kDisableCookies);
    if (!cookie_option) {
        fail(708);
        return finish(false);
    }

    if (o.no_redirect &&
        !service.set_option(request, http::kOptionDisableFeature, http::kDisableRedirects)) {
        fail(709);
        return finish(false);
    }

    const Text cookies = cookies_supplied ? *o.cookies : Text();
    // A cookie text that would break into a header line of its own is refused outright.
    if (has_line_break(cookies)) {
        fail(710);
        return finish(true);
    }
    const Text headers = build_request_headers(o.extra_headers, method, cookies);
    if (!service.add_request_headers(request, service_text(headers),
                                     http::kAddHeadersFlagAdd | http::kAddHeadersFlagReplace)) {
        fail(710);
        return finish(true);
    }

    const ByteArray body_out = bytes_from_text(o.post_data);
    if (!service.send_request(request, body_out)) {
        fail(711);
        return finish(true);
    }

    if (!service.receive_response(request)) {
        fail(712);
        return finish(true);
    }

    ByteArray body;
    for (;;) {
        std::uint32_t available = 0;
        if (!service.query_data_available(request, available) || available < 1) break;
        std::uint32_t read = 0;
        if (!service.read_data_onto(request, body, available, read)) {
            fail(713);
            break;
        }
    }

    std::uint32_t size = 0;
    service.query_raw_headers(request, {}, size);
    ByteArray header_bytes = bytes_zeroed(static_cast<int>(size));
    if (service.query_raw_headers(request, header_bytes, size)) {
        header_bytes.resize(std::min<size_t>(size, header_bytes.size()));
        const ResponseTargets targets{
            o.returned_headers != nullptr ? o.returned_headers : &local_headers,
            &status_text,
            o.returned_cookies != nullptr ? o.returned_cookies : &local_returned_cookies,
            o.redirect_location != nullptr ? o.redirect_location : &local_location,
            o.cookies,
            o.returned_bytes,
            o.merge_cookies};
        page = process_response(header_bytes, std::move(body), targets, regex);
        platform::log::debug(platform::log::kWeb,
                             text_concat({verb_name(method), " ", address_for_log(url), ": ",
                                          platform::codepage::gbk_to_utf8(status_text)}));
    } else {
        platform::log::warning(platform::log::kWeb,
                               text_concat({verb_name(method), " ", address_for_log(url),
                                            " failed: the response header could not be read"}));
    }
    return finish(true);
}

}  // namespace sorvane
