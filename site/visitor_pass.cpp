#include "site/visitor_pass.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>

#include "platform/log/log.h"
#include "site/jsonp.h"
#include "site/origins.h"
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
constexpr std::string_view kPassCallback = "visitor_gray_callback";
// The older two steps: a visitor id first, then the pass for it.
constexpr std::string_view kVisitorIdPath = "/visitor/genvisitor";
constexpr std::string_view kVisitorIdCallback = "gen_callback";
constexpr std::string_view kVisitorIdFingerprint =
    R"({"os":"1","browser":"Chrome120,0,0,0","fonts":"undefined","screenInfo":"1920*1080*24","plugins":""})";
constexpr std::string_view kIncarnatePath = "/visitor/visitor?a=incarnate&t=";
constexpr std::string_view kIncarnateCallback = "cross_domain";
constexpr std::int64_t kSuccess = 20000000;
constexpr std::size_t kMaxCookieValue = 4096;
constexpr std::size_t kMaxUserCookie = 4096;
constexpr std::size_t kMaxVisitorId = 4096;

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

// RFC 6265's token: a cookie's name.
bool is_cookie_name(std::string_view name) {
    constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && separators.find(c) == std::string_view::npos;
    });
}

// "SUB=<sub>", then "; SUBP=<subp>" when there is one; empty when either fails the checks.
Text pass_cookie(std::string_view sub, const std::optional<std::string_view>& subp) {
    if (!is_cookie_value(sub) || (subp && !is_cookie_value(*subp))) return {};
    return subp ? text_concat({"SUB=", sub, "; SUBP=", *subp}) : text_concat({"SUB=", sub});
}

// The JSON object of a visitor system's JSONP answer when it reports success, else nullopt.
std::optional<nlohmann::json> successful_data(std::string_view answer, std::string_view callback) {
    const auto value = parse_jsonp(answer, callback);
    if (!value || !value->is_object()) return std::nullopt;
    const auto retcode = value->find("retcode");
    if (retcode == value->end() || !retcode->is_number_integer() ||
        retcode->get<std::int64_t>() != kSuccess)
        return std::nullopt;
    const auto data = value->find("data");
    if (data == value->end() || !data->is_object()) return std::nullopt;
    return *data;
}

// A string member of `object`: nullopt when missing; false in `ok` when of another type.
std::optional<std::string_view> string_member(const nlohmann::json& object, const char* name,
                                              bool& ok) {
    const auto member = object.find(name);
    if (member == object.end()) return std::nullopt;
    if (!member->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return std::string_view(member->get_ref<const std::string&>());
}

// A random number as the visitor page's scripts write one: "0." and digits.
Text random_fraction() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, "0.%016llu",
                  static_cast<unsigned long long>(generator() % 10000000000000000ULL));
    return text;
}

// One request to the visitor system: not redirected (an answer that sends it elsewhere is
// no pass), bounded, without any cookie. Returns the body's bytes as they came and puts the
// answer's cookies in `set_cookies`; nullopt when the request failed.
std::optional<std::string> ask_visitor_system(std::string_view url, int method, Text post_data,
                                              Text extra_headers, Text& set_cookies,
                                              platform::http::HttpService* service,
                                              const StopCheck& stopped) {
    ServiceAnswer answer = request_from_service(url, {.method = method,
                                                      .limit = kPassAnswerLimit,
                                                      .post_data = std::move(post_data),
                                                      .extra_headers = std::move(extra_headers),
                                                      .no_redirect = true,
                                                      .raw_body = true,
                                                      .stopped = stopped,
                                                      .service = service});
    set_cookies = std::move(answer.set_cookies);
    if (answer.failure != 0) return std::nullopt;
    return std::move(answer.text);
}

// The pass of a visitor system's answer: from its Set-Cookie lines when they carry SUB,
// else from its body.
Text pass_of_answer(const Text& set_cookies, std::string_view body, std::string_view callback) {
    for (const Text& item : text_split(set_cookies, ";"))
        if (cookie_name(text_trim(item)) == "SUB") return visitor_cookie_from(set_cookies);
    return visitor_cookie_from_answer(body, callback);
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
    ServiceAnswer answer =
        request_from_service(url, {.cookie = cookie, .stopped = stopped, .service = service});
    if (answer.text.empty() && answer.failure != 0)
        return {{}, outcome_of_failure(answer.failure), std::move(answer.status)};
    return {std::move(answer.text), PageOutcome::page, {}, answer.truncated};
}

}  // namespace

PageOutcome outcome_of_failure(int failure) {
    switch (failure) {
        case kFetchTooLarge:
            return PageOutcome::too_large;
        case kFetchStopped:
            return PageOutcome::stopped;
        default:
            return PageOutcome::unreachable;
    }
}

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
    if (!sub) return {};
    return pass_cookie(*sub, subp ? std::optional<std::string_view>(*subp) : std::nullopt);
}

Text visitor_cookie_from_answer(std::string_view answer, std::string_view callback) {
    const auto data = successful_data(answer, callback);
    if (!data) return {};
    bool ok = true;
    const auto sub = string_member(*data, "sub", ok);
    const auto subp = string_member(*data, "subp", ok);
    if (!ok || !sub) return {};
    return pass_cookie(*sub, subp);
}

Text user_cookie_from(std::string_view configured) {
    if (configured.size() > kMaxUserCookie) return {};
    Text cookie;
    const TextList items = text_split(configured, ";");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Text pair = text_trim(items[i]);
        // Only the last item may be empty: a final ";".
        if (pair.empty() && i + 1 == items.size() && i > 0) break;
        const auto equals = pair.find('=');
        if (equals == Text::npos) return {};
        const std::string_view name = std::string_view(pair).substr(0, equals);
        const std::string_view value = std::string_view(pair).substr(equals + 1);
        if (!is_cookie_name(name) || !(value.empty() || is_cookie_value(value))) return {};
        cookie = cookie.empty() ? pair : text_concat({cookie, "; ", pair});
    }
    // The bound holds for what is sent: "a=1;b=2" becomes "a=1; b=2", longer than it came.
    if (cookie.size() > kMaxUserCookie) return {};
    return cookie;
}

Text VisitorPass::cookie() const {
    std::lock_guard lock(mutex_);
    return cookie_;
}

void VisitorPass::forget() {
    std::lock_guard lock(mutex_);
    origin_.clear();
    cookie_.clear();
    reported_ = true;
    user_cookie_.clear();
    user_cookie_refused_ = false;
    gave_up_ = false;
}

bool VisitorPass::take_kept_pass(std::string_view origin, std::string_view cookie) {
    if (origin.empty() || origin != hot_search_origin() || cookie.empty() ||
        visitor_cookie_from(cookie) != cookie)
        return false;
    std::lock_guard lock(mutex_);
    origin_ = Text(origin);
    cookie_ = Text(cookie);
    reported_ = true;
    return true;
}

bool VisitorPass::set_user_cookie(std::string_view cookie) {
    const Text checked = user_cookie_from(cookie);
    std::lock_guard lock(mutex_);
    user_cookie_ = checked;
    user_cookie_refused_ = false;
    return !checked.empty() || cookie.empty();
}

void VisitorPass::set_pass_keeper(PassKeeper keeper) {
    std::lock_guard lock(mutex_);
    keeper_ = std::move(keeper);
}

VisitorPass::Sent VisitorPass::cookie_for(const Text& origin) const {
    std::lock_guard lock(mutex_);
    if (!user_cookie_.empty() && !user_cookie_refused_) return {user_cookie_, true};
    return {origin == origin_ ? cookie_ : Text(), false};
}

bool VisitorPass::gave_up_in(PressId press) const {
    std::lock_guard lock(mutex_);
    return gave_up_ && gave_up_press_ == press;
}

void VisitorPass::give_up_in(PressId press) {
    std::lock_guard lock(mutex_);
    gave_up_ = true;
    gave_up_press_ = press;
}

void VisitorPass::report_accepted(const Text& origin, const Text& cookie) {
    PassKeeper keeper;
    {
        std::lock_guard lock(mutex_);
        if (reported_ || origin != origin_ || cookie != cookie_) return;
        reported_ = true;
        keeper = keeper_;
    }
    if (keeper) keeper(origin, cookie);
}

Text VisitorPass::pass_from_genvisitor2(std::string_view url, const StopCheck& stopped) const {
    const Text passport = visitor_origin();
    Text set_cookies;
    const auto body = ask_visitor_system(
        text_concat({passport, kPassPath}), kPostMethod,
        text_concat({kPassRequestBody, url_encode(url)}),
        text_concat({"Referer: ", visitor_page_address(url), "\r\nOrigin: ", passport}),
        set_cookies, service_, stopped);
    return body ? pass_of_answer(set_cookies, *body, kPassCallback) : Text();
}

Text VisitorPass::pass_from_older_steps(std::string_view url, const StopCheck& stopped) const {
    const Text passport = visitor_origin();
    const Text referer = text_concat({"Referer: ", visitor_page_address(url)});
    Text ignored;
    const auto id_answer = ask_visitor_system(
        text_concat({passport, kVisitorIdPath}), kPostMethod,
        text_concat({"cb=", kVisitorIdCallback, "&fp=", url_encode(kVisitorIdFingerprint)}),
        referer, ignored, service_, stopped);
    if (!id_answer) return {};
    const auto data = successful_data(*id_answer, kVisitorIdCallback);
    if (!data) return {};
    bool ok = true;
    const auto tid = string_member(*data, "tid", ok);
    if (!ok || !tid || tid->empty() || tid->size() > kMaxVisitorId) return {};
    bool new_tid = false;
    if (const auto member = data->find("new_tid"); member != data->end()) {
        if (!member->is_boolean()) return {};
        new_tid = member->get<bool>();
    }
    std::int64_t confidence = 100;  // what the page's script assumes without one
    if (const auto member = data->find("confidence"); member != data->end()) {
        if (!member->is_number_integer()) return {};
        confidence = member->get<std::int64_t>();
        if (confidence < 0 || confidence > 999) return {};
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "&w=%d&c=%03d&gc=&cb=", new_tid ? 3 : 2,
                  static_cast<int>(confidence));

    Text set_cookies;
    const auto answer = ask_visitor_system(
        text_concat({passport, kIncarnatePath, url_encode(*tid), tail, kIncarnateCallback,
                     "&from=weibo&_rand=", random_fraction()}),
        kGetMethod, {}, referer, set_cookies, service_, stopped);
    return answer ? pass_of_answer(set_cookies, *answer, kIncarnateCallback) : Text();
}

Text VisitorPass::request_pass(std::string_view url, const StopCheck& stopped) const {
    Text cookie = pass_from_genvisitor2(url, stopped);
    if (!cookie.empty() || (stopped && stopped())) return cookie;
    platform::log::info(platform::log::kHotSearch,
                        "genvisitor2 gave no visitor pass: the older two steps are tried");
    return pass_from_older_steps(url, stopped);
}

ServicePage VisitorPass::fetch(std::string_view url, const RequestContext& context) {
    const StopCheck& stopped = context.stopped;
    const Text origin = hot_search_origin();
    if (!on_service(url, origin)) return get_page(url, {}, service_, stopped);

    const Sent sent = cookie_for(origin);
    ServicePage page = get_page(url, sent.cookie, service_, stopped);
    if (page.outcome != PageOutcome::page) return page;
    if (!is_visitor_system_page(page.text)) {
        if (!sent.users) report_accepted(origin, sent.cookie);
        return page;
    }
    // Both ways refused earlier in this press: the page is taken as it came.
    if (gave_up_in(context.press)) return page;

    if (sent.users) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = !std::exchange(user_cookie_refused_, true);
        }
        if (first)
            platform::log::warning(platform::log::kHotSearch,
                                   "the service did not accept the configured cookie: a visitor "
                                   "pass is asked for instead");
    }

    // The service wants a pass, or a new one: one is asked for, and the request repeated once.
    const Text cookie = request_pass(url, stopped);
    // A stop is no refusal: the next request may ask again.
    if (cookie.empty() && stopped && stopped()) return {{}, PageOutcome::stopped, {}};
    if (cookie.empty()) {
        platform::log::warning(platform::log::kHotSearch,
                               "the visitor system gave no usable visitor pass");
        give_up_in(context.press);
        return {{}, PageOutcome::pass_refused, {}};
    }
    platform::log::info(platform::log::kHotSearch,
                        "the service asked for a visitor pass: one was given");
    {
        std::lock_guard lock(mutex_);
        origin_ = origin;
        cookie_ = cookie;
        reported_ = false;
    }
    page = get_page(url, cookie, service_, stopped);
    if (page.outcome == PageOutcome::page && is_visitor_system_page(page.text)) {
        platform::log::warning(platform::log::kHotSearch,
                               "the service did not accept the visitor pass it asked for");
        give_up_in(context.press);
        return {{}, PageOutcome::pass_refused, {}};
    }
    if (page.outcome == PageOutcome::page) report_accepted(origin, cookie);
    return page;
}

VisitorPass& visitor_pass() {
    // Never destroyed: broadcast threads may still fetch while the process exits.
    static VisitorPass* pass = new VisitorPass();
    return *pass;
}

}  // namespace sorvane
