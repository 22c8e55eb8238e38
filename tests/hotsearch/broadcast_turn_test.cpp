// One broadcast at a time, and a broadcast that sleeps while the voice speaks: a new press
// supersedes the older broadcast, a stop ends every one, and a waiting broadcast is woken by
// the voice, the flag and the turn, not by polling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/sapi.h"
#include "site/origins.h"
#include "site/visitor_pass.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_controls.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::gbk;
using testing::u16;
namespace cp = platform::codepage;
using testing::FakeControls;
using testing::kWelcome;
using testing::MissingVoice;
using testing::RecordingVoice;
using testing::SampleService;
using testing::SampleTopic;
const std::vector<SampleTopic> kTurnTopics = {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}};
const std::vector<SampleTopic> kTwoRows = {{"A", "x"}, {"B", "y"}};

std::vector<std::u16string> content_sentences() {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < kTurnTopics.size(); ++i)
        out.push_back(u16("第" + std::to_string(i + 1) + "条，" + kTurnTopics[i].title_utf8 + "，" +
                          kTurnTopics[i].lead_utf8));
    return out;
}

// What the voice was given after the last welcome sentence, and how many welcomes there were.
struct AfterWelcome {
    std::vector<std::u16string> texts;
    int welcomes = 0;
};
AfterWelcome after_last_welcome(const RecordingVoice& voice) {
    AfterWelcome out;
    for (const auto& s : voice.spoken()) {
        if (s.text == u16(kWelcome)) {
            ++out.welcomes;
            out.texts.clear();
        } else {
            out.texts.push_back(s.text);
        }
    }
    return out;
}

class BroadcastTurnTest : public ::testing::Test {
protected:
    void TearDown() override {
        stop_broadcasts();
        EXPECT_TRUE(waiter.wait_all());
    }

    void press(HotSearchControls& controls, SpeechEngine& engine) {
        fetch_hot_search_list(controls, engine, waiter.ended());
    }

    // A press with the real voice at its fastest, the ranking at `service`.
    void press_at_the_fastest(SpeechEngine& engine, const SampleService& service) {
        set_hot_search_origin(service.origin());
        controls.rate = 20;
        ASSERT_TRUE(engine.Initialize());
        press(controls, engine);
    }

    // The engine over the voice the test made, the ranking of kTurnTopics at the hot-search origin.
    void start(SpeechEngine& engine) {
        ASSERT_TRUE(engine.Initialize());
        set_hot_search_origin(topics.origin());
    }

    testing::ProgramState program_state_;
    testing::BroadcastWaiter waiter;
    FakeControls controls;
    SampleService topics{kTurnTopics};
};

// The ranking, then each topic page once, in row order, after the last ranking request.
void expect_topics_once_in_order_after_the_last_ranking(const SampleService& service) {
    const auto paths = service.requests();
    const auto last_ranking =
        std::find(paths.rbegin(), paths.rend(), "/top/summary?cate=realtimehot");
    ASSERT_NE(last_ranking, paths.rend());
    const std::vector<std::string> after(last_ranking.base(), paths.end());
    std::vector<std::string> expected;
    for (const auto& t : kTurnTopics)
        expected.push_back("/weibo?q=%23" + t.title_utf8 + "%23&Refer=");
    EXPECT_EQ(after, expected);
}

TEST_F(BroadcastTurnTest, ASecondPressDuringContentModeRestartsTheBroadcast) {
    // The second press lands while the first broadcast waits for its first row's sentence,
    // held by the voice, once the page of the row after it has been asked for: everything
    // the first broadcast asked for came before the second ranking.
    RecordingVoice voice(25);
    SpeechEngine engine;
    ASSERT_NO_FATAL_FAILURE(start(engine));
    const auto asked_for = [&](size_t row) {
        const std::string page = "/weibo?q=%23" + kTurnTopics[row].title_utf8 + "%23&Refer=";
        const auto paths = topics.requests();
        return std::find(paths.begin(), paths.end(), page) != paths.end();
    };

    voice.hold();
    press(controls, engine);
    ASSERT_TRUE(eventually([&] { return asked_for(0); }));
    voice.end_text();  // the welcome
    ASSERT_TRUE(eventually([&] { return voice.spoken().size() >= 2 && asked_for(1); }));
    press(controls, engine);
    voice.release();
    ASSERT_TRUE(eventually([&] { return after_last_welcome(voice).texts.size() >= 4; }));
    stop_broadcasts();
    ASSERT_TRUE(waiter.wait_all());

    const AfterWelcome heard = after_last_welcome(voice);
    EXPECT_EQ(heard.welcomes, 2);
    EXPECT_EQ(heard.texts, content_sentences())
        << "nothing of the first broadcast after the new welcome";
    expect_topics_once_in_order_after_the_last_ranking(topics);
    EXPECT_EQ(controls.rows().size(), kTurnTopics.size());
    for (size_t i = 0; i < kTurnTopics.size(); ++i)
        EXPECT_EQ(controls.rows()[i].content, kTurnTopics[i].lead_utf8);
}

TEST_F(BroadcastTurnTest, ASecondPressDuringListModeRestartsTheBroadcast) {
    RecordingVoice voice;
    SpeechEngine engine;
    ASSERT_NO_FATAL_FAILURE(start(engine));
    controls.contents = false;

    press(controls, engine);
    press(controls, engine);
    ASSERT_TRUE(waiter.wait_all());
    const AfterWelcome heard = after_last_welcome(voice);
    EXPECT_LE(heard.welcomes, 2);
    EXPECT_EQ(heard.texts,
              std::vector<std::u16string>{u16("，，第1条，A，，第2条，B，，第3条，C，，第4条，D")});
}

TEST_F(BroadcastTurnTest, AStopThenAPressAtOnceLeavesOnlyTheNewBroadcast) {
    RecordingVoice voice(25);
    SpeechEngine engine;
    ASSERT_NO_FATAL_FAILURE(start(engine));

    press(controls, engine);
    ASSERT_TRUE(eventually([&] { return voice.spoken().size() >= 2; }));
    engine.StopSpeaking();  // the stop button: the purge, then the flag
    stop_broadcasts();
    press(controls, engine);
    EXPECT_EQ(broadcast_active.load(), 1);
    ASSERT_TRUE(eventually([&] { return after_last_welcome(voice).texts.size() >= 4; }));
    ASSERT_TRUE(waiter.wait_all());
    EXPECT_EQ(after_last_welcome(voice).texts, content_sentences());
    EXPECT_EQ(broadcast_active.load(), 1) << "a broadcast that ends by itself leaves the flag";
}

// Waits until the broadcast has gone to sleep: the voice is not read for a while. A negative
// check: a sleeping broadcast reports nothing, so after the first read of the voice (the
// broadcast has reached it) the bound is time itself, 100 ms without a read.
bool asleep(const RecordingVoice& voice) {
    return eventually([&] {
        const int before = voice.status_reads();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return before > 0 && voice.status_reads() == before;
    });
}

struct WakeCase {
    const char* what;
    std::function<void()> change;
};

TEST_F(BroadcastTurnTest, AFlagOrTurnChangeWakesAWaitingBroadcastAtOnce) {
    // Far longer than any test: only a wake-up can end the wait.
    set_broadcast_safety_interval(std::chrono::hours(1));
    const WakeCase cases[] = {
        {"the stop button", [] { stop_broadcasts(); }},
        {"a new press", [] { begin_broadcast_turn(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingVoice voice(1'000'000);  // the welcome sentence never ends
        SpeechEngine engine;
        ASSERT_TRUE(engine.Initialize());
        FakeControls rows;
        start_broadcast_thread(rows, engine, begin_broadcast_turn(), testing::ranking_of({"A"}),
                               waiter.ended());
        ASSERT_TRUE(asleep(voice));
        const int reads = voice.status_reads();
        c.change();
        EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(10)));
        EXPECT_LE(voice.status_reads(), reads + 1) << "it did not poll while it slept";
        EXPECT_EQ(voice.spoken().size(), 1u) << "only the welcome sentence";
    }
}

TEST_F(BroadcastTurnTest, WithoutAVoiceTheBroadcastSleepsUntilItIsStopped) {
    MissingVoice missing;
    SpeechEngine engine;
    ASSERT_FALSE(engine.Initialize());
    start_broadcast_thread(controls, engine, begin_broadcast_turn(), testing::ranking_of({"A"}),
                           waiter.ended());
    EXPECT_FALSE(waiter.wait_all(std::chrono::milliseconds(300))) << "it waits for the voice";
    EXPECT_EQ(broadcasts_running(), 1);
    stop_broadcasts();
    EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(5)));
    EXPECT_EQ(broadcasts_running(), 0);
}

TEST_F(BroadcastTurnTest, TheVoiceItselfWakesTheBroadcastWhenASentenceEnds) {
    // The real voice on the silent, real-time device. With the safety interval far longer
    // than the test, every row can only follow the end of the sentence before it because
    // the voice said so.
    set_broadcast_safety_interval(std::chrono::hours(1));
    platform::sapi::register_classes();
    const testing::NoDevice no_device;
    SampleService service(kTwoRows);
    {
        SpeechEngine engine;
        ASSERT_NO_FATAL_FAILURE(press_at_the_fastest(engine, service));
        EXPECT_TRUE(eventually([&] { return controls.cell_text(1, kContentColumn) == "y"; },
                               std::chrono::seconds(60)));
        EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(30)));
        EXPECT_EQ(service.requests().size(), 3u);
        engine.StopSpeaking();
    }
}

TEST_F(BroadcastTurnTest, ADeviceThatStopsMidSentenceLeavesTheBroadcastToEndNormally) {
    // The device takes the first half second of the welcome, then stops working: the rest
    // goes on at real time through the silent sink, told once, and every row is read.
    set_broadcast_safety_interval(std::chrono::hours(1));
    platform::sapi::register_classes();
    testing::LogCapture capture;
    testing::FakeDevice device;
    device.fail_after(11025);
    const testing::ScopedDeviceOpener opener(device.opener());
    SampleService service(kTwoRows);
    {
        SpeechEngine engine;
        ASSERT_NO_FATAL_FAILURE(press_at_the_fastest(engine, service));
        EXPECT_TRUE(waiter.wait_all(std::chrono::seconds(60)));
        EXPECT_EQ(controls.cell_text(1, kContentColumn), "y");
        EXPECT_EQ(service.requests().size(), 3u);
        engine.StopSpeaking();
    }
    std::vector<std::string> audio;
    for (const std::string& w : capture.take_warnings())
        if (w.rfind("sorvane.audio: ", 0) == 0) audio.push_back(w);
    EXPECT_EQ(audio, (std::vector<std::string>{"sorvane.audio: the test device stopped working; "
                                               "speech goes to a silent output instead"}));
}

}  // namespace
}  // namespace sorvane
