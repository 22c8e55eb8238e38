// Pages of the hot-search service, fetched the way a browser with a visitor cookie gets them.
//
// The service answers a visitor without its cookie with a redirect to its visitor system on
// a second host (visitor_origin), whose page holds no topic. A browser then asks that host
// for a visitor pass (the cookies SUB and SUBP) and repeats the request with it. So does
// VisitorPass, and only when the service asks for it: until a request has landed on the
// visitor system, every request goes out as a plain GET of fetch_page with nothing added.
// Once a pass is held it is sent with every later request to the service, for the rest of
// the run; when the service no longer accepts it, one new pass is asked for. A new pass the
// service has taken goes to the keeper (set_pass_keeper), through which the program keeps it
// for the next run.
#pragma once

#include <functional>
#include <mutex>

#include "platform/http/http_service.h"
#include "site/service_request.h"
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

// What a request that failed with fetch_page's failure code `failure` (not 0) came to.
PageOutcome outcome_of_failure(int failure);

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
    // carries the user's cookie while the service takes it, else the pass held for that
    // origin, if any ("Cookie: SUB=…; SUBP=…"); when the answer is the visitor system's
    // page, one pass is asked for (each way at most once) and the request repeated with it,
    // once. Any other address is fetched plainly and never carries a cookie.
    // Safe to call from several threads at once.
    // Every request is bounded as service_request.h says; `context.stopped` ends it early.
    // When both ways to a pass were refused, no pass is asked for again during the same
    // `context.press`.
    ServicePage fetch(std::string_view url, const RequestContext& context = {});

    // The pass held ("SUB=…" or "SUB=…; SUBP=…"), empty while none is held; never the
    // user's cookie.
    Text cookie() const;
    // Drops the pass held, the user's cookie and what the current press gave up on, so the
    // next request goes out as if the run had just begun without either. The keeper stays.
    void forget();

    // A pass kept from an earlier run, for the service at `origin`: held from now on when
    // `origin` is hot_search_origin() and `cookie` is a pass as visitor_cookie_from gives
    // one; false, and nothing changes, otherwise. It is not handed to the keeper again.
    bool take_kept_pass(std::string_view origin, std::string_view cookie);

    // The cookie the user configured, sent with every request to the service from now on in
    // place of any pass, until the service sends a request of it to the visitor system: then
    // one warning, and a pass is asked for as usual and used instead for the rest of the run.
    // False, and no cookie is held, when `cookie` is not one user_cookie_from accepts; the
    // empty text removes it.
    bool set_user_cookie(std::string_view cookie);

    // Told of every new pass once the service has taken it: the origin it is for and the
    // cookie text, to be kept for the next run. Called on the thread whose request minted
    // the pass, without any lock held; an empty keeper (the default) keeps nothing.
    using PassKeeper = std::function<void(const Text& origin, const Text& cookie)>;
    void set_pass_keeper(PassKeeper keeper);

private:
    // What a request to the service carries.
    struct Sent {
        Text cookie;
        bool users = false;  // the user's cookie, not a pass
    };
    Sent cookie_for(const Text& origin) const;
    // A new pass for a request of `url` that landed on the visitor system, as a cookie text;
    // the empty text when both ways refused or answered with nothing usable.
    // Each request ends early when `stopped` says so.
    Text request_pass(std::string_view url, const StopCheck& stopped) const;
    Text pass_from_genvisitor2(std::string_view url, const StopCheck& stopped) const;
    Text pass_from_older_steps(std::string_view url, const StopCheck& stopped) const;
    bool gave_up_in(PressId press) const;
    void give_up_in(PressId press);
    // Hands the pass held to the keeper when it has not been handed yet and `cookie` is it.
    void report_accepted(const Text& origin, const Text& cookie);

    platform::http::HttpService* service_;
    mutable std::mutex mutex_;
    Text origin_;  // the hot-search origin the pass was given for
    Text cookie_;
    bool reported_ = true;  // the pass held has gone to the keeper (or needs not)
    Text user_cookie_;
    bool user_cookie_refused_ = false;
    bool gave_up_ = false;
    PressId gave_up_press_ = 0;
    PassKeeper keeper_;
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

// The cookie text for the pass in the body of a visitor system's answer: the JSONP call of
// `callback` ("visitor_gray_callback", "cross_domain") whose JSON object has "retcode"
// 20000000 and a "data" object with the string "sub" and, optionally, the string "subp"; both
// are checked as visitor_cookie_from checks them. The empty text for anything else: no such
// call, no JSON, another retcode, a value of another type or one that fails the checks.
Text visitor_cookie_from_answer(std::string_view answer, std::string_view callback);

// The cookie the user configured, as it is sent: cookie pairs "name=value" separated by ";"
// (white space around them and a final ";" allowed), written back as "a=1; b=2". Every name
// is a token (no control character, space or separator), every value cookie octets as
// visitor_cookie_from says (it may be empty), and the whole text at most 4096 bytes. The
// empty text when it is not such a cookie.
Text user_cookie_from(std::string_view configured);

}  // namespace sorvane
