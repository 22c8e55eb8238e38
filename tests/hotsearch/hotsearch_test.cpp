#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "hotsearch/settings.h"
#include "hotsearch/visitor_pass.h"
#include "platform/com/com.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_controls.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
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

const std::string kWelcome = "欢迎来到大数据世界，为您播报微博最新热搜，，";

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
        std::vector<std::u16string> texts;
        for (const auto& s : voice.spoken()) texts.push_back(s.text);
        return texts;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto spoken = slow_voice.spoken();
    ASSERT_EQ(spoken.size(), 1u) << "only the welcome text";
    EXPECT_TRUE(slow_waiter.wait_all());
}

TEST_F(HotSearchTest, BroadcastStartedAfterAStopSpeaksOnlyTheWelcome) {
    SampleService service(Topics{{"A", "x"}, {"B", "y"}});
    set_hot_search_origin(service.origin());
    ASSERT_TRUE(engine.Initialize());
    controls.append_row("A");
    controls.set_cell_text(0, 1, service.origin() + "/weibo?q=%23A%23&Refer=");
    broadcast_active.store(0);
    broadcast_thread(controls, engine);  // runs to its end on this thread
    const auto spoken = voice.spoken();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].text, u16(kWelcome));
    EXPECT_TRUE(service.requests().empty()) << "no topic page was fetched";
}

// A second press handled while the first retrieval waits for its page is ignored, so every
// row keeps its own link.
HotSearchControls* reentrant_controls = nullptr;
SpeechEngine* reentrant_engine = nullptr;
testing::BroadcastWaiter* reentrant_waiter = nullptr;
int reentrant_presses = 0;
void press_again() {
    if (reentrant_controls && reentrant_presses++ == 0)
        fetch_hot_search_list(*reentrant_controls, *reentrant_engine, reentrant_waiter->ended());
}

TEST_F(HotSearchTest, PressDuringARunningRetrievalIsIgnored) {
    SampleService service(Topics{{"A", "x"}, {"B", "y"}});
    set_hot_search_origin(service.origin());
    controls.contents = false;
    ASSERT_TRUE(engine.Initialize());
    reentrant_controls = &controls;
    reentrant_engine = &engine;
    reentrant_waiter = &waiter;
    reentrant_presses = 0;
    const MessagePump previous = set_message_pump(press_again);
    fetch_hot_search_list(controls, engine, waiter.ended());
    set_message_pump(previous);
    reentrant_controls = nullptr;

    EXPECT_GT(reentrant_presses, 0) << "the pump ran during the request";
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].link, service.origin() + "/weibo?q=%23A%23&Refer=");
    EXPECT_EQ(rows[1].link, service.origin() + "/weibo?q=%23B%23&Refer=");
    ASSERT_TRUE(eventually([&] { return voice.spoken().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(voice.spoken().size(), 2u) << "one broadcast: welcome and list text";
}

}  // namespace
}  // namespace sorvane
