// Today's hot-search service through the press: the visitor pass, the titles of today's
// links, and the empty list that says why.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/http/curl_http_service.h"
#include "site/jsonp.h"
#include "site/origins.h"
#include "site/visitor_pass.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_controls.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_server.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::gbk;
using testing::u16;
namespace cp = platform::codepage;
using testing::FakeControls;
using testing::kWelcome;
using testing::RecordingVoice;
using testing::SampleFlavour;
using testing::SampleRequest;
using testing::SampleService;
const std::string kRankingPath = "/top/summary?cate=realtimehot";

// ---- The title rule ---------------------------------------------------------------------

struct TitleCase {
    std::string link;  // after the origin
    std::string title_utf8;
    const char* why;
};

TEST(TopicTitle, IsTheQParameterDecodedWithoutItsHashMarks) {
    const std::string origin = "https://s.example";
    const TitleCase cases[] = {
        {"/weibo?q=%23ABC%23&Refer=", "ABC", "an old link"},
        {"/weibo?q=%23ABC%23&t=31&band_rank=3&Refer=", "ABC",
         "today's parameters before &Refer= stay out of the title"},
        {"/weibo?q=%23ABC%23&Refer=", "ABC", "the pinned row, cut at its &Refer= like the others"},
        {"/weibo?q=ABC&t=31&band_rank=4&Refer=", "ABC", "a keyword without # marks"},
        {"/weibo?q=%23A%20B%23&t=31&band_rank=1&Refer=", "A B", "%20 is a space"},
        {"/weibo?q=%23A+B%23&Refer=", "A+B", "+ is kept as it stands"},
        {"/weibo?q=%23%E4%B8%AD%E6%96%87%23&t=31&band_rank=2&Refer=", "中文",
         "a Chinese keyword becomes GBK"},
        {"/weibo?q=&t=31&Refer=", "", "an empty q"},
        {"/weibo/other?q=%23ABC%23&Refer=", "", "not a topic search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(topic_title(origin + c.link, origin), gbk(c.title_utf8));
    }
    // Upper-case markup keeps its opener, so the link does not start with the origin.
    EXPECT_EQ(topic_title("<A HREF=\"/weibo?q=%23ABC%23&Refer=", origin), "");
}

// ---- End to end --------------------------------------------------------------------------

class VisitorPassTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.Initialize()); }
    void TearDown() override {
        broadcast_active.store(0);
        EXPECT_TRUE(waiter.wait_all());
    }

    void point_at(const SampleService& service) {
        set_hot_search_origin(service.origin());
        set_visitor_origin(service.visitor_origin());
    }

    // One press; waits until the voice has been handed `texts` texts in all.
    void press(size_t texts) {
        fetch_hot_search_list(controls, engine, waiter.ended());
        EXPECT_TRUE(eventually([&] { return voice.spoken().size() >= texts; }));
    }

    std::vector<std::u16string> spoken() const { return voice.spoken_texts(); }

    testing::ProgramState program_state_;
    testing::BroadcastWaiter waiter;
    RecordingVoice voice;
    SpeechEngine engine;
    FakeControls controls;
};

// Titles with a space and without Chinese, so the links can be written out; the sample
// service writes the fourth ranked topic ("Echo") without # marks and puts an advert row
// after the third.
const std::vector<testing::SampleTopic> kTopics = {
    {"Alpha", "a"}, {"Bravo one", "b"}, {"Charlie", "c"},
    {"Delta", "d"}, {"Echo", "e"},      {"Foxtrot", ""},  // a topic without a lead
};
const std::vector<std::string> kTopicPaths = {
    "/weibo?q=%23Alpha%23&Refer=",
    "/weibo?q=%23Bravo%20one%23&t=31&band_rank=1&Refer=",
    "/weibo?q=%23Charlie%23&t=31&band_rank=2&Refer=",
    "/weibo?q=%23Delta%23&t=31&band_rank=3&Refer=",
    "/weibo?q=Echo&t=31&band_rank=4&Refer=",
    "/weibo?q=%23Foxtrot%23&t=31&band_rank=5&Refer=",
};

std::vector<std::u16string> sentences() {
    std::vector<std::u16string> out{u16(kWelcome)};
    for (size_t i = 0; i < kTopics.size(); ++i)
        out.push_back(u16("第" + std::to_string(i + 1) + "条，" + kTopics[i].title_utf8 + "，" +
                          kTopics[i].lead_utf8));
    return out;
}

// What a request looked like, as the service or its visitor system saw it.
struct Seen {
    std::string site, method;
    bool with_pass;
    std::string path;  // "" where the test does not care
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* out) {
    *out << s.site << " " << s.method << (s.with_pass ? " (pass) " : " ") << s.path;
}
std::vector<Seen> seen(const std::vector<SampleRequest>& records, bool keep_visitor_paths = false) {
    std::vector<Seen> out;
    for (const auto& r : records)
        out.push_back({r.site, r.method, !r.sub.empty(),
                       r.site == "service" || keep_visitor_paths ? r.path : ""});
    return out;
}

TEST_F(VisitorPassTest, TheRankingIsListedThroughOnePassThatEveryLaterRequestCarries) {
    SampleService service(kTopics, {}, SampleFlavour::today);
    ASSERT_TRUE(service.running());
    point_at(service);
    testing::LogCapture log;

    press(1 + kTopics.size());
    EXPECT_EQ(spoken(), sentences());
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), kTopics.size()) << "the advert row is not a topic";
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, kTopics[i].title_utf8);
        EXPECT_EQ(rows[i].link, service.origin() + kTopicPaths[i]);
        EXPECT_EQ(rows[i].content, kTopics[i].lead_utf8);
    }
    EXPECT_EQ(controls.empty_reason(), "");

    // The plain request first; its redirect to the visitor system; one pass; the ranking
    // again with it; then every topic with it, in row order.
    std::vector<Seen> expected = {{"service", "GET", false, kRankingPath},
                                  {"visitor", "GET", false, ""},
                                  {"visitor", "POST", false, ""},
                                  {"service", "GET", true, kRankingPath}};
    for (const auto& path : kTopicPaths) expected.push_back({"service", "GET", true, path});
    ASSERT_TRUE(eventually([&] { return service.records().size() >= expected.size(); }));
    const auto records = service.records();
    EXPECT_EQ(seen(records), expected);
    const std::string pass = records[3].sub;
    for (size_t i = 3; i < records.size(); ++i) EXPECT_EQ(records[i].sub, pass);
    EXPECT_EQ(visitor_pass().cookie().substr(0, 4 + pass.size()), "SUB=" + pass);
    // No warning on success; the retrieval's own lines are two a user can turn on. No line
    // holds the pass.
    std::vector<std::string> lines;
    for (const auto& line : log.take()) {
        EXPECT_EQ(line.message.find(pass), std::string::npos) << line.message;
        // A topic without a lead asks its detail page, which this test puts nowhere.
        if (line.message.find("/topic/detail") != std::string::npos) continue;
        EXPECT_NE(line.level, platform::log::Level::warning) << line.message;
        if (line.category == "sorvane.hotsearch")
            lines.push_back(line.category + ": " + line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "sorvane.hotsearch: the service asked for a visitor pass: one was given",
                         "sorvane.hotsearch: 6 topics listed from the ranking page"}));

    // A second press goes out with the pass held: no visitor system, no new pass.
    EXPECT_TRUE(waiter.wait_all());
    press(2 * (1 + kTopics.size()));
    ASSERT_TRUE(eventually([&] { return service.records().size() >= 2 * expected.size() - 3; }));
    const auto again = service.records();
    std::vector<Seen> second = {{"service", "GET", true, kRankingPath}};
    for (const auto& path : kTopicPaths) second.push_back({"service", "GET", true, path});
    EXPECT_EQ(seen({again.begin() + static_cast<long>(expected.size()), again.end()}), second);
    for (size_t i = expected.size(); i < again.size(); ++i) EXPECT_EQ(again[i].sub, pass);
}

TEST_F(VisitorPassTest, AKeptPassTheServiceNoLongerAcceptsIsReplacedOnce) {
    controls.contents = false;  // list mode: no topic pages, only the ranking
    std::string first_pass;
    int port = 0;
    {
        SampleService first(kTopics, {}, SampleFlavour::today);
        ASSERT_TRUE(first.running());
        point_at(first);
        press(2);
        ASSERT_EQ(first.records().size(), 4u);
        first_pass = first.records()[3].sub;
        port = first.port();
    }
    // A new instance on the same address knows nothing of the passes the old one gave.
    SampleService second(kTopics, {}, SampleFlavour::today, port);
    ASSERT_TRUE(second.running());
    point_at(second);
    press(4);
    EXPECT_EQ(controls.rows().size(), kTopics.size());
    const auto records = second.records();
    const std::vector<Seen> expected = {{"service", "GET", true, kRankingPath},
                                        {"visitor", "GET", false, ""},
                                        {"visitor", "POST", false, ""},
                                        {"service", "GET", true, kRankingPath}};
    EXPECT_EQ(seen(records), expected);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].sub, first_pass);
    EXPECT_NE(records[3].sub, first_pass);
}

TEST_F(VisitorPassTest, ARefusedPassLeavesTheListEmptyAndSaysWhy) {
    SampleService service(kTopics, {}, SampleFlavour::today_refusing_passes);
    ASSERT_TRUE(service.running());
    point_at(service);
    testing::LogCapture log;
    press(2);
    EXPECT_TRUE(waiter.wait_all());
    EXPECT_EQ(spoken(), (std::vector<std::u16string>{u16(kWelcome),
                                                     u16("暂时无法获取热搜榜，请稍后再试。")}));
    EXPECT_TRUE(controls.rows().empty());
    EXPECT_EQ(controls.empty_reason(), gbk("热搜服务拒绝了访客通行证，备用热搜接口也无法连接"));
    // genvisitor2 refuses, then the older steps' first one: no visitor id, so no incarnate.
    const std::vector<Seen> expected = {{"service", "GET", false, kRankingPath},
                                        {"visitor", "GET", false, ""},
                                        {"visitor", "POST", false, ""},
                                        {"visitor", "POST", false, ""}};
    EXPECT_EQ(seen(service.records()), expected);
    EXPECT_EQ(visitor_pass().cookie(), "");
    // The JSON ranking asked next is not there (the fixture points it nowhere).
    EXPECT_EQ(
        log.take_warnings(),
        (std::vector<std::string>{
            "sorvane.hotsearch: the visitor system gave no usable visitor pass",
            "sorvane.hotsearch: the ranking page lists no topic (" + service.origin() +
                " refused the visitor pass): asking the JSON ranking",
            "sorvane.web: GET http://127.0.0.1:1/ajax/side/hotSearch failed: 711 发送请求失败!",
            "sorvane.hotsearch: the JSON ranking lists no topic either (http://127.0.0.1:1 "
            "could not be reached: 711 发送请求失败!)"}));

    // The next press clears the reason; an unreachable service says so in a user's words.
    set_hot_search_origin("http://127.0.0.1:1");
    press(2);
    EXPECT_TRUE(controls.rows().empty());
    EXPECT_EQ(controls.empty_reason(),
              gbk("无法连接热搜服务，备用热搜接口也无法连接，请检查网络连接"));
}

TEST_F(VisitorPassTest, APlainServiceSeesExactlyTheRequestsItAlwaysSaw) {
    SampleService service(kTopics, {}, SampleFlavour::plain);
    ASSERT_TRUE(service.running());
    point_at(service);
    press(1 + kTopics.size());
    ASSERT_TRUE(eventually([&] { return service.records().size() >= 1 + kTopics.size(); }));
    std::vector<Seen> expected = {{"service", "GET", false, kRankingPath}};
    for (const auto& t : kTopics)
        expected.push_back(
            {"service", "GET", false,
             "/weibo?q=%23" +
                 std::string(t.title_utf8 == "Bravo one" ? "Bravo%20one" : t.title_utf8) +
                 "%23&Refer="});
    EXPECT_EQ(seen(service.records()), expected);
    EXPECT_EQ(visitor_pass().cookie(), "");

    // A page without any topic says so.
    SampleService empty({}, "<html><body>nothing here</body></html>", SampleFlavour::plain);
    point_at(empty);
    press(2 + kTopics.size());
    EXPECT_TRUE(controls.rows().empty());
    EXPECT_EQ(controls.empty_reason(), gbk("热搜页面中没有找到热搜话题，备用热搜接口也无法连接"));
}

// ---- Hostile visitor systems --------------------------------------------------------------

using testing::json_string;

struct HostileCase {
    const char* name;
    std::string pass_answer;        // the route of POST /visitor/genvisitor2
    std::string visitor_page;       // the route of the visitor system's page; "" for the usual
    std::string reason_utf8;        // what the empty list says
    int pass_requests;              // how many POSTs ask for a pass or a visitor id
    std::string older_routes = {};  // more routes of the visitor system, for the older steps
};

TEST_F(VisitorPassTest, HostileVisitorSystemsAreGivenUpOnWithoutSendingWhatCameIn) {
    const std::string refused = "热搜服务拒绝了访客通行证，备用热搜接口也无法连接";
    const std::string kRefusal =
        R"({"body": "visitor_gray_callback({\"retcode\":50111299,\"msg\":\"fail\"});"})";
    const std::string kVisitorId =
        json_string("/visitor/genvisitor") +
        R"(: {"body": "gen_callback({\"retcode\":20000000,\"data\":{\"tid\":\"t1\",\"new_tid\":false,\"confidence\":7}});"})";
    const std::string raw_with_cr =
        "HTTP/1.1 200 OK\r\nSet-Cookie: SUB=ab\rcd; path=/\r\nSet-Cookie: SUBP=0033x; "
        "path=/\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    const HostileCase cases[] = {
        {"a SUB holding a CR", R"({"raw": )" + json_string(raw_with_cr) + "}", "", refused, 2},
        {"a SUB holding a space",
         R"({"headers": [["Set-Cookie", "SUB=a b; path=/"], ["Set-Cookie", "SUBP=0033x"]], "body": "{}"})",
         "", refused, 2},
        {"a SUB longer than 4 KB",
         R"({"headers": [["Set-Cookie", "SUB=)" + std::string(5000, 'a') +
             R"(; path=/"]], "body": "{}"})",
         "", refused, 2},
        {"a 10 MB body and no cookie", R"({"body": "x", "body_repeat": 10485760})", "", refused, 2},
        {"a body that is not JSON", R"({"body": "<html>not json</html>"})", "", refused, 2},
        {"a pass in the body under a refusal",
         R"({"headers": [["Set-Cookie", "SUBP=0033x; path=/"]], "body": )" +
             json_string(
                 R"(window.visitor_gray_callback && visitor_gray_callback({"retcode":50111299,"msg":"fail","data":{"sub":"_2A25x","subp":"0033x"}});)") +
             "}",
         "", refused, 2},
        {"a pass in the body holding a space",
         R"({"body": )" +
             json_string(
                 R"(visitor_gray_callback({"retcode":20000000,"data":{"sub":"_2A25 x","subp":"0033x"}});)") +
             "}",
         "", refused, 2},
        {"the pass request sent round in a loop",
         R"({"status": 302, "reason": "Found", "headers": [["Location", "/visitor/genvisitor2"]]})",
         "", refused, 2},
        {"a visitor id that is not a string", kRefusal, "", refused, 2,
         json_string("/visitor/genvisitor") +
             R"(: {"body": "gen_callback({\"retcode\":20000000,\"data\":{\"tid\":5}});"})"},
        {"an incarnate answer of 10 MB", kRefusal, "", refused, 2,
         kVisitorId + ", " + json_string("/visitor/visitor?a=incarnate*") +
             R"(: {"body": "x", "body_repeat": 10485760})"},
        {"an incarnate answer sent elsewhere", kRefusal, "", refused, 2,
         kVisitorId + ", " + json_string("/visitor/visitor?a=incarnate*") +
             R"(: {"status": 302, "reason": "Found", "headers": [["Location", "/visitor/visitor?a=incarnate&again"]]})"},
        {"an incarnate answer with a pass of the wrong type", kRefusal, "", refused, 2,
         kVisitorId + ", " + json_string("/visitor/visitor?a=incarnate*") + ": {\"body\": " +
             json_string(
                 R"(cross_domain({"retcode":20000000,"data":{"sub":["_2A25x"],"subp":"0033x"}});)") +
             "}"},
        {"the visitor system's page sent round in a loop", "",
         R"({"status": 302, "reason": "Found", "headers": [["Location", "/visitor/visitor?again"]]})",
         "无法连接热搜服务，备用热搜接口也无法连接，请检查网络连接", 0},
    };
    // One pair of listeners per case: the service, which sends every request to its own
    // visitor system, and that visitor system.
    std::string listeners;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        const std::string redirect =
            R"({"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:visitor)" +
            n + R"(}/visitor/visitor?entry=miniblog&a=enter&url=x"]]})";
        std::string visitor_routes =
            json_string("/visitor/genvisitor2") + ": " +
            (cases[i].pass_answer.empty() ? R"({"status": 404})" : cases[i].pass_answer);
        if (!cases[i].visitor_page.empty())
            visitor_routes +=
                ", " + json_string("/visitor/visitor*") + ": " + cases[i].visitor_page;
        if (!cases[i].older_routes.empty()) visitor_routes += ", " + cases[i].older_routes;
        listeners += std::string(i ? ", " : "") + R"({"name": "service)" + n +
                     R"(", "routes": {"*": )" + redirect + "}}, " + R"({"name": "visitor)" + n +
                     R"(", "routes": {)" + visitor_routes + "}}";
    }
    const std::string config =
        R"({"listeners": [)" + listeners + R"(], "routes": {"/visitor/visitor*": {"body": )" +
        json_string(
            "<html><head><meta charset=\"utf-8\"><title>Sina Visitor System</title></head>"
            "<body><script></script></body></html>") +
        "}}}";
    test::TestServer server(config);
    ASSERT_TRUE(server.ok()) << server.error();
    platform::http::default_http_service().cap_timeouts(test::kIdleTimeoutCapMs);

    size_t texts = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(i);
        set_hot_search_origin(server.url("service" + n, ""));
        set_visitor_origin(server.url("visitor" + n, ""));
        texts += 2;  // the welcome and the sentence for an empty list
        press(texts);
        EXPECT_TRUE(waiter.wait_all());
        EXPECT_TRUE(controls.rows().empty());
        EXPECT_EQ(controls.empty_reason(), gbk(c.reason_utf8));
        EXPECT_EQ(visitor_pass().cookie(), "");

        int passes = 0;
        int incarnates = 0;
        for (const auto& r : server.requests()) {
            if (r.listener != "service" + n && r.listener != "visitor" + n) continue;
            EXPECT_EQ(r.header("Cookie"), "") << r.request_line();
            passes += r.request_line().starts_with("POST ");
            if (r.request_line().find("a=incarnate") == std::string::npos) continue;
            ++incarnates;
            // An id that is not new, and a confidence of 7, as the older page asks.
            EXPECT_TRUE(r.request_line().starts_with(
                "GET /visitor/visitor?a=incarnate&t=t1&w=2&c=007&gc=&cb=cross_domain&from=weibo"
                "&_rand=0."))
                << r.request_line();
            EXPECT_TRUE(r.header("Referer").starts_with(server.url("visitor" + n, "/visitor/")));
        }
        EXPECT_EQ(passes, c.pass_requests);
        EXPECT_EQ(incarnates, c.older_routes.find("incarnate") != std::string::npos ? 1 : 0);
    }
    EXPECT_EQ(spoken().size(), texts) << "only the welcome and the empty list's sentence";
    platform::http::default_http_service().cap_timeouts(0);
}

// A service that never takes the pass it was given: the request is repeated once, then
// given up; one pass request, never a loop.
TEST_F(VisitorPassTest, AServiceThatNeverAcceptsThePassIsAskedOnce) {
    const std::string config =
        R"({"listeners": [{"name": "service", "routes": {"*": {"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:visitor}/visitor/visitor?url=x"]]}}}, {"name": "visitor", "routes": {"/visitor/genvisitor2": {"headers": [["Set-Cookie", "SUB=_2A25good; path=/"], ["Set-Cookie", "SUBP=0033good; path=/"]], "body": "{}"}, "/visitor/visitor*": {"body": "<title>Sina Visitor System</title>"}}}]})";
    test::TestServer server(config);
    ASSERT_TRUE(server.ok()) << server.error();
    set_hot_search_origin(server.url("service", ""));
    set_visitor_origin(server.url("visitor", ""));
    press(1);
    EXPECT_TRUE(waiter.wait_all());
    EXPECT_TRUE(controls.rows().empty());
    EXPECT_EQ(controls.empty_reason(), gbk("热搜服务拒绝了访客通行证，备用热搜接口也无法连接"));

    std::vector<std::string> lines;
    for (const auto& r : server.requests())
        lines.push_back(r.listener + " " + r.request_line().substr(0, r.request_line().find(' ')) +
                        " " + r.header("Cookie"));
    const std::vector<std::string> expected = {"service GET ", "visitor GET ", "visitor POST ",
                                               "service GET SUB=_2A25good; SUBP=0033good",
                                               "visitor GET "};
    EXPECT_EQ(lines, expected);

    // The pass request is sent as the visitor system's own page sends it.
    for (const auto& r : server.requests()) {
        if (!r.request_line().starts_with("POST ")) continue;
        EXPECT_EQ(r.request_line(), "POST /visitor/genvisitor2 HTTP/1.1");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("Origin"), server.url("visitor", ""));
        EXPECT_TRUE(r.header("Referer").starts_with(
            server.url("visitor", "/visitor/visitor?entry=miniblog&a=enter&url=") +
            "http%3A%2F%2F127.0.0.1%3A"))
            << r.header("Referer");
        EXPECT_EQ(r.body(),
                  "cb=visitor_gray_callback&tid=&from=weibo&ver=20250916&webdriver=false"
                  "&return_url=" +
                      std::string("http%3A%2F%2F127.0.0.1%3A") +
                      std::to_string(server.port("service")) +
                      "%2Ftop%2Fsummary%3Fcate%3Drealtimehot");
    }
}

// ---- Every way in ---------------------------------------------------------------------------

// The exchange as the sample service logged it: site, method, which cookie, and the path (for
// the visitor system without its query, but for the incarnate step).
std::vector<std::string> exchange(const std::vector<SampleRequest>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        const std::string cookie = r.sub.empty()                      ? "-"
                                   : r.sub == testing::kSampleUserSub ? "user"
                                                                      : "pass";
        std::string path = r.path;
        if (r.site == "visitor")
            path = path.starts_with("/visitor/visitor?a=incarnate")
                       ? "/visitor/visitor?a=incarnate"
                       : path.substr(0, path.find('?'));
        out.push_back(r.site + " " + r.method + " " + cookie + " " + path);
    }
    return out;
}

struct WayIn {
    const char* name;
    SampleFlavour flavour;
    bool user_cookie;  // the user configured "SUB=" kSampleUserSub
    std::vector<std::string> before_ranking;
    const char* topic_cookie;  // what the ranking, repeated, and every topic page carry
    std::vector<std::string> warnings;
};

TEST_F(VisitorPassTest, EveryWayInListsAndSpeaksTheRankingWithTheCookieItGave) {
    const std::string ranking = " " + kRankingPath;
    const WayIn ways[] = {
        {"the pass in the JSONP body only",
         SampleFlavour::today_pass_in_body,
         false,
         {"service GET -" + ranking, "visitor GET - /visitor/visitor",
          "visitor POST - /visitor/genvisitor2"},
         "pass",
         {}},
        {"only the older two steps",
         SampleFlavour::today_older_flow_only,
         false,
         {"service GET -" + ranking, "visitor GET - /visitor/visitor",
          "visitor POST - /visitor/genvisitor2", "visitor POST - /visitor/genvisitor",
          "visitor GET - /visitor/visitor?a=incarnate"},
         "pass",
         {}},
        {"the user's cookie, which the service requires",
         SampleFlavour::today_requiring_cookie,
         true,
         {},
         "user",
         {}},
        {"the user's cookie, which the service does not take",
         SampleFlavour::today,
         true,
         {"service GET user" + ranking, "visitor GET - /visitor/visitor",
          "visitor POST - /visitor/genvisitor2"},
         "pass",
         {"sorvane.hotsearch: the service did not accept the configured cookie: a visitor pass "
          "is asked for instead"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        visitor_pass().forget();
        const size_t before = voice.spoken().size();
        SampleService service(kTopics, {}, way.flavour);
        ASSERT_TRUE(service.running());
        point_at(service);
        if (way.user_cookie) {
            ASSERT_TRUE(visitor_pass().set_user_cookie(
                std::string("SUB=") + testing::kSampleUserSub + "; SUBP=0033user"));
        }
        testing::LogCapture log;
        press(before + 1 + kTopics.size());
        EXPECT_TRUE(waiter.wait_all());
        const auto all = spoken();
        EXPECT_EQ(std::vector<std::u16string>(all.begin() + static_cast<long>(before), all.end()),
                  sentences());
        const auto rows = controls.rows();
        ASSERT_EQ(rows.size(), kTopics.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].title, kTopics[i].title_utf8);
            EXPECT_EQ(rows[i].link, service.origin() + kTopicPaths[i]);
            EXPECT_EQ(rows[i].content, kTopics[i].lead_utf8);
        }

        std::vector<std::string> expected = way.before_ranking;
        const std::string carried = way.topic_cookie;
        expected.push_back("service GET " + carried + ranking);
        for (const auto& path : kTopicPaths)
            expected.push_back("service GET " + carried + " " + path);
        const auto records = service.records();
        EXPECT_EQ(exchange(records), expected);
        // One pass for the whole press.
        std::set<std::string> subs;
        for (const auto& r : records)
            if (r.site == "service" && !r.sub.empty() && r.sub != testing::kSampleUserSub)
                subs.insert(r.sub);
        EXPECT_EQ(subs.size(), carried == std::string("pass") ? 1u : 0u);
        if (carried == std::string("pass") && !subs.empty()) {
            EXPECT_TRUE(visitor_pass().cookie().starts_with("SUB=" + *subs.begin() + "; SUBP="));
        }
        // A topic without a lead asks its detail page, which this test puts nowhere.
        std::vector<std::string> warnings = log.take_warnings();
        std::erase_if(warnings, [](const std::string& w) {
            return w.find("/topic/detail") != std::string::npos;
        });
        EXPECT_EQ(warnings, way.warnings);
    }
}

// Topic pages behind the visitor system, whose two ways both refuse: the first page's request
// tries each way once, the press's later pages ask for no pass; the next press tries again.
TEST_F(VisitorPassTest, APressGivesUpOnPassesOnceBothWaysRefused) {
    std::string ranking = "<html><body>\n";
    for (const char* keyword : {"One", "Two", "Three"})
        ranking += "<a href=\"/weibo?q=%23" + std::string(keyword) +
                   "%23&t=31&band_rank=1&Refer=top\">x</a>\n";
    const std::string config =
        R"({"listeners": [{"name": "service", "routes": {"/top/summary*": {"body": )" +
        json_string(ranking) +
        R"(}, "/weibo*": {"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:visitor}/visitor/visitor?url=x"]]}}}, {"name": "visitor", "routes": {"/visitor/genvisitor2": {"body": "visitor_gray_callback({\"retcode\":50111299});"}, "/visitor/genvisitor": {"body": "gen_callback({\"retcode\":50111299});"}, "/visitor/visitor*": {"body": "<title>Sina Visitor System</title>"}}}]})";
    test::TestServer server(config);
    ASSERT_TRUE(server.ok()) << server.error();
    set_hot_search_origin(server.url("service", ""));
    set_visitor_origin(server.url("visitor", ""));

    const auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            const std::string line = r.request_line();
            out.push_back(r.listener + " " + line.substr(0, line.find('?')));
        }
        return out;
    };
    const std::vector<std::string> one_press = {
        "service GET /top/summary",
        "service GET /weibo",
        "visitor GET /visitor/visitor",
        "visitor POST /visitor/genvisitor2 HTTP/1.1",
        "visitor POST /visitor/genvisitor HTTP/1.1",
        "service GET /weibo",
        "visitor GET /visitor/visitor",
        "service GET /weibo",
        "visitor GET /visitor/visitor",
    };
    press(4);
    EXPECT_TRUE(waiter.wait_all());
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 3u) << "the ranking itself came without a pass";
    for (const auto& row : rows) EXPECT_EQ(row.content, "");
    EXPECT_EQ(lines(), one_press);

    press(8);
    EXPECT_TRUE(waiter.wait_all());
    std::vector<std::string> two_presses = one_press;
    two_presses.insert(two_presses.end(), one_press.begin(), one_press.end());
    EXPECT_EQ(lines(), two_presses);
    EXPECT_EQ(visitor_pass().cookie(), "");
}

// A new pass goes to the keeper once the service has taken it, never before and never again;
// a kept pass handed in at start-up is sent from the first request and not handed back.
TEST_F(VisitorPassTest, ANewPassIsKeptOnceTheServiceTookItAndAKeptPassIsSentFromTheStart) {
    controls.contents = false;
    SampleService service(kTopics, {}, SampleFlavour::today);
    ASSERT_TRUE(service.running());
    point_at(service);
    std::vector<std::pair<std::string, std::string>> kept;
    std::mutex kept_mutex;
    visitor_pass().set_pass_keeper([&](const Text& origin, const Text& cookie) {
        std::lock_guard lock(kept_mutex);
        kept.emplace_back(origin, cookie);
    });
    struct ClearKeeper {
        ~ClearKeeper() { visitor_pass().set_pass_keeper({}); }
    } clear_keeper;

    press(2);
    press(4);
    EXPECT_TRUE(waiter.wait_all());
    const Text pass = visitor_pass().cookie();
    ASSERT_FALSE(pass.empty());
    {
        std::lock_guard lock(kept_mutex);
        EXPECT_EQ(kept,
                  (std::vector<std::pair<std::string, std::string>>{{service.origin(), pass}}));
    }

    // The next run: the pass comes from the keeper's file, the first request carries it.
    visitor_pass().forget();
    EXPECT_FALSE(visitor_pass().take_kept_pass("http://127.0.0.1:1", pass)) << "another origin";
    EXPECT_FALSE(visitor_pass().take_kept_pass(service.origin(), "SUB=a b"));
    EXPECT_FALSE(visitor_pass().take_kept_pass(service.origin(), "SRT=x"));
    EXPECT_FALSE(visitor_pass().take_kept_pass(service.origin(), pass + "; SRT=x"));
    EXPECT_EQ(visitor_pass().cookie(), "");
    ASSERT_TRUE(visitor_pass().take_kept_pass(service.origin(), pass));
    const size_t before = service.records().size();
    press(6);
    EXPECT_TRUE(waiter.wait_all());
    const auto records = service.records();
    EXPECT_EQ(exchange({records.begin() + static_cast<long>(before), records.end()}),
              std::vector<std::string>{"service GET pass " + kRankingPath});
    std::lock_guard lock(kept_mutex);
    EXPECT_EQ(kept.size(), 1u);
}

// A service that answers directly never sees a cookie, even with a kept pass for another
// service; the user's cookie goes with the first request and every later one.
TEST_F(VisitorPassTest, TheUsersCookieGoesWithTheFirstRequestAndEveryOther) {
    SampleService service(kTopics, {}, SampleFlavour::plain);
    ASSERT_TRUE(service.running());
    point_at(service);
    ASSERT_TRUE(visitor_pass().set_user_cookie(" SUB=_2A25mine ; theme=dark; "));
    press(1 + kTopics.size());
    EXPECT_TRUE(waiter.wait_all());
    const auto records = service.records();
    ASSERT_EQ(records.size(), 1 + kTopics.size());
    for (const auto& r : records) EXPECT_EQ(r.sub, "_2A25mine") << r.path;
    EXPECT_EQ(visitor_pass().cookie(), "") << "no pass was minted";

    // An invalid cookie is refused and sends nothing.
    EXPECT_FALSE(visitor_pass().set_user_cookie("SUB=a\r\nX-Injected: 1"));
    press(2 + 2 * kTopics.size());
    EXPECT_TRUE(waiter.wait_all());
    const auto again = service.records();
    for (size_t i = records.size(); i < again.size(); ++i) EXPECT_EQ(again[i].sub, "");
}

}  // namespace
}  // namespace sorvane
