// Pages of the hot-search service, fetched the way a browser with a visitor cookie gets them.
//
// The service answers a visitor without its cookie with a redirect to its visitor system on
// a second host (visitor_origin), whose page holds no topic. A browser then asks that host
// for a visitor pass (the cookies SUB and SUBP) and repeats the request with it. So does
// VisitorPass, and only when the service asks for it: until a request has landed on the
// visitor system, every request goes out as a plain GET of fetch_page with nothing added.
// Once a pass is held it is sent with every later request to the service, for the rest of
// the run; when the service no longer accepts it, one new pass is asked for. Nothing is
// ever written to disk.
#pragma once

#include <mutex>

#include "hotsearch/service_request.h"
#include "platform/http/http_service.h"
#include "text/text.h"

namespace sorvane {

// What became of one request to the service.
enum class PageOutcome {
    page,          // an answer came (it may still hold no topic)
    unreachable,   // fetch_page failed; `failure` holds its message
    pass_refused,  // the visitor system gave no usable pass, or did not accept it
    too_large,     // the answer was longer than its kind may be (service_request.h)
    stopped,       // the StopCheck ended the request
};

struct ServicePage {
    Text text;  // the page in GBK; the empty text unless `outcome` is page
    PageOutcome outcome = PageOutcome::page;
    Text failure;            // fetch_page's failure message (GBK) when unreachable
    bool truncated = false;  // the page came cut short; `text` holds what was read
};

class VisitorPass {
public:
    // `service`: the HTTP service every request goes through; nullptr is the system's.
    explicit VisitorPass(platform::http::HttpService* service = nullptr) : service_(service) {}
    VisitorPass(const VisitorPass&) = delete;
    VisitorPass& operator=(const VisitorPass&) = delete;

    // GET of `url`. An address on the hot-search service (hot_search_origin followed by "/")
    // carries the pass held for that origin, if any, as "Cookie: SUB=…; SUBP=…"; when the
    // answer is the visitor system's page, one pass is asked for and the request repeated
    // with it, once. Any other address is fetched plainly and never carries the pass.
    // Safe to call from several threads at once.
    // Every request is bounded as service_request.h says; `stopped` ends it early.
    ServicePage fetch(std::string_view url, const StopCheck& stopped = {});

    // The cookie text held ("SUB=…" or "SUB=…; SUBP=…"), empty while none is held.
    Text cookie() const;
    // Drops the pass held, so the next request goes out as if the run had just begun.
    void forget();

private:
    // A new pass for a request of `url` that landed on the visitor system, as a cookie text;
    // the empty text when the visitor system refused or answered with nothing usable.
    Text request_pass(std::string_view url);
    Text held_for(const Text& origin) const;

    platform::http::HttpService* service_;
    mutable std::mutex mutex_;
    Text origin_;  // the hot-search origin the pass was given for
    Text cookie_;
};

// The program's pass, shared by the retrieval and every broadcast and kept for the run.
// Tests that talk to a service of their own call forget() first.
VisitorPass& visitor_pass();

// True when a page is the visitor system's: its title is "Sina Visitor System".
bool is_visitor_system_page(std::string_view page);

// The cookie text for a visitor system's answer, from the Set-Cookie items fetch_page
// collected ("SUB=…; SUBP=…; SRT=…"): "SUB=<value>", then "; SUBP=<value>" when the answer
// set one. The empty text when SUB is missing or either value is not a cookie value a
// request may carry (empty, longer than 4096 bytes, or holding anything but the cookie
// octets: no control character, space, quote, comma, semicolon, backslash or non-ASCII
// byte). Every other cookie of the answer is dropped.
Text visitor_cookie_from(std::string_view returned_cookies);

}  // namespace sorvane
