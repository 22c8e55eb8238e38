// The real voice over espeak-ng: voices, WAV rendering, status on the silent sink, events
// and flags.
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/sapi/audio_sink.h"
#include "platform/sapi/synthesizer.h"
#include "sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

using namespace std::chrono_literals;

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("sorvane_sapi_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Every Speak finds no device, so the voice uses the silent sink paced in real time.
using SilentDevice = NoDevice;

struct WavInfo {
    int rate = 0, channels = 0, format = 0;
    double seconds = 0;
};

WavInfo wav_info(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    sf_close(f);
    return {info.samplerate, info.channels, info.format,
            static_cast<double>(info.frames) / info.samplerate};
}

class VoiceTest : public SapiTest {
protected:
    // Renders text through a file stream of format type `type`, as the engine does.
    WavInfo render(const std::u16string& text, int rate, int type = 56) {
        const std::string path = temp_path("render_" + std::to_string(counter_++) + ".wav");
        auto voice = create("SAPI.SpVoice");
        auto stream = create("SAPI.SpFileStream");
        auto format = create("SAPI.SpAudioFormat");
        EXPECT_EQ(put(format, "Type", type), com::Status::ok);
        EXPECT_EQ(put(stream, "Format", format), com::Status::ok);
        com::Status s;
        call(stream, "Open", {u16(path), 3, false}, &s);
        EXPECT_EQ(s, com::Status::ok);
        EXPECT_EQ(put(voice, "AudioOutputStream", stream), com::Status::ok);
        EXPECT_EQ(put(voice, "Rate", rate), com::Status::ok);
        EXPECT_GT(as_int(call(voice, "Speak", {text, 0})), 0);
        call(stream, "Close");
        const WavInfo info = wav_info(path);
        std::filesystem::remove(path);
        return info;
    }
    // True once the voice is heard speaking its first sentence.
    static bool speaking_first_sentence(const com::ObjectRef& voice) {
        return eventually([&] {
            const auto status = as_object(get(voice, "Status"));
            return get_int(status, "RunningState") == 2 &&
                   get_int(status, "InputSentencePosition") == 0 &&
                   get_int(status, "InputSentenceLength") > 0;
        });
    }
    int counter_ = 0;
};

TEST_F(VoiceTest, VoicesListChinesePinyinVoiceFirst) {
    auto voice = create("SAPI.SpVoice");
    auto tokens = as_object(call(voice, "GetVoices", {u"", u""}));
    ASSERT_TRUE(tokens);
    ASSERT_GE(get_int(tokens, "Count"), 2);
    auto first = as_object(call(tokens, "Item", {0}));
    auto second = as_object(call(tokens, "Item", {1}));
    ASSERT_TRUE(first && second);
    EXPECT_NE(get_text(first, "Id").find(u"cmn-Latn-pinyin"), std::u16string::npos);
    EXPECT_EQ(*call(first, "GetDescription", {0}).as_string(), u"普通话");
    EXPECT_NE(get_text(second, "Id").find(u"sit/yue"), std::u16string::npos);
    EXPECT_EQ(*call(second, "GetDescription", {0}).as_string(), u"粤语");
    EXPECT_EQ(*call(first, "GetAttribute", {u"Language"}).as_string(), u"804");
    EXPECT_TRUE(*call(first, "MatchesAttributes", {u"Language=804"}).as_boolean());
    // A new voice speaks with the first voice of the list.
    EXPECT_EQ(get_text(as_object(get(voice, "Voice")), "Id"), get_text(first, "Id"));
    EXPECT_FALSE(as_object(call(tokens, "Item", {get_int(tokens, "Count")})));

    // Choosing a voice by its token.
    EXPECT_EQ(put(voice, "Voice", second), com::Status::ok);
    EXPECT_EQ(get_text(as_object(get(voice, "Voice")), "Id"), get_text(second, "Id"));
    EXPECT_NE(put(voice, "Voice", com::Value()), com::Status::ok);
    EXPECT_EQ(get_text(as_object(get(voice, "Voice")), "Id"), get_text(second, "Id"));

    // Filtering by attributes.
    auto chinese = as_object(call(voice, "GetVoices", {u"Language=804", u""}));
    EXPECT_GE(get_int(chinese, "Count"), 2);
    EXPECT_LT(get_int(chinese, "Count"), get_int(tokens, "Count"));
}

TEST_F(VoiceTest, MandarinRendersToMuLawStereoWav) {
    const std::u16string sentence = u"欢迎来到大数据世界，为您播报微博最新热搜。";
    const WavInfo one = render(sentence, 0);
    EXPECT_EQ(one.rate, 44100);
    EXPECT_EQ(one.channels, 2);
    EXPECT_EQ(one.format, SF_FORMAT_WAV | SF_FORMAT_ULAW);
    EXPECT_GT(one.seconds, 1.0);

    const WavInfo two = render(sentence + sentence, 0);
    EXPECT_GT(two.seconds, one.seconds * 1.6);  // grows with the text
    const WavInfo fast = render(sentence, 8);
    EXPECT_LT(fast.seconds, one.seconds * 0.75);  // falls as the rate rises
    const WavInfo slow = render(sentence, -5);
    EXPECT_GT(slow.seconds, one.seconds * 1.3);

    const WavInfo pcm = render(sentence, 0, 22);
    EXPECT_EQ(pcm.rate, 22050);
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(pcm.seconds, one.seconds, 0.05);
}

TEST_F(VoiceTest, FileStreamRefusesWhatItCannotDo) {
    auto format = create("SAPI.SpAudioFormat");
    EXPECT_EQ(get_int(format, "Type"), 22);
    EXPECT_NE(put(format, "Type", 40), com::Status::ok);  // no plain WAV form
    EXPECT_EQ(get_int(format, "Type"), 22);

    auto stream = create("SAPI.SpFileStream");
    com::Status s;
    call(stream, "Open", {u16(temp_path("missing/dir/x.wav")), 3, false}, &s);
    EXPECT_NE(s, com::Status::ok);
    call(stream, "Open", {u16(temp_path("x.wav")), 1, false}, &s);  // read-write: unsupported
    EXPECT_NE(s, com::Status::ok);
    // A stream that is not open for writing cannot take a voice's output.
    auto voice = create("SAPI.SpVoice");
    EXPECT_NE(put(voice, "AudioOutputStream", stream), com::Status::ok);
    EXPECT_FALSE(as_object(get(voice, "AudioOutputStream")));
}

TEST_F(VoiceTest, HanTextThroughDefaultVoiceHasNoEnglishNumbers) {
    auto synth = Synthesizer::shared();
    ASSERT_TRUE(synth->ready());
    const std::u16string text = u"今天天气很好，我们一起去公园散步。";
    const std::string pinyin = synth->phonemes(text, synth->voices().at(0).voice_file);
    ASSERT_FALSE(pinyin.empty());
    // The synthesizer marks a switch to English as "(en)"; tone digits read as numbers
    // come out as English words.
    EXPECT_EQ(pinyin.find("(en)"), std::string::npos) << pinyin;
    EXPECT_EQ(pinyin.find("w'0n"), std::string::npos) << pinyin;
    // The plain Mandarin voice, listed last of the Chinese ones, shows the fault this guards
    // against.
    const std::string plain = synth->phonemes(text, "sit/cmn");
    EXPECT_NE(plain.find("(en)"), std::string::npos) << plain;
}

struct Heard {
    int running_state;
    int position, length;
};

TEST_F(VoiceTest, StatusFollowsPlaybackOnTheSilentSink) {
    SilentDevice silent;
    auto voice = create("SAPI.SpVoice");
    // Three sentences; the second holds a character outside the BMP, so UTF-16 positions
    // differ from code point positions from there on.
    const std::u16string text = u"第一句话。第二句\U0001F600话比较长一些。 第三句。";
    const auto started = std::chrono::steady_clock::now();
    const int stream = as_int(call(voice, "Speak", {text, 1}));
    EXPECT_GT(stream, 0);
    auto status = as_object(get(voice, "Status"));
    EXPECT_EQ(get_int(status, "RunningState"), 2);
    EXPECT_EQ(get_int(status, "LastStreamNumberQueued"), stream);

    std::vector<std::pair<int, int>> sentences;
    for (;;) {
        status = as_object(get(voice, "Status"));
        const int state = get_int(status, "RunningState");
        if (state == 1) break;
        ASSERT_EQ(state, 2);
        const std::pair<int, int> s{get_int(status, "InputSentencePosition"),
                                    get_int(status, "InputSentenceLength")};
        if (s != std::pair{0, 0} && (sentences.empty() || sentences.back() != s))
            sentences.push_back(s);
        ASSERT_LT(std::chrono::steady_clock::now() - started, 30s);
        std::this_thread::sleep_for(5ms);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // "第一句话。" = 0/5; the emoji takes two units: 5/12; the blank before the third
    // sentence is not part of the second.
    EXPECT_EQ(sentences, (std::vector<std::pair<int, int>>{{0, 5}, {5, 12}, {18, 4}}));

    // Done only once everything was played: no sooner than the audio lasts.
    const WavInfo audio = render(text, 0, 22);
    EXPECT_GT(elapsed, audio.seconds - 0.1);
    EXPECT_EQ(get_int(status, "CurrentStreamNumber"), stream);
    // When done, the last sentence heard stays reported.
    EXPECT_EQ(get_int(status, "InputSentencePosition"), 18);
}

TEST_F(VoiceTest, PurgeEndsEverythingQueuedAtOnce) {
    SilentDevice silent;
    auto voice = create("SAPI.SpVoice");
    const int first = as_int(call(voice, "Speak", {u"第一段很长的文字，第一段很长的文字。", 1}));
    const int second = as_int(call(voice, "Speak", {u"第二段。", 1}));
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(speaking_first_sentence(voice));
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "RunningState"), 2);
    const int stop = as_int(call(voice, "Speak", {u"", 2}));
    EXPECT_EQ(stop, second + 1);
    auto status = as_object(get(voice, "Status"));
    EXPECT_EQ(get_int(status, "RunningState"), 1);
    EXPECT_TRUE(*call(voice, "WaitUntilDone", {0}).as_boolean());
}

TEST_F(VoiceTest, DeviceIsTriedAgainAtTheNextSpeak) {
    FakeDevice device;
    // No device the first time; one appears afterwards.
    ScopedDeviceOpener opener(device.opener(1));
    auto voice = create("SAPI.SpVoice");
    call(voice, "Speak", {u"好。", 0});
    EXPECT_EQ(device.opens(), 1);
    EXPECT_EQ(device.taken(), 0);  // went to the silent sink
    call(voice, "Speak", {u"好。", 0});
    EXPECT_EQ(device.opens(), 2);
    EXPECT_GT(device.taken(), 0);
    call(voice, "Speak", {u"好。", 0});
    EXPECT_EQ(device.opens(), 2);  // a device in hand is kept
}

class RecordingSink : public com::EventSink {
public:
    void on_event(int id, std::span<const com::Value> args) override {
        std::lock_guard lock(mutex);
        ids.push_back(id);
        if (id == 7) sentences.emplace_back(as_int(args[2]), as_int(args[3]));
        if (id == 1 || id == 2) streams.push_back(as_int(args[0]));
    }
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<std::pair<int, int>> sentences;
    std::vector<int> streams;
};

TEST_F(VoiceTest, EventsDescribedAndFired) {
    auto voice = create("SAPI.SpVoice");
    const com::EventInterface* events = voice->event_interface();
    ASSERT_TRUE(events);
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "StartStream"}, {2, "EndStream"},     {3, "VoiceChange"}, {4, "Bookmark"},
        {5, "Word"},        {6, "Phoneme"},       {7, "Sentence"},    {8, "Viseme"},
        {9, "AudioLevel"},  {10, "EnginePrivate"}};
    ASSERT_EQ(events->functions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events->functions[i].dispatch_id, expected[i].first);
        EXPECT_EQ(events->functions[i].name, expected[i].second);
    }

    auto sink = std::make_shared<RecordingSink>();
    const auto cookie = voice->advise(sink);
    ASSERT_TRUE(cookie);
    SilentDevice silent;
    const int stream = as_int(call(voice, "Speak", {u"你好。再见。", 0}));
    // Events reach subscribers from whichever thread saw them happen, so the stream's end
    // may still be on its way when Speak returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(sink->mutex);
            if (!sink->ids.empty() && sink->ids.back() == 2) break;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(sink->mutex);
    ASSERT_FALSE(sink->ids.empty());
    EXPECT_EQ(sink->ids.front(), 1);
    EXPECT_EQ(sink->ids.back(), 2);
    EXPECT_EQ(sink->streams, (std::vector<int>{stream, stream}));
    EXPECT_EQ(sink->sentences, (std::vector<std::pair<int, int>>{{0, 3}, {3, 3}}));
    EXPECT_NE(std::find(sink->ids.begin(), sink->ids.end(), 5), sink->ids.end());  // words
    voice->unadvise(*cookie);
}

TEST_F(VoiceTest, SettingsAndFlags) {
    auto voice = create("SAPI.SpVoice");
    EXPECT_EQ(get_int(voice, "Volume"), 100);
    EXPECT_EQ(put(voice, "Volume", 40), com::Status::ok);
    EXPECT_EQ(get_int(voice, "Volume"), 40);
    EXPECT_NE(put(voice, "Volume", 101), com::Status::ok);
    EXPECT_NE(put(voice, "Volume", -1), com::Status::ok);
    EXPECT_EQ(get_int(voice, "Volume"), 40);
    EXPECT_EQ(put(voice, "Rate", 20), com::Status::ok);
    EXPECT_EQ(get_int(voice, "Rate"), 10);  // kept within -10..10
    EXPECT_EQ(put(voice, "Priority", 1), com::Status::ok);
    EXPECT_EQ(get_int(voice, "Priority"), 1);
    EXPECT_EQ(put(voice, "SynchronousSpeakTimeout", 500), com::Status::ok);
    EXPECT_EQ(get_int(voice, "SynchronousSpeakTimeout"), 500);

    com::Status s;
    // Speech is never read from a named file.
    call(voice, "Speak", {u"/etc/passwd", 4}, &s);
    EXPECT_NE(s, com::Status::ok);
    call(voice, "Skip", {u"Word", 1}, &s);
    EXPECT_NE(s, com::Status::ok);
    EXPECT_FALSE(*call(voice, "IsUISupported", {u"SPDUI_EngineProperties"}).as_boolean());
    auto outputs = as_object(call(voice, "GetAudioOutputs", {u"", u""}));
    EXPECT_EQ(get_int(outputs, "Count"), 1);
    EXPECT_EQ(put(voice, "AudioOutput", as_object(call(outputs, "Item", {0}))), com::Status::ok);
}

// Played by hand, so that what is heard moves only when the test says: the first sample of
// the first sentence is heard, and nothing more, when the skips come.
TEST_F(VoiceTest, SkipMovesToTheNextSentence) {
    FakeDevice device(FakeDevice::Pace::by_hand);
    ScopedDeviceOpener opener(device.opener());
    auto voice = create("SAPI.SpVoice");
    call(voice, "Speak", {u"第一句话很长很长很长很长。第二句。第三句。", 1});
    ASSERT_TRUE(eventually([&] { return device.queued() > 0; }));
    device.play(1);
    ASSERT_TRUE(speaking_first_sentence(voice));
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "InputSentencePosition"), 0);
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", 1})), 1);
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "InputSentencePosition"), 13);
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", 5})), 2);  // past the end
    EXPECT_TRUE(*call(voice, "WaitUntilDone", {1000}).as_boolean());
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
