// The wrappers' own rules: holding, replacing and releasing objects, and the voice's events.
#include "speech/speech_wrappers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/speech/scripted_speech_objects.h"
#include "tests/support/log_capture.h"

namespace sorvane::testing {
namespace {

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override { com::initialize(); }
    void TearDown() override { com::uninitialize(); }
    ScriptedSpeechObjects speech_;
};

TEST_F(WrapperTest, SetObjectAndGetObject) {
    VoiceToken token;
    EXPECT_TRUE(is_empty(token.GetObject()));
    EXPECT_EQ(token.Id(), "");  // through an empty wrapper: the empty result

    AutomationObject voice;
    ASSERT_TRUE(create(voice, "SAPI.SpVoice"));
    std::weak_ptr<com::Object> weak = voice.object();
    token.SetObject(voice);
    release(voice);
    EXPECT_FALSE(weak.expired());  // the wrapper took its own reference
    EXPECT_EQ(token.GetObject().object(), weak.lock());
    token.SetObject(AutomationObject());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(is_empty(token.GetObject()));
}

TEST_F(WrapperTest, CreateTwiceTheSinkFollowsAndAFailureKeepsTheFirst) {
    SpeechVoiceObject voice;
    EXPECT_FALSE(voice.event_sink().connected());
    ASSERT_TRUE(voice.Create());
    const auto first = voice.GetObject().object();
    EXPECT_TRUE(voice.event_sink().connected());
    EXPECT_EQ(voice.event_sink().interface_id(), "{EVENTS}");
    EXPECT_EQ(voice.event_sink().dispatch_ids(), (std::vector<int>{1, 2, 5}));

    ASSERT_TRUE(voice.Create());
    const auto second = voice.GetObject().object();
    EXPECT_NE(first, second);

    int calls = 0;
    voice.BindEvent(5, [&](std::span<const AutomationValue>, std::int32_t) { ++calls; });
    raise_event(first, 5, {});
    EXPECT_EQ(calls, 0);  // the old voice is no longer listened to
    raise_event(second, 5, {});
    EXPECT_EQ(calls, 1);

    speech_.recording().fail_voice = true;
    EXPECT_FALSE(voice.Create());
    EXPECT_EQ(voice.GetObject().object(), second);
    EXPECT_TRUE(voice.event_sink().connected());
    // Reconnecting built a fresh table: handlers are bound anew.
    voice.BindEvent(5, [&](std::span<const AutomationValue>, std::int32_t) { calls += 10; });
    raise_event(second, 5, {});
    EXPECT_EQ(calls, 11);
}

TEST_F(WrapperTest, BoundHandlerGetsArgumentsWithLogicalsAsNumbers) {
    SpeechVoiceObject voice;
    ASSERT_TRUE(voice.Create());
    std::vector<AutomationValue> seen;
    std::int32_t user = -1;
    voice.BindEvent(1, [&](std::span<const AutomationValue> args, std::int32_t u) {
        seen.assign(args.begin(), args.end());
        user = u;
    });
    voice.BindEvent(99, [&](std::span<const AutomationValue>, std::int32_t) { FAIL(); });
    raise_event(voice.GetObject().object(), 1,
                {com::Value(3), com::Value(true), com::Value(u"abc")});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(*seen[0].value().as_int32(), 3);
    EXPECT_EQ(*seen[1].value().as_int32(), 1);
    EXPECT_EQ(seen[2].to_text(), "abc");
    EXPECT_EQ(user, 0);
    raise_event(voice.GetObject().object(), 2, {});  // no handler: ignored
    raise_event(voice.GetObject().object(), 99, {});
}

TEST_F(WrapperTest, AHandlerThatThrowsIsReportedAndTheOthersStillRun) {
    SpeechVoiceObject voice;
    ASSERT_TRUE(voice.Create());
    int later = 0;
    voice.BindEvent(1, [](std::span<const AutomationValue>, std::int32_t) {
        throw std::runtime_error("handler broke");
    });
    voice.BindEvent(2, [&](std::span<const AutomationValue>, std::int32_t) { ++later; });
    testing::LogCapture log;
    raise_event(voice.GetObject().object(), 1, {});
    raise_event(voice.GetObject().object(), 2, {});
    EXPECT_EQ(later, 1);
    EXPECT_EQ(
        log.take_warnings(),
        std::vector<std::string>{"sorvane.speech: a voice event handler failed: handler broke"});
}

TEST_F(WrapperTest, NumbersAreCutTowardZero) {
    SpeechVoiceObject voice;
    ASSERT_TRUE(voice.Create());
    EXPECT_EQ(voice.Skip("Sentence", 1), 2);  // the voice answers 2.9
}

TEST_F(WrapperTest, AudioFormatCreatesItsObjectAtOnce) {
    SpeechAudioFormat format;
    EXPECT_FALSE(is_empty(format.GetObject()));
    com::unregister_class("SAPI.SpAudioFormat");
    SpeechAudioFormat missing;
    EXPECT_TRUE(is_empty(missing.GetObject()));
    EXPECT_FALSE(missing.SetType(56));
}

}  // namespace
}  // namespace sorvane::testing
