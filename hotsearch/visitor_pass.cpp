#include "hotsearch/visitor_pass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hotsearch/settings.h"
#include "platform/log/log.h"
#include "text/url_decode.h"
#include "web/fetch_page.h"
#include "web/response.h"

namespace sorvane {
namespace {

constexpr std::string_view kVisitorSystemTitle = "Sina Visitor System";
constexpr std::string_view kVisitorPagePath = "/visitor/visitor?entry=miniblog&a=enter&url=";
constexpr std::string_view kVisitorPageTail =
    "&domain=.weibo.com&sudaref=&ua=php-sso_sdk_client-0.6.29&_rand=";
constexpr std::string_view kPassPath = "/visitor/genvisitor2";
constexpr std::string_view kPassRequestBody =
    "cb=visitor_gray_callback&tid=&from=weibo&ver=20250916&webdriver=false&return_url=";
constexpr std::size_t kMaxCookieValue = 4096;

// The cookie octets a cookie value may hold unquoted.
bool is_cookie_octet(unsigned char c) {
    return c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) ||
           (c >= 0x3C && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

bool is_cookie_value(std::string_view value) {
    return !value.empty() && value.size() <= kMaxCookieValue &&
           std::all_of(value.begin(), value.end(),
                       [](char c) { return is_cookie_octet(static_cast<unsigned char>(c)); });
}

// True when `url` is an address on the service at `origin`, so that it may carry its pass.
bool on_service(std::string_view url, std::string_view origin) {
    return !origin.empty() && url.size() > origin.size() && url.starts_with(origin) &&
           url[origin.size()] == '/';
}

// The visitor system's page for a request of `url`, formed as the service's redirect forms
// it; the pass request names it as its referrer, as the page's own script would.
Text visitor_page_address(std::string_view url) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    char rand[40];
    std::snprintf(rand, sizeof rand, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text_concat(
        {visitor_origin(), kVisitorPagePath, url_encode(url), kVisitorPageTail, rand});
}

// One GET of `url`, carrying `cookie` when it is not empty.
ServicePage get_page(std::string_view url, const Text& cookie, platform::http::HttpService* service,
                     const StopCheck& stopped) {
    Text status;
    int failure = 0;
    Text cookies = cookie;
    bool truncated = false;
    FetchOptions options{.status_text = &status,
                         .failure_code = &failure,
                         .max_body_bytes = kPageLimit,
                         .deadline_seconds = kRequestDeadlineSeconds,
                         .stopped = stopped,
                         .truncated = &truncated,
                         .service = service};
    if (!cookie.empty()) {
        options.cookies = &cookies;
        options.merge_cookies = false;  // the pass stays what the visitor system gave
    }
    Text page = fetch_page(url, kGetMethod, options);
    if (page.empty()) {
        switch (failure) {
            case 0:
                break;
            case kFetchTooLarge:
                return {{}, PageOutcome::too_large, status};
            case kFetchStopped:
                return {{}, PageOutcome::stopped, status};
            default:
                return {{}, PageOutcome::unreachable, status};
        }
    }
    return {std::move(page), PageOutcome::page, {}, truncated};
}

}  // namespace

bool is_visitor_system_page(std::string_view page) {
    const Text title = text_between(page, "<title>", "</title>", 1, true);
    const std::string_view blanks = " \t\r\n";
    const auto first = title.find_first_not_of(blanks);
    if (first == Text::npos) return false;
    const auto last = title.find_last_not_of(blanks);
    return std::string_view(title).substr(first, last - first + 1) == kVisitorSystemTitle;
}

Text visitor_cookie_from(std::string_view returned_cookies) {
    std::optional<Text> sub, subp;
    for (const Text& item : text_split(returned_cookies, ";")) {
        const Text pair = text_trim(item);
        const int equals = text_find(pair, "=");
        if (equals == -1) continue;
        const Text name = cookie_name(pair);
        Text value = pair.substr(static_cast<std::size_t>(equals));
        if (name == "SUB" && !sub) sub = std::move(value);
        if (name == "SUBP" && !subp) subp = std::move(value);
    }
    if (!sub || !is_cookie_value(*sub) || (subp && !is_cookie_value(*subp))) return {};
    return subp ? text_concat({"SUB=", *sub, "; SUBP=", *subp}) : text_concat({"SUB=", *sub});
}

Text VisitorPass::cookie() const {
    std::lock_guard lock(mutex_);
    return cookie_;
}

void VisitorPass::forget() {
    std::lock_guard lock(mutex_);
    origin_.clear();
    cookie_.clear();
}

Text VisitorPass::held_for(const Text& origin) const {
    std::lock_guard lock(mutex_);
    return origin == origin_ ? cookie_ : Text();
}

Text VisitorPass::request_pass(std::string_view url) {
    const Text passport = visitor_origin();
    Text status;
    Text set_cookies;
    // Not redirected: an answer that sends the request elsewhere is no pass.
    fetch_page(text_concat({passport, kPassPath}), kPostMethod,
               {.post_data = text_concat({kPassRequestBody, url_encode(url)}),
                .returned_cookies = &set_cookies,
                .extra_headers =
                    text_concat({"Referer: ", visitor_page_address(url), "\r\nOrigin: ", passport}),
                .no_redirect = true,
                .status_text = &status,
                .max_body_bytes = kPassAnswerLimit,
                .deadline_seconds = kRequestDeadlineSeconds,
                .service = service_});
    return visitor_cookie_from(set_cookies);
}

ServicePage VisitorPass::fetch(std::string_view url, const StopCheck& stopped) {
    const Text origin = hot_search_origin();
    if (!on_service(url, origin)) return get_page(url, {}, service_, stopped);

    ServicePage page = get_page(url, held_for(origin), service_, stopped);
    if (page.outcome != PageOutcome::page || !is_visitor_system_page(page.text)) return page;

    // The service wants a pass, or a new one: one is asked for, and the request repeated once.
    const Text cookie = request_pass(url);
    if (cookie.empty()) {
        platform::log::warning(platform::log::kHotSearch,
                               "the visitor system gave no usable visitor pass");
        return {{}, PageOutcome::pass_refused, {}};
    }
    platform::log::info(platform::log::kHotSearch,
                        "the service asked for a visitor pass: one was given");
    {
        std::lock_guard lock(mutex_);
        origin_ = origin;
        cookie_ = cookie;
    }
    page = get_page(url, cookie, service_, stopped);
    if (page.outcome == PageOutcome::page && is_visitor_system_page(page.text)) {
        platform::log::warning(platform::log::kHotSearch,
                               "the service did not accept the visitor pass it asked for");
        return {{}, PageOutcome::pass_refused, {}};
    }
    return page;
}

VisitorPass& visitor_pass() {
    // Never destroyed: broadcast threads may still fetch while the process exits.
    static VisitorPass* pass = new VisitorPass();
    return *pass;
}

}  // namespace sorvane
