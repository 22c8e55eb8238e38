// A voice paced by its device: what it queues stays within its bound whatever the length of
// the text, a purge frees it at once, a skip back renders again, and a device that stops
// working mid-sentence gives way to the silent sink with one line.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/sapi/sapi.h"
#include "platform/sapi/speech_constants.h"
#include "sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

using Pacing = SapiTest;

// About `bytes` of text as GBK counts it (two bytes a Chinese character), in sentences.
std::u16string long_text(std::size_t bytes) {
    const std::u16string sentence = u"今天的热搜话题非常多，我们一条一条地为您播报。";
    std::u16string text;
    text.reserve(bytes / 2 + sentence.size());
    while (text.size() * 2 < bytes) text += sentence;
    return text;
}

VoiceQueue queue_of(const com::ObjectRef& voice) {
    return voice_queue(voice).value_or(VoiceQueue{-1, -1, -1});
}

// What the voice counts as queued and what the device holds, at one moment. The synthesizer
// may be adding while they are read, but with the device played by hand both only grow
// meanwhile: a device count read between two equal voice counts is the device's at the
// moment of either.
struct QueuedAtOnce {
    std::int64_t voice = -1;
    std::int64_t device = -1;
};
QueuedAtOnce queued_at_once(const com::ObjectRef& voice, const FakeDevice& device) {
    QueuedAtOnce seen;
    eventually([&] {
        const std::int64_t before = queue_of(voice).queued;
        seen.device = device.queued();
        seen.voice = queue_of(voice).queued;
        return seen.voice == before;
    });
    return seen;
}

// The bound is what the voice's own counters show; a device played by hand shows whether
// the synthesizer waited for it, with no timing involved.
TEST_F(Pacing, AMegabyteOfTextIsQueuedWithinTheBoundAndPurgedAtOnce) {
    FakeDevice device(FakeDevice::Pace::by_hand);
    ScopedDeviceOpener opener(device.opener());
    auto voice = create("SAPI.SpVoice");
    ASSERT_GT(as_int(call(voice, "Speak", {long_text(1 << 20), 1})), 0);
    const std::int64_t limit = queue_of(voice).limit;
    ASSERT_GT(limit, 0);
    // A tenth less than the bound, more than a synthesizer buffer: the synthesizer is held
    // between there and the bound.
    const std::int64_t nearly_full = limit - limit / 10;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(eventually([&] { return device.queued() > nearly_full; }));
        const QueuedAtOnce queued = queued_at_once(voice, device);
        EXPECT_LE(queued.device, limit);
        EXPECT_EQ(queued.voice, queued.device);
        device.play(limit / 2);
    }
    EXPECT_LE(queue_of(voice).peak, limit);
    EXPECT_LE(device.taken(), 8 * (limit / 2) + limit);
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "RunningState"), 2);

    // Stopped without waiting for the device (the stop of the program waits until its empty
    // text has been played): nothing of the long text stays queued, at most the pause of
    // the empty one.
    call(voice, "Speak", {u"", kSpeakPurgeBeforeSpeak | kSpeakAsync});
    EXPECT_LT(queue_of(voice).queued, limit / 10);
    EXPECT_TRUE(eventually([&] {
        device.play(limit);
        return get_int(as_object(get(voice, "Status")), "RunningState") == 1;
    }));
    EXPECT_FALSE(voice_queue(create("SAPI.SpAudioFormat")));
}

// The sentences reported while a voice speaks, until it is done.
std::vector<std::pair<int, int>> sentences_until_done(const com::ObjectRef& voice) {
    std::vector<std::pair<int, int>> heard;
    eventually([&] {
        auto status = as_object(get(voice, "Status"));
        const std::pair<int, int> s{get_int(status, "InputSentencePosition"),
                                    get_int(status, "InputSentenceLength")};
        if (s != std::pair{0, 0} && (heard.empty() || heard.back() != s)) heard.push_back(s);
        return get_int(status, "RunningState") == 1;
    });
    return heard;
}

TEST_F(Pacing, ADeviceThatStopsMidSentenceGivesWayToTheSilentSinkWithOneLine) {
    LogCapture capture;
    FakeDevice device(FakeDevice::Pace::by_hand);
    ScopedDeviceOpener opener(device.opener());
    auto voice = create("SAPI.SpVoice");
    const std::u16string text = u"第一句话。第二句话。第三句话。";
    call(voice, "Speak", {text, 1});
    ASSERT_TRUE(eventually([&] { return device.queued() > 0; }));
    device.play(2000);  // under way in the first sentence
    auto status = as_object(get(voice, "Status"));
    EXPECT_EQ(get_int(status, "InputSentencePosition"), 0);
    device.fail_after(0);

    // The rest is "played" in real time: every sentence is reported, then the end.
    EXPECT_EQ(sentences_until_done(voice),
              (std::vector<std::pair<int, int>>{{0, 5}, {5, 5}, {10, 5}}));
    EXPECT_EQ(capture.take_warnings(),
              (std::vector<std::string>{"sorvane.audio: the test device stopped working; "
                                        "speech goes to a silent output instead"}));
    // The next text is spoken as well (the voice tries the device again, and is not told
    // twice that it does not work).
    call(voice, "Speak", {u"好。", 0});
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "RunningState"), 1);
    EXPECT_TRUE(capture.take_warnings().empty());
}

TEST_F(Pacing, SkipBackRendersTheSentenceAgain) {
    NoDevice none;
    auto voice = create("SAPI.SpVoice");
    call(voice, "Speak", {u"第一句。第二句话比较长，比较长，比较长。第三句。", 1});
    const auto position = [&] {
        return get_int(as_object(get(voice, "Status")), "InputSentencePosition");
    };
    ASSERT_TRUE(eventually([&] { return position() == 4; }));
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", -1})), -1);
    EXPECT_EQ(position(), 0);
    // Heard again from there: the second sentence comes once more, then the third.
    ASSERT_TRUE(eventually([&] { return position() == 4; }));
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", 1})), 1);
    EXPECT_EQ(position(), 20);
    EXPECT_TRUE(*call(voice, "WaitUntilDone", {10000}).as_boolean());
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
