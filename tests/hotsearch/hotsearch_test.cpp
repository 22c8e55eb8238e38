#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/com/com.h"
#include "site/origins.h"
#include "site/service_request.h"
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
#include "text/pending_messages.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::FakeControls;
using testing::gbk;
using testing::RecordingVoice;
using testing::SampleService;
using testing::u16;
using Topics = std::vector<testing::SampleTopic>;

using testing::kWelcome;

class HotSearchTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every broadcast ends at its next check of the flag; the voice and the controls
        // stay until then.
        broadcast_active.store(0);
        EXPECT_TRUE(waiter.wait_all());
    }

    // Runs one press of the fetch button against `service` and waits until the voice has
    // been handed `expected_texts` texts (the welcome text included).
    std::vector<std::u16string> press_fetch(SampleService& service, size_t expected_texts) {
        set_hot_search_origin(service.origin());
        EXPECT_TRUE(engine.Initialize());
        fetch_hot_search_list(controls, engine, waiter.ended());
        EXPECT_TRUE(eventually([&] { return voice.spoken().size() >= expected_texts; }));
        return voice.spoken_texts();
    }

    testing::ProgramState program_state_;
    testing::BroadcastWaiter waiter;
    RecordingVoice voice;
    SpeechEngine engine;
    FakeControls controls;
};

struct ModeCase {
    const char* name;
    bool rank_numbers, contents;
    std::vector<std::string> expected;  // after the welcome text
};

struct CutCase {
    std::string gbk;
    int max;
    std::string kept;
};

TEST(TextBoundTest, ATitleOrLeadPastItsBoundIsCutBetweenCharactersWithAnEllipsis) {
    const std::string kEllipsis = "\xA1\xAD";
    const std::string hot = "\xC8\xC8";  // 热
    const CutCase cases[] = {
        {"abc", 3, "abc"},                      // at the bound: whole
        {"abcd", 3, "ab" + kEllipsis},          // one past: the ellipsis in the last place
        {hot + hot + hot, 3, hot + hot + hot},  // double-byte characters count once
        {hot + hot + hot + "a", 3, hot + hot + kEllipsis},  // and are never cut in half
        {"a" + hot + hot + hot, 3, "a" + hot + kEllipsis},
        {"", 3, ""},
        {std::string(kMaxLeadCharacters, 'x'), kMaxLeadCharacters,
         std::string(kMaxLeadCharacters, 'x')},
        {std::string(kMaxLeadCharacters + 1, 'x'), kMaxLeadCharacters,
         std::string(kMaxLeadCharacters - 1, 'x') + kEllipsis},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.gbk.substr(0, 20));
        EXPECT_EQ(cut_to_characters(c.gbk, c.max), c.kept);
    }
}

TEST_F(HotSearchTest, BothModesSpeakTheRowsAsComposed) {
    const ModeCase cases[] = {
        {"content with ranks", true, true, {"第1条，A，x", "第2条，B，y"}},
        {"content without ranks", false, true, {"A，x", "B，y"}},
        {"list with ranks", true, false, {"，，第1条，A，，第2条，B"}},
        {"list without ranks", false, false, {"，，A，，B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVoice case_voice;
        SpeechEngine case_engine;
        FakeControls case_controls;
        case_controls.rank_numbers = c.rank_numbers;
        case_controls.contents = c.contents;
        SampleService service(Topics{{"A", "x"}, {"B", "y"}});
        ASSERT_TRUE(service.running());
        set_hot_search_origin(service.origin());
        ASSERT_TRUE(case_engine.Initialize());

        testing::BroadcastWaiter case_waiter;
        fetch_hot_search_list(case_controls, case_engine, case_waiter.ended());
        ASSERT_TRUE(
            eventually([&] { return case_voice.spoken().size() >= c.expected.size() + 1; }));
        const auto spoken = case_voice.spoken();
        ASSERT_EQ(spoken.size(), c.expected.size() + 1);
        EXPECT_EQ(spoken[0].text, u16(kWelcome));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(spoken[i + 1].text, u16(c.expected[i]));
            EXPECT_EQ(spoken[i + 1].flags, 1);
        }

        const auto rows = case_controls.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].title, "A");
        EXPECT_EQ(rows[0].link, service.origin() + "/weibo?q=%23A%23&Refer=");
        EXPECT_EQ(rows[0].content, c.contents ? "x" : "");
        EXPECT_EQ(rows[1].content, c.contents ? "y" : "");
        EXPECT_EQ(broadcast_active.load(), 1) << "a broadcast that ends by itself leaves the flag";

        broadcast_active.store(0);
        EXPECT_TRUE(case_waiter.wait_all());
    }
}

TEST_F(HotSearchTest, BroadcastStopsThePreviousSpeechAndAppliesTheControls) {
    SampleService service(Topics{{"A", "x"}});
    controls.volume = 37;
    controls.rate = 3;
    controls.voice = 1;
    press_fetch(service, 2);
    const auto calls = voice.all_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].text, u"");
    EXPECT_EQ(calls[0].flags, 2);
    EXPECT_EQ(voice.volume(), 37);
    EXPECT_EQ(voice.rate(), -7);
    EXPECT_EQ(voice.selected_voice(), 1);
}

TEST_F(HotSearchTest, ChineseKeywordIsDecodedIntoGbk) {
    SampleService service(Topics{{"中文话题", "导语内容"}});
    const auto spoken = press_fetch(service, 2);
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, utf8_to_gbk("中文话题"));
    EXPECT_EQ(rows[0].content, utf8_to_gbk("导语内容"));
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1], u16("第1条，中文话题，导语内容"));
}

struct PageCase {
    const char* name;
    std::string page;
    std::vector<std::pair<std::string, std::string>> rows;  // title, link after the origin
};

TEST_F(HotSearchTest, RankingMarkupBecomesRows) {
    const PageCase cases[] = {
        {"one link",
         "<a href=\"/weibo?q=%23ABC%23&Refer=top\">ABC</a>\n",
         {{"ABC", "/weibo?q=%23ABC%23&Refer="}}},
        {"two links on one line make one row running to the last marker",
         "<a href=\"/weibo?q=%23A%23&Refer=top\">A</a><a "
         "href=\"/weibo?q=%23B%23&Refer=top\">B</a>\n",
         {{"A", "/weibo?q=%23A%23&Refer=top\">A</a>{origin}/weibo?q=%23B%23&Refer="}}},
        {"links on separate lines keep page order",
         "<a href=\"/weibo?q=%23B%23&Refer=top\">\n<a href=\"/weibo?q=%23A%23&Refer=top\">\n",
         {{"B", "/weibo?q=%23B%23&Refer="}, {"A", "/weibo?q=%23A%23&Refer="}}},
        {"no links", "<html><body>nothing here</body></html>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeControls case_controls;
        SampleService service({}, c.page);
        ASSERT_TRUE(service.running());
        set_hot_search_origin(service.origin());
        case_controls.contents = false;
        testing::BroadcastWaiter case_waiter;
        fetch_hot_search_list(case_controls, engine, case_waiter.ended());
        const auto rows = case_controls.rows();
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            // Every link opener in a match is replaced by the origin, not only the first.
            std::string expected = service.origin() + c.rows[i].second;
            if (auto at = expected.find("{origin}"); at != std::string::npos)
                expected.replace(at, 8, service.origin());
            EXPECT_EQ(rows[i].title, c.rows[i].first);
            EXPECT_EQ(rows[i].link, expected);
        }
        EXPECT_TRUE(case_waiter.wait_all());
    }
}

TEST_F(HotSearchTest, UpperCaseMarkupMatchesButKeepsItsOpener) {
    SampleService service({}, "<A HREF=\"/weibo?q=%23ABC%23&Refer=top\">ABC</A>\n");
    set_hot_search_origin(service.origin());
    controls.contents = false;
    fetch_hot_search_list(controls, engine, waiter.ended());
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "");
    EXPECT_EQ(rows[0].link, "<A HREF=\"/weibo?q=%23ABC%23&Refer=");
}

TEST_F(HotSearchTest, UnreachableServiceGivesAnEmptyListAndSaysSoAfterTheWelcome) {
    {
        SampleService closed;  // take a port, then let it go
        set_hot_search_origin(closed.origin());
    }
    ASSERT_TRUE(engine.Initialize());
    fetch_hot_search_list(controls, engine, waiter.ended());
    EXPECT_TRUE(controls.rows().empty());
    ASSERT_TRUE(eventually([&] { return voice.spoken().size() >= 2; }));
    ASSERT_TRUE(waiter.wait_all());  // the broadcast has ended: no third text can come
    ASSERT_EQ(voice.spoken().size(), 2u);
    EXPECT_EQ(voice.spoken()[0].text, u16(kWelcome));
    EXPECT_EQ(voice.spoken()[1].text, u16("暂时无法获取热搜榜，请稍后再试。"));
    EXPECT_EQ(broadcast_active.load(), 1);
}

TEST_F(HotSearchTest, TopicPageWithoutLeadEndsTheSentenceWithTheSeparator) {
    SampleService service(Topics{{"A", ""}});  // a topic page without the lead paragraph
    const auto spoken = press_fetch(service, 2);
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1], u16("第1条，A，"));
    EXPECT_EQ(controls.rows()[0].content, "");
}

TEST_F(HotSearchTest, StopDuringContentModeSpeaksNoFurtherRow) {
    // A voice that takes many status reads per text, so the stop lands while row 1 plays.
    RecordingVoice slow_voice(200000);
    SpeechEngine slow_engine;
    SampleService service(Topics{{"A", "x"}, {"B", "y"}, {"C", "z"}});
    set_hot_search_origin(service.origin());
    ASSERT_TRUE(slow_engine.Initialize());
    testing::BroadcastWaiter slow_waiter;
    fetch_hot_search_list(controls, slow_engine, slow_waiter.ended());
    ASSERT_TRUE(eventually([&] { return slow_voice.spoken().size() >= 1; }));
    broadcast_active.store(0);
    const bool ended = slow_waiter.wait_all();  // once ended, no further row can come
    const auto spoken = slow_voice.spoken();
    ASSERT_EQ(spoken.size(), 1u) << "only the welcome text";
    EXPECT_TRUE(ended);
}

TEST_F(HotSearchTest, BroadcastStartedAfterAStopSpeaksNothing) {
    SampleService service(Topics{{"A", "x"}, {"B", "y"}});
    set_hot_search_origin(service.origin());
    ASSERT_TRUE(engine.Initialize());
    const Ranking ranking = testing::ranking_of(
        {"A"}, [&](int) { return service.origin() + "/weibo?q=%23A%23&Refer="; });
    controls.show_ranking(ranking);
    broadcast_active.store(0);
    broadcast_thread(controls, engine, current_broadcast_turn(), ranking);  // runs to its end
    EXPECT_TRUE(voice.all_calls().empty()) << "not even the purge: the stop had silenced it";
    EXPECT_TRUE(service.requests().empty()) << "no topic page was fetched";
}

TEST_F(HotSearchTest, AStopBetweenTheWelcomeAndTheFirstTopicLeavesTheWelcomeAlone) {
    RecordingVoice slow_voice(1'000'000);  // the welcome plays until the stop
    SpeechEngine slow_engine;
    SampleService service(Topics{{"A", "x"}, {"B", "y"}});
    set_hot_search_origin(service.origin());
    ASSERT_TRUE(slow_engine.Initialize());
    testing::BroadcastWaiter slow_waiter;
    fetch_hot_search_list(controls, slow_engine, slow_waiter.ended());
    ASSERT_TRUE(eventually([&] { return slow_voice.spoken().size() >= 1; }));
    stop_broadcast(&slow_engine);
    ASSERT_TRUE(slow_waiter.wait_all());  // once ended, nothing more can come
    EXPECT_EQ(slow_voice.spoken_texts(), std::vector<std::u16string>{u16(kWelcome)});
    EXPECT_TRUE(slow_voice.idle()) << "the welcome itself was silenced";
    EXPECT_EQ(controls.rows().size(), 2u) << "the list keeps what it shows";
    EXPECT_EQ(controls.rows()[0].content, "") << "no lead of a stopped broadcast is written";
}

// Controls that remember when they were busy.
class BusyControls : public FakeControls {
public:
    void set_busy(bool busy) override {
        this->busy = busy;
        ++busy_changes;
    }
    std::atomic<bool> busy{false};
    std::atomic<int> busy_changes{0};
};

// A second press handled while the first retrieval waits for its page is ignored, so every
// row keeps its own link; the list's line says why nothing happened. The pump is the
// program's one, which the broadcast's thread runs as well once the list is filled: the
// press is the user's, on the thread that pressed first, and the state below is that
// thread's alone (set before the pump is installed, which publishes it to the others).
std::thread::id reentrant_thread;
BusyControls* reentrant_controls = nullptr;
SpeechEngine* reentrant_engine = nullptr;
testing::BroadcastWaiter* reentrant_waiter = nullptr;
int reentrant_presses = 0;
struct SeenDuringFetch {
    bool busy = false;
    Text reason_before, reason_after;  // around the second press
};
SeenDuringFetch seen_during_fetch;
void press_again() {
    if (std::this_thread::get_id() != reentrant_thread) return;
    if (reentrant_controls && reentrant_presses++ == 0) {
        seen_during_fetch.busy = reentrant_controls->busy;
        seen_during_fetch.reason_before = reentrant_controls->empty_reason();
        fetch_hot_search_list(*reentrant_controls, *reentrant_engine, reentrant_waiter->ended());
        seen_during_fetch.reason_after = reentrant_controls->empty_reason();
    }
}

TEST_F(HotSearchTest, PressDuringARunningRetrievalIsIgnoredAndSaysSo) {
    SampleService service(Topics{{"A", "x"}, {"B", "y"}});
    set_hot_search_origin(service.origin());
    BusyControls busy_controls;
    busy_controls.contents = false;
    ASSERT_TRUE(engine.Initialize());
    reentrant_thread = std::this_thread::get_id();
    reentrant_controls = &busy_controls;
    reentrant_engine = &engine;
    reentrant_waiter = &waiter;
    reentrant_presses = 0;
    seen_during_fetch = {};
    const MessagePump previous = set_message_pump(press_again);
    fetch_hot_search_list(busy_controls, engine, waiter.ended());
    set_message_pump(previous);
    reentrant_controls = nullptr;

    EXPECT_GT(reentrant_presses, 0) << "the pump ran during the request";
    EXPECT_TRUE(seen_during_fetch.busy) << "busy while the ranking is fetched";
    EXPECT_EQ(seen_during_fetch.reason_before, gbk("正在获取热搜榜…"));
    EXPECT_EQ(seen_during_fetch.reason_after, gbk("正在获取热搜榜，请稍候…"));
    EXPECT_FALSE(busy_controls.busy);
    EXPECT_EQ(busy_controls.busy_changes, 2) << "once busy, once not, for the one fetch";
    EXPECT_EQ(busy_controls.empty_reason(), "") << "the list filled: no line";
    const auto rows = busy_controls.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].link, service.origin() + "/weibo?q=%23A%23&Refer=");
    EXPECT_EQ(rows[1].link, service.origin() + "/weibo?q=%23B%23&Refer=");
    ASSERT_TRUE(eventually([&] { return voice.spoken().size() >= 2; }));
    EXPECT_TRUE(waiter.wait_all());  // every broadcast has ended: a second would have spoken
    EXPECT_EQ(voice.spoken().size(), 2u) << "one broadcast: welcome and list text";
    EXPECT_EQ(service.requests().size(), 1u) << "one ranking request";
}

// ---- The JSON ranking when the ranking page lists nothing ----------------------------------

TEST_F(HotSearchTest, APageWithoutTopicsIsFollowedByTheJsonRankingWhoseRowsReadAsThePagesWould) {
    SampleService service(Topics{{"A", "x"}, {"B", "y"}, {"C", "z"}},
                          "<html><body>改版中</body></html>");
    ASSERT_TRUE(service.running());
    set_side_origin(service.origin());
    testing::LogCapture log;
    const auto spoken = press_fetch(service, 4);

    EXPECT_EQ(spoken, (std::vector<std::u16string>{u16(kWelcome), u16("第1条，A，x"),
                                                   u16("第2条，B，y"), u16("第3条，C，z")}))
        << "the pinned entry, then by realpos, the advert left out";
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].link,
                  service.origin() + "/weibo?q=%23" + std::string(1, char('A' + i)) + "%23&Refer=");
    EXPECT_EQ(controls.empty_reason(), "");
    ASSERT_TRUE(eventually([&] { return service.requests().size() >= 5; }));
    EXPECT_EQ(service.requests(),
              (std::vector<std::string>{"/top/summary?cate=realtimehot", "/ajax/side/hotSearch",
                                        "/weibo?q=%23A%23&Refer=", "/weibo?q=%23B%23&Refer=",
                                        "/weibo?q=%23C%23&Refer="}));
    std::vector<std::string> info;
    for (const auto& line : log.take())
        if (line.level == platform::log::Level::info && line.category == "sorvane.hotsearch")
            info.push_back(line.message);
    EXPECT_EQ(info, std::vector<std::string>{"3 topics listed from the JSON ranking"});
}

TEST_F(HotSearchTest, WithoutAPassTheJsonRankingAloneListsTheTopics) {
    // Written as the service writes them: the fourth ranked one without # marks.
    const Topics topics{{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}};
    SampleService service(topics, {}, testing::SampleFlavour::today, 0, 0, {"--json-ranking-only"});
    ASSERT_TRUE(service.running());
    set_visitor_origin(service.visitor_origin());
    set_side_origin(service.origin());
    controls.contents = false;
    const auto spoken = press_fetch(service, 2);
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1], u16("，，第1条，A，，第2条，B，，第3条，C，，第4条，D，，第5条，E"));
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].link, service.origin() + "/weibo?q=%23D%23&Refer=");
    EXPECT_EQ(rows[4].link, service.origin() + "/weibo?q=E&Refer=") << "no word_scheme";
    EXPECT_EQ(visitor_pass().cookie(), "");

    // The service saw the ranking without a pass, then the JSON ranking, also without one.
    std::vector<std::string> service_side;
    for (const auto& r : service.records()) {
        if (r.site != "service") continue;
        service_side.push_back(r.path);
        EXPECT_EQ(r.sub, "") << r.path;
    }
    EXPECT_EQ(service_side,
              (std::vector<std::string>{"/top/summary?cate=realtimehot", "/ajax/side/hotSearch"}));
}

struct BothFailCase {
    const char* why;
    std::string page_route;  // "" : nothing listens
    std::string json_route;  // "" : nothing listens
    std::string reason_utf8;
};

TEST_F(HotSearchTest, WhenBothSourcesFailTheListSaysWhatWasTriedInAUsersWords) {
    const std::string no_topic = R"({"body": "<html><body>nothing here</body></html>"})";
    const BothFailCase cases[] = {
        {"a page without topics, a JSON ranking refused", no_topic,
         R"({"status": 403, "reason": "Forbidden", "body": "<html>403</html>"})",
         "热搜页面中没有找到热搜话题，备用热搜接口也没有返回热搜"},
        {"neither reachable", "", "", "无法连接热搜服务，备用热搜接口也无法连接，请检查网络连接"},
        {"the service unreachable, a JSON ranking without a usable entry", "",
         R"({"body": "{\"ok\":1,\"data\":{\"realtime\":[{\"word\":\"\",\"realpos\":1}]}}"})",
         "无法连接热搜服务，备用热搜接口也没有返回热搜"},
        {"both answers too large", R"({"body": "x", "body_repeat": 16777217})",
         R"({"body": " ", "body_repeat": 4194305})",
         "热搜服务的回应过大，备用热搜接口的回应也过大"},
    };
    std::string listeners, separator;
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (const auto& [name, route] :
             {std::pair{"page", cases[i].page_route}, std::pair{"json", cases[i].json_route}}) {
            if (route.empty()) continue;
            listeners += separator + R"({"name": ")" + name + std::to_string(i) +
                         R"(", "routes": {"*": )" + route + "}}";
            separator = ", ";
        }
    }
    test::TestServer server(R"({"listeners": [)" + listeners + "]}");
    ASSERT_TRUE(server.ok()) << server.error();
    controls.contents = false;
    ASSERT_TRUE(engine.Initialize());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.why);
        const std::string n = std::to_string(i);
        set_hot_search_origin(c.page_route.empty() ? testing::ProgramState::kNowhere
                                                   : server.url("page" + n, ""));
        set_side_origin(c.json_route.empty() ? testing::ProgramState::kNowhere
                                             : server.url("json" + n, ""));
        testing::LogCapture log;
        fetch_hot_search_list(controls, engine, waiter.ended());
        EXPECT_TRUE(controls.rows().empty());
        EXPECT_EQ(controls.empty_reason(), gbk(c.reason_utf8));
        // The message number and the host are for the log only.
        if (c.page_route.empty()) {
            bool logged = false;
            for (const auto& w : log.take_warnings())
                logged |=
                    w.find("http://127.0.0.1:1 could not be reached: 711") != std::string::npos;
            EXPECT_TRUE(logged);
        }
        EXPECT_TRUE(waiter.wait_all());
    }
}

TEST_F(HotSearchTest, APageCutShortIsListedAndTheLogSaysSo) {
    const std::string page =
        "<a href=\"/weibo?q=%23A%23&Refer=top\">A</a>\n" + std::string(4000, ' ');
    test::TestServer server(R"({"listeners": [{"name": "page"}], "routes": {"*": {"body": )" +
                            testing::json_string(page) + R"(, "close_after": 100}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    set_hot_search_origin(server.url("page", ""));
    controls.contents = false;
    testing::LogCapture log;
    fetch_hot_search_list(controls, engine, waiter.ended());
    ASSERT_EQ(controls.rows().size(), 1u);
    std::vector<std::string> info;
    for (const auto& line : log.take())
        if (line.level == platform::log::Level::info && line.category == "sorvane.hotsearch")
            info.push_back(line.message);
    EXPECT_EQ(info, std::vector<std::string>{
                        "1 topics listed from the ranking page, which came cut short"});
}

// Presses 停止 once the ranking fetch has run for a moment.
std::chrono::steady_clock::time_point stop_after;
void stop_when_due() {
    if (std::chrono::steady_clock::now() >= stop_after) stop_broadcasts();
}

TEST_F(HotSearchTest, StopEndsAHangingRankingFetchAndTheNextPressWorks) {
    test::TestServer server(
        R"({"listeners": [{"name": "page"}], "routes": {"*": {"hang": true}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    set_hot_search_origin(server.url("page", ""));
    set_side_origin(server.url("page", ""));
    controls.contents = false;
    ASSERT_TRUE(engine.Initialize());

    const auto began = std::chrono::steady_clock::now();
    stop_after = began + std::chrono::milliseconds(300);
    const MessagePump previous = set_message_pump(stop_when_due);
    fetch_hot_search_list(controls, engine, waiter.ended());
    set_message_pump(previous);
    // Far below the deadline and the receive timeout of 30 s: the stop ended it (the margin is
    // for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    EXPECT_TRUE(controls.rows().empty());
    EXPECT_EQ(controls.empty_reason(), gbk("已停止获取热搜榜"));
    EXPECT_EQ(server.requests().size(), 1u) << "a stopped press asks no second source";
    EXPECT_TRUE(waiter.wait_all());

    SampleService service(Topics{{"A", "x"}});
    press_fetch(service, 2);
    EXPECT_EQ(controls.rows().size(), 1u);
    EXPECT_EQ(controls.empty_reason(), "");
}

// Runs `on_pump` at every pump of the window messages, as a click handled while a request of
// the press is under way would.
std::function<void()> on_pump;
void run_on_pump() {
    if (on_pump) on_pump();
}

struct StopStepCase {
    const char* step;
    // The service's listener and its routes, and the JSON ranking's.
    std::string service_routes, json_routes;
    // The request during which 停止 is pressed: the first one of this listener and method.
    const char* listener;
    const char* method;
};

TEST_F(HotSearchTest, AStopDuringEachRequestOfAPressEndsItWithNothingSpokenOrListed) {
    const StopStepCase cases[] = {
        {"the pass request",
         R"({"*": {"status": 302, "reason": "Found", "headers": [["Location", "http://127.0.0.1:{port:visitor}/visitor/visitor?url=x"]]}})",
         R"({"*": {"body": "{}"}})", "visitor", "POST "},
        {"the ranking page", R"({"*": {"hang": true}})", R"({"*": {"body": "{}"}})", "service",
         "GET "},
        {"the JSON ranking", R"({"*": {"body": "<html>no topic</html>"}})",
         R"({"*": {"hang": true}})", "json", "GET "},
    };
    ASSERT_TRUE(engine.Initialize());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        test::TestServer server(
            R"({"listeners": [{"name": "service", "routes": )" + c.service_routes +
            R"(}, {"name": "visitor", "routes": {"/visitor/genvisitor2": {"hang": true}, "/visitor/visitor*": {"body": "<title>Sina Visitor System</title>"}}}, {"name": "json", "routes": )" +
            c.json_routes + "}]}");
        ASSERT_TRUE(server.ok()) << server.error();
        set_hot_search_origin(server.url("service", ""));
        set_visitor_origin(server.url("visitor", ""));
        set_side_origin(server.url("json", ""));
        visitor_pass().forget();
        controls.show_ranking({});

        const auto under_way = [&] {
            for (const auto& r : server.requests())
                if (r.listener == c.listener && r.request_line().starts_with(c.method)) return true;
            return false;
        };
        on_pump = [&] {
            if (broadcast_active.load() != 0 && under_way()) stop_broadcast(&engine);
        };
        const MessagePump previous = set_message_pump(run_on_pump);
        testing::BroadcastWaiter step_waiter;
        fetch_hot_search_list(controls, engine, step_waiter.ended());
        set_message_pump(previous);
        on_pump = {};

        EXPECT_TRUE(step_waiter.wait_all(std::chrono::seconds(0))) << "no broadcast was started";
        EXPECT_EQ(broadcasts_running(), 0);
        EXPECT_TRUE(voice.spoken().empty()) << "nothing spoken, not even the welcome";
        EXPECT_TRUE(controls.rows().empty());
        EXPECT_EQ(controls.empty_reason(), gbk("已停止获取热搜榜"));
        const auto requests = server.requests();
        const auto last = requests.empty() ? std::string() : requests.back().listener;
        EXPECT_EQ(last, c.listener) << "nothing was asked after the stop";
    }
}

}  // namespace
}  // namespace sorvane
