// The site's visitor pass: the pass's values, a stopped pass request and the answers' bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "site/jsonp.h"
#include "site/origins.h"
#include "site/visitor_pass.h"
#include "tests/site/site_state.h"
#include "tests/support/eventually.h"
#include "tests/support/test_server.h"

namespace sorvane {
namespace {

using testing::eventually;
const std::string kRankingPath = "/top/summary?cate=realtimehot";

// ---- The pass's values ------------------------------------------------------------------

struct CookieCase {
    std::string returned_cookies;
    std::string expected;
    const char* why;
};

TEST(VisitorCookie, KeepsOnlyASafeSubAndSubp) {
    const CookieCase cases[] = {
        {"SUB=_2A25abc-_x; SUBP=0033Wr-9D9W; SRT=D.q; SRF=1", "SUB=_2A25abc-_x; SUBP=0033Wr-9D9W",
         "the pass; the passport's own cookies are dropped"},
        {"SUB=_2A25abc", "SUB=_2A25abc", "SUB alone"},
        {"SUBP=0033Wr; SRT=D.q", "", "no SUB: no pass"},
        {"", "", "no cookie at all"},
        {"SUB=", "", "an empty value"},
        {"SUB", "", "a name without a value"},
        {"sub=abc", "", "names are compared exactly"},
        {"SUB=ab\rcd; SUBP=0033", "", "a CR inside the value"},
        {"SUB=ab\ncd", "", "a LF inside the value"},
        {"SUB=ab cd", "", "a space inside the value"},
        {"SUB=\"abc\"", "", "quotes"},
        {"SUB=a,b", "", "a comma"},
        {"SUB=a\\b", "", "a backslash"},
        {"SUB=\xB0\xA1", "", "a byte that is not ASCII"},
        {"SUB=abc; SUBP=x\ry", "", "an unsafe SUBP refuses the whole pass"},
        {"SUB=first; SUB=second", "SUB=first", "the first SUB counts"},
        {"SUB=" + std::string(4096, 'a'), "SUB=" + std::string(4096, 'a'), "4 KB is allowed"},
        {"SUB=" + std::string(4097, 'a'), "", "longer than 4 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(visitor_cookie_from(c.returned_cookies), c.expected);
    }
}

TEST(VisitorSystemPage, IsKnownByItsTitle) {
    EXPECT_TRUE(is_visitor_system_page("<html><head><title>Sina Visitor System</title>"));
    EXPECT_TRUE(is_visitor_system_page("<TITLE>\n Sina Visitor System </TITLE><script>"));
    EXPECT_FALSE(is_visitor_system_page("<title>实时热搜榜</title>Sina Visitor System"));
    EXPECT_FALSE(is_visitor_system_page(""));
}

// A stop while the visitor system is slow to answer ends the pass request as a stop, not as a
// refusal: the next request asks again.
TEST(VisitorPassRequest, AStopEndsAPassRequestWithoutGivingUp) {
    testing::SiteState site_state;
    const std::string config =
        R"({"listeners": [{"name": "service", "routes": {"*": {"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:visitor}/visitor/visitor?url=x"]]}}}, {"name": "visitor", "routes": {"/visitor/genvisitor2": {"delay": 2, "body": "{}"}, "/visitor/visitor*": {"body": "<title>Sina Visitor System</title>"}}}]})";
    test::TestServer server(config);
    ASSERT_TRUE(server.ok()) << server.error();
    set_hot_search_origin(server.url("service", ""));
    set_visitor_origin(server.url("visitor", ""));
    const std::string url = server.url("service", kRankingPath);

    // Stops once the service has the request for a pass in hand, which it answers late.
    const auto posts = [&] {
        int count = 0;
        for (const auto& r : server.requests()) count += r.request_line().starts_with("POST ");
        return count;
    };
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        eventually([&] { return posts() >= 1; });
        stop = true;
    });
    const auto began = std::chrono::steady_clock::now();
    const ServicePage page = visitor_pass().fetch(url, {[&] { return stop.load(); }});
    const auto took = std::chrono::steady_clock::now() - began;
    stopper.join();
    EXPECT_EQ(page.outcome, PageOutcome::stopped);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the older steps were not tried after the stop";

    stop = false;
    std::thread again_stopper([&] {
        eventually([&] { return posts() >= 2; });
        stop = true;
    });
    EXPECT_EQ(visitor_pass().fetch(url, {[&] { return stop.load(); }}).outcome,
              PageOutcome::stopped);
    again_stopper.join();
    EXPECT_EQ(posts(), 2) << "each request asked genvisitor2 once, the second one too";
}

// ---- The answers' bodies ------------------------------------------------------------------

struct AnswerCase {
    std::string answer;
    std::string expected;
    const char* why;
};

std::string gray(const std::string& json_text) {
    return "window.visitor_gray_callback && visitor_gray_callback(" + json_text + ");";
}

TEST(VisitorCookieFromAnswer, TakesOnlyASuccessfulSafePass) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const AnswerCase cases[] = {
        {gray(
             R"({"retcode":20000000,"msg":"succ","data":{"sub":"_2A25x-y","subp":"0033W","alt":""}})"),
         "SUB=_2A25x-y; SUBP=0033W", "today's answer"},
        {R"(visitor_gray_callback ( {"retcode":20000000,"data":{"sub":"_2A25x"}} ) ;
)",
         "SUB=_2A25x", "spaces around the call, SUB alone"},
        {gray(R"({"retcode":20000000,"data":{"sub":"_2A25x","subp":"0033W"}})") + "\n;;  ",
         "SUB=_2A25x; SUBP=0033W", "white space and semicolons after it"},
        {gray(R"({"retcode":50111299,"msg":"fail","data":{"sub":"_2A25x"}})"), "", "a refusal"},
        {gray(R"({"retcode":"20000000","data":{"sub":"_2A25x"}})"), "", "a retcode string"},
        {gray(R"({"retcode":20000000.5,"data":{"sub":"_2A25x"}})"), "", "a retcode fraction"},
        {gray(R"({"data":{"sub":"_2A25x"}})"), "", "no retcode"},
        {gray(R"({"retcode":20000000,"data":[]})"), "", "data an array"},
        {gray(R"({"retcode":20000000,"data":{"sub":5}})"), "", "sub a number"},
        {gray(R"({"retcode":20000000,"data":{"sub":"_2A25x","subp":null}})"), "", "subp null"},
        {gray(R"({"retcode":20000000,"data":{"subp":"0033W"}})"), "", "no sub"},
        {gray(R"({"retcode":20000000,"data":{"sub":""}})"), "", "an empty sub"},
        {gray(R"({"retcode":20000000,"data":{"sub":"a;b"}})"), "", "a semicolon in sub"},
        {gray(R"({"retcode":20000000,"data":{"sub":"a\r\nb"}})"), "", "an escaped CR LF"},
        {gray(R"({"retcode":20000000,"data":{"sub":"a\u0000b"}})"), "", "an escaped NUL"},
        {gray(R"({"retcode":20000000,"data":{"sub":"\u4e2d"}})"), "", "a character beyond ASCII"},
        {gray(R"({"retcode":20000000,"data":{"sub":")" + std::string(4097, 'a') + R"("}})"), "",
         "a sub longer than 4 KB"},
        {gray(R"({"retcode":20000000,"data":{"sub":"ok","subp":")" + std::string(4097, 'a') +
              R"("}})"),
         "", "a subp longer than 4 KB"},
        {gray(R"({"retcode":20000000,"data":{"sub":"_2A25x"})"), "", "JSON cut short"},
        {gray(R"({"retcode":20000000,"data":{"sub":"_2A25x"}} trailing)"), "",
         "text after the JSON"},
        {gray(R"({"retcode":20000000,"data":{"sub":"_2A25x"}})") + " alert(1)", "",
         "code after the call"},
        {R"({"retcode":20000000,"data":{"sub":"_2A25x"}})", "", "bare JSON, no call"},
        {R"(other_callback({"retcode":20000000,"data":{"sub":"_2A25x"}});)", "",
         "another callback"},
        {R"(xvisitor_gray_callback({"retcode":20000000,"data":{"sub":"_2A25x"}});)", "",
         "a longer name ending in the callback's"},
        {gray("[" + gray("1") + "]"), "", "a call inside the call"},
        {gray(deep), "", "nested 100 000 deep"},
        {gray(std::string("{\"retcode\":20000000,\"data\":{\"sub\":\"a\xff\"}}")), "",
         "invalid UTF-8"},
        {std::string("visitor_gray_callback(\0{})", 26), "", "a NUL byte"},
        {"", "", "nothing"},
        {"visitor_gray_callback(", "", "an open call"},
        {"<html>not json</html>", "", "a page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(visitor_cookie_from_answer(c.answer, "visitor_gray_callback"), c.expected);
    }
    // A 10 MB answer holding one long value.
    const std::string big =
        gray(R"({"retcode":20000000,"data":{"sub":")" + std::string(10 << 20, 'a') + R"("}})");
    EXPECT_EQ(visitor_cookie_from_answer(big, "visitor_gray_callback"), "");
    EXPECT_EQ(
        visitor_cookie_from_answer(
            R"(cross_domain({"retcode":20000000,"msg":"succ","data":{"sub":"s","subp":"p"}}))",
            "cross_domain"),
        "SUB=s; SUBP=p");
}

TEST(JsonpPayload, IsTheTextBetweenTheCallsParentheses) {
    EXPECT_EQ(jsonp_payload("cb({\"a\":\"(x)\"});", "cb"), "{\"a\":\"(x)\"}");
    EXPECT_EQ(jsonp_payload("window.cb && cb([1,2])", "cb"), "[1,2]");
    EXPECT_EQ(jsonp_payload("f(1)", ""), "1");
    EXPECT_EQ(jsonp_payload("cb()", "cb"), "");
    EXPECT_EQ(jsonp_payload("cb(1) x", "cb"), std::nullopt);
    EXPECT_EQ(jsonp_payload("cb", "cb"), std::nullopt);
    EXPECT_EQ(jsonp_payload(")cb(", "cb"), std::nullopt);
    EXPECT_FALSE(
        parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
    EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
    EXPECT_TRUE(parse_json(" {\"a\":\"[[[[\"} "));
    EXPECT_FALSE(parse_json("{} {}"));
}

// `count` pairs "a=b" as a user may write them ("a=b;a=b;"), and as they are sent.
std::string many_pairs(int count) {
    std::string pairs;
    for (int i = 0; i < count; ++i) pairs += "a=b;";
    return pairs;
}
std::string spaced_pairs(int count) {
    std::string pairs = "a=b";
    for (int i = 1; i < count; ++i) pairs += "; a=b";
    return pairs;
}

TEST(UserCookie, IsCookiePairsOfValidOctets) {
    const CookieCase cases[] = {
        {"SUB=_2A25x", "SUB=_2A25x", "a SUB copied from a browser"},
        {"  SUB=_2A25x;SUBP=0033W ;  theme=dark;", "SUB=_2A25x; SUBP=0033W; theme=dark",
         "pairs written back evenly, a final semicolon"},
        {"a=; b=1", "a=; b=1", "an empty value"},
        {"SUB=x=y", "SUB=x=y", "an equals sign in the value"},
        {"", "", "nothing"},
        {";", "", "only a semicolon"},
        {"SUB=a;; b=1", "", "an empty pair inside"},
        {"SUB", "", "a name without a value"},
        {"=abc", "", "a value without a name"},
        {"S B=1", "", "a space in the name"},
        {"SUB=a b", "", "a space in the value"},
        {"SUB=a\r\nX-Injected: 1", "", "a line break"},
        {"SUB=\xd6\xd0", "", "bytes beyond ASCII"},
        {"SUB=\"x\"", "", "quotes"},
        {"SUB=" + std::string(4092, 'a'), "SUB=" + std::string(4092, 'a'), "4096 bytes"},
        {"SUB=" + std::string(4093, 'a'), "", "longer than 4096 bytes"},
        // Found by fuzzing: 4092 bytes as written, 5113 with a space after each ";".
        {many_pairs(1023), "", "within the bound as written, beyond it as sent"},
        {many_pairs(819), spaced_pairs(819), "4093 bytes as sent"},
        {many_pairs(820), "", "4098 bytes as sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(user_cookie_from(c.returned_cookies), c.expected);
    }
}

}  // namespace
}  // namespace sorvane
