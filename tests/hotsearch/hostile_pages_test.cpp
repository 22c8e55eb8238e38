
// Hostile servers and pages through the real retrieval and broadcast: the real page fetch
// over libcurl, the real regular-expression and stream objects, against a loopback server
// that misbehaves on cue. For each case the retrieval or the broadcast must come back once
// the request has failed or timed out, the list must hold what the page allows and nothing
// that the failure hid, and the voice must be given exactly the composed sentences.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/http/curl_http_service.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/sapi.h"
#include "site/origins.h"
#include "site/service_request.h"
#include "site/visitor_pass.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_controls.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_server.h"
#include "tests/support/test_texts.h"
#include "tests/support/watchdog.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::gbk;
using testing::u16;
namespace cp = platform::codepage;
using testing::FakeControls;
using testing::RecordingVoice;
using Clock = std::chrono::steady_clock;

// The idle limit of every request in these tests. The program asks for 30 seconds; the cap
// only shortens the wait for a server that has gone silent.
constexpr int kTimeoutCapMs = test::kIdleTimeoutCapMs;

using testing::kWelcome;
const std::string kLeadOpen = "<p><strong>导语：</strong>";

using testing::json_string;

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// One entry of a routes object, and a route that answers with a body.
std::string route(const std::string& target, const std::string& spec) {
    return json_string(target) + ": " + spec;
}
std::string body(const std::string& text) {
    return R"({"body": )" + json_string(text) + "}";
}

// One topic link as the ranking page writes it, on a line of its own.
std::string link_line(const std::string& name) {
    return "<a href=\"/weibo?q=%23" + name + "%23&Refer=top\">" + name + "</a>\n";
}
std::string topic_target(const std::string& name) {
    return "/weibo?q=%23" + name + "%23&Refer=";
}
std::string lead_page(const std::string& lead) {
    return "<html><head><meta charset=\"utf-8\"></head><body>" + kLeadOpen + lead +
           "</p></body></html>";
}

// Bytes that look like nothing: deterministic, with zero bytes throughout.
std::string random_binary(size_t size) {
    std::mt19937 random(20240917);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    for (size_t i = 64; i < size; i += 512) bytes[i] = '\0';
    return bytes;
}

// About 50 MB of markup in UTF-8: lines with Chinese text and links that lead nowhere.
// Lines of a ranking page that list no topic, as many as fit in `bytes`.
std::string filler(std::size_t bytes) {
    const std::string line =
        "<div class=\"td-02\"><a href=\"/weibo/other\">填充内容 filler</a>"
        "<span>0123456789</span></div>\n";
    std::string out;
    out.reserve(bytes);
    while (out.size() + line.size() <= bytes) out += line;
    return out;
}

// A lead text that a page should never be trusted with: markup and entities that are to be
// taken as they stand, every control character but NUL, and 10,000 characters in all.
std::string hostile_lead() {
    std::string lead = "<b>加粗</b><script>alert('x')</script>&lt;&amp;&#x4e2d;<br/>";
    for (int c = 1; c < 0x20; ++c) lead += static_cast<char>(c);
    lead += '\x7F';
    int characters = 0;
    for (unsigned char c : lead) characters += (c & 0xC0) != 0x80;
    for (; characters < 10000; ++characters) lead += characters % 2 ? "长" : "w";
    return lead;
}

// `utf8` as the list keeps a lead: at most kMaxLeadCharacters characters, the last "…" when
// it had more.
std::string lead_as_kept(const std::string& utf8) {
    std::size_t end = 0;
    int characters = 0;
    for (; end < utf8.size(); ++end) {
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) continue;
        if (characters == kMaxLeadCharacters - 1) break;
        ++characters;
    }
    return end == utf8.size() ? utf8 : utf8.substr(0, end) + "…";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

platform::http::CurlHttpService& http() {
    return platform::http::default_http_service();
}

// A listener: plain, or TLS with one of the test certificates ("good", "unknown_ca"),
// with routes of its own (the body of a routes object) searched before the server's.
std::string listener(const std::string& name, const std::string& certificate = "",
                     const std::string& routes = "") {
    const auto& certs = test::test_certificates();
    std::string spec = R"({"name": ")" + name + "\"";
    if (!certificate.empty()) {
        spec += R"(, "cert": ")" + certs.cert(certificate) + R"(", "key": ")" +
                certs.key(certificate) + "\"";
    }
    if (!routes.empty()) spec += R"(, "routes": {)" + routes + "}";
    return spec + "}";
}

// A server with a plain listener, a TLS listener with a trusted certificate, one whose
// certificate comes from a CA nobody trusts, and `more_listeners`. `routes` is the body of
// the routes object.
std::unique_ptr<test::TestServer> start_server(const std::string& routes,
                                               const std::map<std::string, std::string>& files = {},
                                               const std::string& more_listeners = "") {
    if (!test::test_certificates().ok) return nullptr;
    const std::string config =
        R"({"listeners": [)" + listener("plain") + ", " + listener("tls", "good") + ", " +
        listener("untrusted", "unknown_ca") + more_listeners + R"(], "routes": {)" + routes + "}}";
    return std::make_unique<test::TestServer>(config, files);
}

class HostilePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok);
        ASSERT_TRUE(http().add_trusted_ca_file(test::test_certificates().ca_file));
        http().cap_timeouts(kTimeoutCapMs);
    }
    void TearDown() override {
        broadcast_active.store(0);
        http().cap_timeouts(0);
    }

    testing::ProgramState program_state_;
};

// The sentences a content-mode broadcast with rank numbers composes for these rows.
std::vector<std::u16string> composed(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::u16string> out{u16(kWelcome)};
    for (size_t i = 0; i < rows.size(); ++i) {
        out.push_back(
            u16("第" + std::to_string(i + 1) + "条，" + rows[i].first + "，" + rows[i].second));
    }
    if (rows.empty()) out.push_back(u16("暂时无法获取热搜榜，请稍后再试。"));
    return out;
}

std::vector<std::u16string> texts(const RecordingVoice& voice) {
    return voice.spoken_texts();
}

// What a broadcast uses. Broadcast threads are detached and never joined, so, as in the
// program, what they use lives until the process ends.
struct Listeners {
    RecordingVoice voice;
    SpeechEngine engine;
    FakeControls controls;
};
template <class T>
T& kept_for_the_process() {
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    auto object = std::make_shared<T>();
    kept->push_back(object);
    return *object;
}

// Waits for the broadcast to hand over `count` texts, then for every broadcast to have
// ended, so that a text that should not come has had its chance to arrive.
std::vector<std::u16string> spoken_after_broadcast(const RecordingVoice& voice, size_t count) {
    EXPECT_TRUE(eventually([&] { return voice.spoken().size() >= count; }));
    EXPECT_TRUE(eventually([] { return broadcasts_running() == 0; }));
    return texts(voice);
}

struct RankingCase {
    const char* name;
    const char* certificate;          // "" for plain HTTP, else the TLS listener's
    std::string route;                // JSON of the ranking page's route
    std::vector<std::string> titles;  // the rows the list ends up with
    bool reaches_handler = true;      // the server sees the ranking request
};

std::vector<std::string> many_titles(int count) {
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) titles.push_back("T" + std::to_string(i));
    return titles;
}
std::string many_links(int count) {
    std::string page;
    for (const std::string& title : many_titles(count)) page += link_line(title);
    return page;
}

std::string two_links() {
    return link_line("A") + link_line("B");
}

// A server with one listener per case, serving the case's ranking page; every topic page
// holds the lead text "L", and "/links" a ranking page with two links.
std::unique_ptr<test::TestServer> start_ranking_server(
    std::span<const RankingCase> cases, const std::map<std::string, std::string>& files = {}) {
    std::string listeners;
    for (size_t i = 0; i < cases.size(); ++i) {
        listeners += ", " + listener("case" + std::to_string(i), cases[i].certificate,
                                     route("/top/summary", cases[i].route));
    }
    return start_server(
        route("/links", body(two_links())) + ", " + route("/weibo*", body(lead_page("L"))), files,
        listeners);
}

// One press of the fetch button against the listener of case `index`.
void press_fetch_against(const test::TestServer& server, const RankingCase& c, size_t index) {
    const std::string name = "case" + std::to_string(index);
    const std::string origin = server.url(name, "");
    set_hot_search_origin(origin);

    auto& [voice, engine, controls] = kept_for_the_process<Listeners>();
    ASSERT_TRUE(engine.Initialize());

    const auto start = Clock::now();
    {
        // The retrieval comes back once the request has ended, failed or timed out: with every
        // idle wait capped, well within the deadline that ends any request.
        const testing::Watchdog returns(std::string("the retrieval of \"") + c.name + "\"",
                                        std::chrono::seconds(kRequestDeadlineSeconds));
        fetch_hot_search_list(controls, engine);
    }
    const double seconds = seconds_since(start);
    std::printf("[ ranking  ] %-75s %6.2f s\n", c.name, seconds);

    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& title : c.titles) expected.push_back({title, "L"});
    EXPECT_EQ(spoken_after_broadcast(voice, composed(expected).size()), composed(expected));
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), c.titles.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, c.titles[i]);
        EXPECT_EQ(rows[i].link, origin + topic_target(c.titles[i]));
        EXPECT_EQ(rows[i].content, "L");
    }

    bool ranking_seen = false;
    for (const auto& r : server.requests()) {
        EXPECT_NE(r.listener, "plain") << "a redirect was followed to http: " << r.request_line();
        ranking_seen |=
            r.listener == name && r.request_line().find("/top/summary") != std::string::npos;
    }
    EXPECT_EQ(ranking_seen, c.reaches_handler);
}

TEST_F(HostilePagesTest, HostileRankingPagesLeaveWhatThePageAllowsAndSpeakOnlyThat) {
    // Cut inside the second link, before its "&Refer=".
    const std::string cut = std::to_string(link_line("A").size() + 12);
    const std::string binary = link_line("A") + random_binary(4096) + "\n" + link_line("B");

    const RankingCase cases[] = {
        {"a connection reset in the middle of the page keeps the part before it",
         "",
         R"({"body": )" + json_string(two_links()) + R"(, "reset_after": )" + cut + "}",
         {"A"}},
        {"a server that stops sending in the middle of the page keeps the part before it",
         "",
         R"({"body": )" + json_string(two_links()) + R"(, "stall_after": )" + cut + "}",
         {"A"}},
        {"a server that never answers", "", R"({"hang": true})", {}},
        {"a trusted certificate", "good", body(two_links()), {"A", "B"}},
        {"a certificate from an unknown CA", "unknown_ca", body(two_links()), {}, false},
        {"an endless redirect loop",
         "",
         R"({"status": 302, "reason": "Found", "headers": [["Location", "/top/summary?cate=realtimehot"]]})",
         {}},
        {"a redirect from https to http",
         "good",
         R"({"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:plain}/links"]]})",
         {}},
        {"an unknown character set name",
         "",
         body("<meta charset=\"x-no-such-charset\">\n" + two_links()),
         {}},
        {"random binary with zero bytes is cut at the first zero",
         "",
         R"({"body_hex": ")" + hex(binary) + "\"}",
         {"A"}},
        {"an empty body", "", R"({"body": ""})", {}},
        {"more links than the list takes: the first ones", "",
         body(many_links(kMaxRankingRows + 50)), many_titles(kMaxRankingRows)},
        {"an empty reply", "", R"({"raw": ""})", {}},
        {"a reply that is not HTTP",
         "",
         R"({"raw": )" + json_string("SSH-2.0-OpenSSH_9.2\r\n" + two_links() + "\r\n") + "}",
         {}},
    };
    const auto server = start_ranking_server(cases);
    ASSERT_TRUE(server && server->ok()) << (server ? server->error() : "no certificates");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        press_fetch_against(*server, cases[i], i);
    }
}

// A page just within the page limit is read, decoded from UTF-8 and searched to its last
// byte.
TEST_F(HostilePagesTest, ARankingPageJustWithinTheLimitIsReadToItsEnd) {
    const std::string head = "<html><head><meta charset=\"utf-8\"></head><body>\n" + link_line("A");
    const std::string tail = link_line("B") + "</body></html>";
    const std::string big = head + filler(kPageLimit - head.size() - tail.size()) + tail;
    ASSERT_GT(big.size(), kPageLimit - 200);
    ASSERT_LE(big.size(), kPageLimit);
    const RankingCase big_page[] = {
        {"a page of 16 MiB", "", R"({"body_file": "big.html"})", {"A", "B"}}};
    const auto server = start_ranking_server(big_page, {{"big.html", big}});
    ASSERT_TRUE(server && server->ok()) << (server ? server->error() : "no certificates");
    press_fetch_against(*server, big_page[0], 0);
}

struct TopicCase {
    std::string name;     // the topic's keyword and title
    std::string route;    // JSON of its page's route
    std::string content;  // the content column afterwards (UTF-8)
};

TEST_F(HostilePagesTest, HostileTopicPagesGiveTheirLeadOrNothingAndTheBroadcastGoesOn) {
    const std::string lead = hostile_lead();
    const std::string partial = lead_page("部分页面") + std::string(2000, ' ');
    const std::string partial_cut = std::to_string(lead_page("部分页面").size() + 100);
    const TopicCase cases[] = {
        {"reset",
         R"({"body": )" + json_string(partial) + R"(, "reset_after": )" + partial_cut + "}",
         "部分页面"},
        {"stall",
         R"({"body": )" + json_string(partial) + R"(, "stall_after": )" + partial_cut + "}",
         "部分页面"},
        {"hang", R"({"hang": true})", ""},
        // Each page that cannot be fetched at all (hang, loop, empty, nothttp) is followed by
        // one that can, so the broadcast goes on fetching to its last row.
        // 10,000 characters: cut to the bound, shown and spoken so.
        {"lead", body(lead_page(lead)), lead_as_kept(lead)},
        {"loop", R"({"status": 302, "headers": [["Location", ")" + topic_target("loop") + R"("]]})",
         ""},
        {"binary",
         R"({"body_hex": ")" + hex(random_binary(2048) + kLeadOpen + "不该读出</p>") + "\"}", ""},
        {"empty", R"({"raw": ""})", ""},
        {"charset", body("<meta charset=\"x-no-such-charset\">" + kLeadOpen + "不该读出</p>"), ""},
        {"nothttp",
         R"({"raw": )" + json_string("SSH-2.0-OpenSSH_9.2\r\n" + kLeadOpen + "不该读出</p>") + "}",
         ""},
        {"last", body(lead_page("最后一条")), "最后一条"},
    };
    std::string ranking = "<html><body>\n";
    std::string routes;
    for (const TopicCase& c : cases) {
        ranking += link_line(c.name);
        routes += route(topic_target(c.name), c.route) + ", ";
    }
    const auto server = start_server(routes + route("/top/summary", body(ranking)));
    ASSERT_TRUE(server && server->ok()) << (server ? server->error() : "no certificates");
    const std::string origin = server->url("plain", "");
    set_hot_search_origin(origin);

    auto& [voice, engine, controls] = kept_for_the_process<Listeners>();
    ASSERT_TRUE(engine.Initialize());
    const auto start = Clock::now();
    fetch_hot_search_list(controls, engine);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const TopicCase& c : cases) expected.push_back({c.name, c.content});
    const auto spoken = spoken_after_broadcast(voice, expected.size() + 1);
    std::printf("[ topics   ] one broadcast over %zu hostile topic pages %6.2f s\n",
                std::size(cases), seconds_since(start));

    const auto want = composed(expected);
    ASSERT_EQ(spoken.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(spoken[i] == want[i]) << "sentence " << i << " differs";
    }
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].title, cases[i].name);
        EXPECT_EQ(rows[i].link, origin + topic_target(cases[i].name));
        EXPECT_TRUE(rows[i].content == gbk(cases[i].content))
            << "content of " << rows[i].content.size() << " bytes";
    }
}

TEST_F(HostilePagesTest, TopicPageRedirectedFromHttpsToHttpIsNotRead) {
    const auto server = start_server(
        route("/top/summary", body(link_line("down") + link_line("last"))) + ", " +
        route(
            topic_target("down"),
            R"({"status": 302, "headers": [["Location", "http://127.0.0.1:{port:plain}/leak"]]})") +
        ", " + route("/leak", body(lead_page("不该读出"))) + ", " +
        route("/weibo*", body(lead_page("最后一条"))));
    ASSERT_TRUE(server && server->ok()) << (server ? server->error() : "no certificates");
    set_hot_search_origin(server->url("tls", ""));

    auto& [voice, engine, controls] = kept_for_the_process<Listeners>();
    ASSERT_TRUE(engine.Initialize());
    fetch_hot_search_list(controls, engine);
    EXPECT_EQ(spoken_after_broadcast(voice, 3), composed({{"down", ""}, {"last", "最后一条"}}));
    for (const auto& r : server->requests()) EXPECT_EQ(r.listener, "tls") << r.request_line();
}

// The real voice over espeak-ng, playing into the silent real-time sink. Given a lead with
// markup and every control character it must speak to the end and report completion, so
// that the broadcast fetches the next row; given the 10,000-character lead it must go on
// speaking until the stop silences it at once.
TEST_F(HostilePagesTest, RealVoiceSpeaksControlCharactersAndTheBroadcastGoesOn) {
    std::string lead = "<b>粗</b>&amp;";
    for (int c = 1; c < 0x20; ++c) lead += static_cast<char>(c);
    lead += '\x7F';
    lead += "结束";
    const std::string long_lead = hostile_lead();
    const auto server =
        start_server(route("/top/summary", body(link_line("ctl") + link_line("long"))) + ", " +
                     route(topic_target("ctl"), body(lead_page(lead))) + ", " +
                     route(topic_target("long"), body(lead_page(long_lead))));
    ASSERT_TRUE(server && server->ok()) << (server ? server->error() : "no certificates");
    set_hot_search_origin(server->url("plain", ""));

    // The registration stays for the rest of this process; every other test registers a
    // voice of its own.
    platform::sapi::register_classes();
    const testing::NoDevice no_device;
    {
        SpeechEngine engine;
        FakeControls& controls = kept_for_the_process<FakeControls>();
        controls.rate = 20;  // the fastest speech
        controls.voice = 0;
        ASSERT_TRUE(engine.Initialize());
        const auto start = Clock::now();
        fetch_hot_search_list(controls, engine);
        const bool reached_long = eventually(
            [&] { return controls.cell_text(1, kContentColumn) == gbk(lead_as_kept(long_lead)); },
            std::chrono::seconds(60));
        std::printf("[ voice    ] welcome and the control-character sentence took %6.2f s\n",
                    seconds_since(start));
        EXPECT_TRUE(reached_long) << "the broadcast did not get past the control characters";
        EXPECT_EQ(controls.cell_text(0, kContentColumn), gbk(lead));

        // The long sentence is queued right after its cell is written, and takes a while.
        bool done = true;
        int position = 0, length = 0;
        eventually([&] {
            engine.PollProgress(done, position, length);
            return !done;
        });
        EXPECT_FALSE(done) << "the long sentence is being spoken";

        // The stop button: the flag, then the purge.
        broadcast_active.store(0);
        const auto stop = Clock::now();
        engine.Speak(Text(), 2, nullptr, false);
        EXPECT_TRUE(eventually(
            [&] {
                engine.PollProgress(done, position, length);
                return done;
            },
            std::chrono::seconds(5)));
        std::printf("[ voice    ] the stop silenced the long sentence after %6.2f s\n",
                    seconds_since(stop));
        // The broadcast thread has ended: its last Speak was the long sentence.
        EXPECT_TRUE(eventually([] { return broadcasts_running() == 0; }));
    }
}

}  // namespace
}  // namespace sorvane
