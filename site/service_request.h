// Every request the program makes to the service for itself, and its bounds: how much of an
// answer is read, how long a request may take in all, and how a stop ends one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http_service.h"
#include "text/text.h"
#include "web/fetch_page.h"

namespace sorvane {

// The longest answer read, by kind; a longer one is abandoned as too large.
inline constexpr std::size_t kPageLimit = std::size_t{16} << 20;        // ranking, topic pages
inline constexpr std::size_t kPassAnswerLimit = std::size_t{64} << 10;  // the visitor system
inline constexpr std::size_t kJsonLimit = std::size_t{4} << 20;         // the JSON ranking

// How much of what the service says is kept, whatever it sends: rows listed from the ranking
// page (the real ranking has about 50; the rest are left out, with one line in the log), and
// the characters of a title and of a lead (cut with "…", shown and spoken so).
inline constexpr int kMaxRankingRows = 200;
inline constexpr int kMaxTitleCharacters = 200;
inline constexpr int kMaxLeadCharacters = 2000;

// `gbk` when it has at most `max_characters` characters; otherwise its first
// max_characters - 1 characters and "…", cut between two characters, never inside one.
inline std::string cut_to_characters(std::string_view gbk, int max_characters) {
    constexpr std::string_view kEllipsis = "\xA1\xAD";  // "…" in GBK
    std::size_t end = 0;                                // the end of the characters kept so far
    std::size_t keep = 0;  // the end of the first max_characters - 1 of them
    for (int count = 0; end < gbk.size(); ++count) {
        if (count == max_characters - 1) keep = end;
        if (count == max_characters) return std::string(gbk.substr(0, keep)) += kEllipsis;
        const auto byte = static_cast<unsigned char>(gbk[end]);
        end += byte >= 0x81 && byte <= 0xFE && end + 1 < gbk.size() ? 2 : 1;
    }
    return std::string(gbk);
}

// Every request ends after this long in all, however slowly its bytes come.
inline constexpr int kRequestDeadlineSeconds = 60;

// Asked while a request runs; true ends it within a second (停止, a newer press, the close).
// Empty: the request is never stopped.
using StopCheck = std::function<bool()>;

// Which press a request is made for: the broadcast turn of that press of the fetch button
// (its own pages and its broadcast's topic pages alike); 0 outside any press.
using PressId = std::uint64_t;

// What a request of the site's client is told of the press it serves: when to stop, and
// which press it is, so that what a press gave up on is not asked again in the same press.
struct RequestContext {
    StopCheck stopped;
    PressId press = 0;
};

// One request of the program: fetch_page with the program's bounds (at most `limit` bytes
// read, kRequestDeadlineSeconds in all, `stopped` asked while it runs) and fetch_page's fixed
// request headers otherwise.
struct ServiceRequest {
    int method = kGetMethod;
    std::size_t limit = kPageLimit;
    Text post_data{};
    Text extra_headers{};  // header lines separated by CR LF, no final CR LF
    Text cookie{};         // sent as "Cookie: " when not empty, never merged with the answer's
    bool no_redirect = false;
    // True: `text` holds the body's bytes as they came (a JSON answer, UTF-8), not the page
    // decoded to GBK.
    bool raw_body = false;
    StopCheck stopped{};
    platform::http::HttpService* service = nullptr;  // nullptr: the system's
};

// What one request gave, as one value.
struct ServiceAnswer {
    Text text;               // the page in GBK (the body's bytes with raw_body); empty on a failure
    Text status;             // the answer's status text, or fetch_page's failure message
    int failure = 0;         // fetch_page's failure code; 0 when an answer came
    bool truncated = false;  // the body came cut short; `text` holds what was read
    Text set_cookies;        // the answer's Set-Cookie items ("a=1; b=2"), as fetch_page gives them
};

// GET (or request.method) of `url` as `request` says. Never throws for a failure of the
// request: it is in `failure` and `status`.
ServiceAnswer request_from_service(std::string_view url, const ServiceRequest& request = {});

}  // namespace sorvane
