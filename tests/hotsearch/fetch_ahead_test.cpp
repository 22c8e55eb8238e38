// Content mode fetches each row's topic page while the sentence before it is spoken: the
// requests on the wire, a fetch dropped by a stop or a press, a network that stops
// answering; and the row being read, as the broadcast shows it in both modes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/globals.h"
#include "platform/http/curl_http_service.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/sapi.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_controls.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/test_server.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::gbk;
using testing::kWelcome;
using testing::u16;

// One row of the list: its title and its topic page's route on the test server.
struct Row {
    std::string title;
    std::string route;  // JSON of the route
};

std::string lead_route(const std::string& lead, double delay_seconds = 0) {
    std::string route =
        R"({"body": "<meta charset=\"utf-8\"><p><strong>导语：</strong>)" + lead + R"(</p>")";
    if (delay_seconds > 0) route += R"(, "delay": )" + std::to_string(delay_seconds);
    return route + "}";
}

class FetchAheadTest : public ::testing::Test {
protected:
    void TearDown() override {
        broadcast_active.store(0);
        EXPECT_TRUE(waiter.wait_all());
    }

    // A server with one topic page per row at /t/<index>, and the list of those rows.
    void serve(const std::vector<Row>& rows) {
        std::string routes;
        for (size_t i = 0; i < rows.size(); ++i)
            routes += (i ? ", " : "") + ("\"/t/" + std::to_string(i) + "\": " + rows[i].route);
        server = std::make_unique<test::TestServer>(
            R"({"listeners": [{"name": "plain"}], "routes": {)" + routes + "}}");
        ASSERT_TRUE(server->ok()) << server->error();
        ranking = {};
        for (size_t i = 0; i < rows.size(); ++i)
            ranking.rows.push_back(
                listed_row(gbk(rows[i].title), server->url("plain", "/t/" + std::to_string(i))));
        controls.show_ranking(ranking);  // as the press shows it before its broadcast
    }

    void start() {
        ASSERT_TRUE(engine.Initialize());
        start_broadcast_thread(controls, engine, begin_broadcast_turn(), ranking, waiter.ended());
    }

    // The paths of the topic pages requested so far, in order.
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests()) {
            const std::string line = r.request_line();
            out.push_back(line.substr(4, line.find(' ', 4) - 4));
        }
        return out;
    }

    std::vector<std::u16string> spoken() const { return voice.spoken_texts(); }

    testing::ProgramState program_state_;
    testing::BroadcastWaiter waiter;
    // Each text plays for 15 status reads, about 300 ms at the broadcast's safety interval:
    // long beside a loopback request.
    testing::RecordingVoice voice{15};
    SpeechEngine engine;
    Ranking ranking;
    testing::FakeControls controls;
    std::unique_ptr<test::TestServer> server;
};

TEST_F(FetchAheadTest, EachRowIsFetchedWhileTheSentenceBeforeItIsSpoken) {
    serve({{"A", lead_route("a")}, {"B", lead_route("b")}, {"C", lead_route("c")}});
    // Each sentence is spoken until the test lets it end: a row's page goes out right after
    // the sentence before it (or the welcome) is queued, while that sentence is spoken, never
    // two rows ahead.
    voice.hold();
    start();
    for (size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(eventually([&] { return server->requests().size() > row; }))
            << "not fetched while the sentence before it was spoken";
        EXPECT_EQ(server->requests().size(), row + 1) << "a page fetched more than a row ahead";
        EXPECT_EQ(voice.spoken().size(), row + 1);
        EXPECT_FALSE(voice.idle());
        voice.end_text();
    }
    voice.end_text();  // the last row's sentence
    ASSERT_TRUE(waiter.wait_all());

    EXPECT_EQ(requested(), (std::vector<std::string>{"/t/0", "/t/1", "/t/2"}));
    EXPECT_EQ(spoken(), (std::vector<std::u16string>{u16(kWelcome), u16("第1条，A，a"),
                                                     u16("第2条，B，b"), u16("第3条，C，c")}));
    const auto rows = controls.rows();
    EXPECT_EQ(rows[0].content + rows[1].content + rows[2].content, "abc");
    EXPECT_EQ(controls.rows_shown(), (std::vector<int>{0, 1, 2}));
}

struct EndCase {
    const char* name;
    std::function<void()> end_turn;
};

TEST_F(FetchAheadTest, AFetchUnderWayWhenTheTurnEndsIsNeitherWrittenNorSpoken) {
    const EndCase cases[] = {
        {"the stop button", [] { stop_broadcasts(); }},
        {"a new press", [] { begin_broadcast_turn(); }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeControls case_controls;
        // Row B's page answers late, so the turn ends while it is fetched.
        serve({{"A", lead_route("a")}, {"B", lead_route("b", 1.5)}, {"C", lead_route("c")}});
        const size_t before = voice.spoken().size();
        start();
        ASSERT_TRUE(eventually([&] { return server->requests().size() >= 2; }));
        c.end_turn();
        EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(10)));

        const auto texts = spoken();
        EXPECT_EQ(std::vector<std::u16string>(texts.begin() + before, texts.end()),
                  (std::vector<std::u16string>{u16(kWelcome), u16("第1条，A，a")}));
        EXPECT_EQ(controls.rows()[1].content, "") << "nothing of the dropped page is written";
        EXPECT_EQ(requested(), (std::vector<std::string>{"/t/0", "/t/1"}));
        broadcast_active.store(0);
    }
}

TEST_F(FetchAheadTest, ANetworkThatStopsAnsweringCostsTwoDelaysThenTitlesAreReadAlone) {
    // Rows B and C never answer; D and E would, but are not asked for any more.
    platform::http::default_http_service().cap_timeouts(test::kIdleTimeoutCapMs);
    serve({{"A", lead_route("a")},
           {"B", R"({"hang": true})"},
           {"C", R"({"hang": true})"},
           {"D", lead_route("d")},
           {"E", lead_route("e")}});
    testing::LogCapture log;
    const std::vector<std::u16string> broadcast = {u16(kWelcome),     u16("第1条，A，a"),
                                                   u16("第2条，B，"), u16("第3条，C，"),
                                                   u16("第4条，D，"), u16("第5条，E，")};
    std::vector<std::u16string> both = broadcast;
    both.insert(both.end(), broadcast.begin(), broadcast.end());

    for (int press = 1; press <= 2; ++press) {  // the next press tries again
        SCOPED_TRACE(press);
        start();
        ASSERT_TRUE(waiter.wait_all(std::chrono::seconds(60)));
    }
    platform::http::default_http_service().cap_timeouts(0);

    EXPECT_EQ(spoken(), both);
    EXPECT_EQ(requested(),
              (std::vector<std::string>{"/t/0", "/t/1", "/t/2", "/t/0", "/t/1", "/t/2"}));
    EXPECT_EQ(controls.rows()[3].content, "");
    int warnings = 0;
    for (const auto& line : log.take())
        warnings += line.category == "sorvane.hotsearch" &&
                    line.message.find("two topic pages in a row") != std::string::npos;
    EXPECT_EQ(warnings, 2) << "one line per broadcast";
}

TEST_F(FetchAheadTest, ListModeShowsEachRowAsTheVoiceReachesIt) {
    // The real voice on the silent, real-time device: its word events say where it is.
    platform::sapi::register_classes();
    const auto previous_opener = platform::sapi::set_device_opener(
        [](int) { return std::unique_ptr<platform::sapi::AudioSink>(); });
    {
        SpeechEngine real_engine;
        testing::FakeControls list;
        list.contents = false;
        list.rate = 20;  // the fastest speech
        const Ranking ranking = testing::ranking_of({"one", "two", "three"});
        list.show_ranking(ranking);
        ASSERT_TRUE(real_engine.Initialize());
        start_broadcast_thread(list, real_engine, begin_broadcast_turn(), ranking, waiter.ended());
        EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(60)));
        EXPECT_EQ(list.rows_shown(), (std::vector<int>{0, 1, 2}));
        real_engine.StopSpeaking();
    }
    platform::sapi::set_device_opener(previous_opener);
}

}  // namespace
}  // namespace sorvane
