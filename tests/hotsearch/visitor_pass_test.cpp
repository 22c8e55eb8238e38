// Today's hot-search service: the visitor pass, the titles of today's links, and the empty
// list that says why.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "hotsearch/settings.h"
#include "hotsearch/visitor_pass.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/http/curl_http_service.h"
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
using testing::RecordingVoice;
using testing::SampleFlavour;
using testing::SampleRequest;
using testing::SampleService;

const std::string kWelcome = "欢迎来到大数据世界，为您播报微博最新热搜，，";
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

    std::vector<std::u16string> spoken() const {
        std::vector<std::u16string> out;
        for (const auto& s : voice.spoken()) out.push_back(s.text);
        return out;
    }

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
    const std::vector<Seen> expected = {{"service", "GET", false, kRankingPath},
                                        {"visitor", "GET", false, ""},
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

std::string json(const std::string& s) {
    return testing::json_string(s);
}

struct HostileCase {
    const char* name;
    std::string pass_answer;   // the route of POST /visitor/genvisitor2
    std::string visitor_page;  // the route of the visitor system's page; "" for the usual
    std::string reason_utf8;   // what the empty list says
    int pass_requests;         // how many passes are asked for
};

TEST_F(VisitorPassTest, HostileVisitorSystemsAreGivenUpOnWithoutSendingWhatCameIn) {
    const std::string refused = "热搜服务拒绝了访客通行证，备用热搜接口也无法连接";
    const std::string raw_with_cr =
        "HTTP/1.1 200 OK\r\nSet-Cookie: SUB=ab\rcd; path=/\r\nSet-Cookie: SUBP=0033x; "
        "path=/\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    const HostileCase cases[] = {
        {"a SUB holding a CR", R"({"raw": )" + json(raw_with_cr) + "}", "", refused, 1},
        {"a SUB holding a space",
         R"({"headers": [["Set-Cookie", "SUB=a b; path=/"], ["Set-Cookie", "SUBP=0033x"]], "body": "{}"})",
         "", refused, 1},
        {"a SUB longer than 4 KB",
         R"({"headers": [["Set-Cookie", "SUB=)" + std::string(5000, 'a') +
             R"(; path=/"]], "body": "{}"})",
         "", refused, 1},
        {"a 10 MB body and no cookie", R"({"body": "x", "body_repeat": 10485760})", "", refused, 1},
        {"a body that is not JSON", R"({"body": "<html>not json</html>"})", "", refused, 1},
        {"a pass in the body but no SUB cookie",
         R"({"headers": [["Set-Cookie", "SUBP=0033x; path=/"]], "body": )" +
             json(
                 R"(window.visitor_gray_callback && visitor_gray_callback({"retcode":20000000,"msg":"succ","data":{"sub":"_2A25x","subp":"0033x"}});)") +
             "}",
         "", refused, 1},
        {"the pass request sent round in a loop",
         R"({"status": 302, "reason": "Found", "headers": [["Location", "/visitor/genvisitor2"]]})",
         "", refused, 1},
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
            json("/visitor/genvisitor2") + ": " +
            (cases[i].pass_answer.empty() ? R"({"status": 404})" : cases[i].pass_answer);
        if (!cases[i].visitor_page.empty())
            visitor_routes += ", " + json("/visitor/visitor*") + ": " + cases[i].visitor_page;
        listeners += std::string(i ? ", " : "") + R"({"name": "service)" + n +
                     R"(", "routes": {"*": )" + redirect + "}}, " + R"({"name": "visitor)" + n +
                     R"(", "routes": {)" + visitor_routes + "}}";
    }
    const std::string config =
        R"({"listeners": [)" + listeners + R"(], "routes": {"/visitor/visitor*": {"body": )" +
        json(
            "<html><head><meta charset=\"utf-8\"><title>Sina Visitor System</title></head>"
            "<body><script></script></body></html>") +
        "}}}";
    test::TestServer server(config);
    ASSERT_TRUE(server.ok()) << server.error();
    platform::http::default_http_service().cap_timeouts(2000);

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
        for (const auto& r : server.requests()) {
            if (r.listener != "service" + n && r.listener != "visitor" + n) continue;
            EXPECT_EQ(r.header("Cookie"), "") << r.request_line();
            passes += r.request_line().starts_with("POST ");
        }
        EXPECT_EQ(passes, c.pass_requests);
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

}  // namespace
}  // namespace sorvane
