// The natural voices end to end: the description's checks, the phoneme-id rules, each way
// a voice fails to load, and tiny voices speaking through the program's voice objects with
// the events, pacing, rate, purge and status of the espeak-ng voice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/sapi/neural_voice.h"
#include "platform/sapi/piper_voice.h"
#include "platform/sapi/synthesizer.h"
#include "tests/platform/sapi/neural_fixture.h"
#include "tests/platform/sapi/sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path g_root;                      // the test's data home
std::vector<std::string> g_start_up;  // warnings of the synthesizer's start

const char kEnglish[] = "en_US-tiny-medium";
const char kMandarin[] = "zh_CN-tiny-medium";

void lay_voices(const fs::path& voices) {
    const std::string model = tiny_model_bytes();
    const std::string en = voice_json("espeak", phoneme_map_json(espeak_fixture_symbols()),
                                      R"("language": {"code": "en_US"}, "dataset": "tiny")");
    const std::string zh = voice_json("pinyin", phoneme_map_json(pinyin_fixture_symbols()),
                                      R"("language": {"code": "zh_CN"}, "dataset": "tiny")");
    const auto pair = [&](const std::string& folder, const std::string& name,
                          const std::string& bytes, const std::string& json) {
        if (!bytes.empty()) write_file(voices / folder / (name + ".onnx"), bytes);
        if (!json.empty()) write_file(voices / folder / (name + ".onnx.json"), json);
    };
    pair(kEnglish, kEnglish, model, en);
    pair(kMandarin, kMandarin, model, zh);
    pair("a-missing-model", "x", "", en);
    pair("b-missing-description", "x", model, "");
    pair("c-corrupt-model", "x", "this is not a model", en);
    std::string misfit = voice_json("espeak", phoneme_map_json({"a"}));
    misfit.replace(misfit.find("\"num_speakers\": 1"), 17, "\"num_speakers\": 3");
    pair("d-misfit", "x", model, misfit);
    pair("e-unknown-type", "x", model, voice_json("arpabet", phoneme_map_json({"a"})));
    pair("f-not-a-voice", "x", tiny_model_bytes({.ids_input = "tokens"}), en);
    pair("g-too-large", "x", "", en);
    {
        std::ofstream(voices / "g-too-large" / "x.onnx").put('\0');
        fs::resize_file(voices / "g-too-large" / "x.onnx", kMaxVoiceBytes + 1);
    }
}

// Lays the voices down and starts the synthesizer on them, keeping what it warned of.
class NeuralEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_root = fs::temp_directory_path() / ("sorvane_neural_" + std::to_string(::getpid()));
        fs::remove_all(g_root);
        lay_voices(g_root / "sorvane" / "voices");
        ::setenv("XDG_DATA_HOME", g_root.c_str(), 1);
        sorvane::testing::LogCapture capture;
        Synthesizer::shared()->ready();
        g_start_up = capture.take_warnings();
    }
    void TearDown() override { fs::remove_all(g_root); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NeuralEnvironment);

#define REQUIRE_RUNTIME() \
    if (!neural_runtime_built_in()) GTEST_SKIP() << "natural voices are not built into this build"

// ----- the description and the id rules, without a model

struct ConfigCase {
    const char* json;
    const char* failure;  // a part of the reason; nullptr: loads
};
const ConfigCase kConfigCases[] = {
    {"not json", "not JSON"},
    {R"({"phoneme_type": "espeak", "espeak": {"voice": "en"}, "phoneme_id_map": {"_": [0], "^": [1], "$": [2]}})",
     "sample rate"},
    {R"({"audio": {"sample_rate": 22050}, "phoneme_type": "arpabet", "phoneme_id_map": {"_": [0], "^": [1], "$": [2]}})",
     "phoneme type \"arpabet\""},
    {R"({"audio": {"sample_rate": 22050}, "phoneme_type": "pinyin", "phoneme_id_map": {"^": [1], "$": [2]}})",
     "lacks \"_\""},
    {R"({"audio": {"sample_rate": 22050}, "phoneme_type": "pinyin", "num_symbols": 3, "phoneme_id_map": {"_": [0], "^": [1], "$": [2], "a": [3]}})",
     "id the model does not know"},
    {R"({"audio": {"sample_rate": 22050}, "phoneme_type": "espeak", "phoneme_id_map": {"_": [0], "^": [1], "$": [2]}})",
     "no espeak-ng voice"},
    {R"({"audio": {"sample_rate": 16000}, "phoneme_type": "pinyin", "phoneme_id_map": {"_": [0], "^": [1], "$": [2]}})",
     nullptr},
};

TEST(NeuralConfig, DescriptionsThatDoNotFitAreRefusedWithTheReason) {
    for (const ConfigCase& c : kConfigCases) {
        std::string failure;
        const auto config = parse_piper_config(c.json, failure);
        if (!c.failure) {
            EXPECT_TRUE(config) << c.json << ": " << failure;
            continue;
        }
        EXPECT_FALSE(config) << c.json;
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
}

PiperConfig fixture_config(const std::string& type, const std::vector<std::string>& symbols) {
    std::string failure;
    auto c = parse_piper_config(voice_json(type, phoneme_map_json(symbols)), failure);
    EXPECT_TRUE(c) << failure;
    return c ? *c : PiperConfig{};
}

TEST(NeuralConfig, IdsFollowEachPhonemeTypesRules) {
    const PiperConfig espeak = fixture_config("espeak", {"h", "ə", "ˈ"});
    // ^ _ then each phoneme and a pad, $; "x" is not in the map and is left out.
    EXPECT_EQ(espeak_phoneme_ids(espeak, U"hˈəx"),
              (std::vector<std::int64_t>{1, 0, 3, 0, 5, 0, 4, 0, 2}));
    EXPECT_EQ(espeak_phoneme_ids(espeak, U""), (std::vector<std::int64_t>{1, 0, 2}));
    const PiperConfig pinyin = fixture_config("pinyin", {"h", "ao", "3", "，"});
    // ^ without a pad, a pad after each group only, $.
    EXPECT_EQ(pinyin_phoneme_ids(pinyin, {{"h", "ao", "3"}, {"，"}, {"zz"}, {"h", "ao", "3"}}),
              (std::vector<std::int64_t>{1, 3, 4, 5, 0, 6, 0, 3, 4, 5, 0, 2}));
}

// ----- loading

TEST(NeuralLoading, WithoutTheRuntimeNoNaturalVoiceIsListedAndEachIsTold) {
    if (neural_runtime_built_in()) GTEST_SKIP() << "the runtime is built in";
    for (const std::string folder : {kEnglish, kMandarin}) {
        const auto told = std::find_if(g_start_up.begin(), g_start_up.end(), [&](const auto& w) {
            return w.find(folder) != std::string::npos &&
                   w.find("not built into") != std::string::npos;
        });
        EXPECT_NE(told, g_start_up.end()) << folder;
    }
    for (const TokenInfo& t : Synthesizer::shared()->voices())
        EXPECT_NE(t.voice_file.rfind("piper:", 0), 0u) << t.voice_file;
}

TEST(NeuralLoading, EachWayAVoiceFailsIsToldAndItIsNotListed) {
    REQUIRE_RUNTIME();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a-missing-model", "holds no .onnx model"},
        {"b-missing-description", "description x.onnx.json is missing"},
        {"c-corrupt-model", "its model cannot be loaded"},
        {"d-misfit", "several speakers and the model takes none"},
        {"e-unknown-type", "phoneme type \"arpabet\""},
        {"f-not-a-voice", "no input \"input\""},
        {"g-too-large", "larger than 200 MB"},
    };
    for (const auto& [folder, reason] : expected) {
        const auto told = std::find_if(g_start_up.begin(), g_start_up.end(), [&](const auto& w) {
            return w.find("sorvane.speech: the voice in ") == 0 &&
                   w.find(folder) != std::string::npos && w.find(reason) != std::string::npos;
        });
        EXPECT_NE(told, g_start_up.end()) << folder << " should be told: " << reason;
    }
    std::vector<std::string> listed;
    for (const TokenInfo& t : Synthesizer::shared()->voices()) listed.push_back(t.voice_file);
    for (const auto& [folder, reason] : expected)
        for (const auto& v : listed) EXPECT_EQ(v.find(folder), std::string::npos) << v;
    // The Mandarin voice leads the list, named in Chinese; the English one follows the
    // synthesizer's own voices.
    const auto& voices = Synthesizer::shared()->voices();
    ASSERT_GE(voices.size(), 3u);
    EXPECT_EQ(voices.front().voice_file, std::string("piper:") + kMandarin);
    EXPECT_EQ(voices.front().description, "普通话·自然语音（tiny）");
    EXPECT_EQ(*find_attribute(voices.front(), "Language"), "804");
    EXPECT_EQ(voices.back().voice_file, std::string("piper:") + kEnglish);
    EXPECT_EQ(*find_attribute(voices.back(), "Language"), "409");
}

// ----- speaking through the voice objects

class NeuralSpeech : public SapiTest {
protected:
    void SetUp() override {
        if (!neural_runtime_built_in())
            GTEST_SKIP() << "natural voices are not built into this build";
        SapiTest::SetUp();
    }
    // A voice object speaking with the natural voice `name`.
    com::ObjectRef voice_for(const std::string& name) {
        auto voice = create("SAPI.SpVoice");
        auto tokens = as_object(call(voice, "GetVoices", {u"", u""}));
        const int count = get_int(tokens, "Count");
        for (int i = 0; i < count; ++i) {
            auto token = as_object(call(tokens, "Item", {i}));
            if (get_text(token, "Id").find(u16(name)) != std::u16string::npos) {
                EXPECT_EQ(put(voice, "Voice", token), com::Status::ok);
                return voice;
            }
        }
        ADD_FAILURE() << name << " is not listed";
        return voice;
    }
};

// What a tiny model's audio says it was given, read from the first samples of a sentence.
struct Given {
    std::vector<std::int64_t> ids;
    double length_scale = 0;
};

Given decode(std::span<const std::int16_t> audio) {
    Given g;
    // ids / 1000, their count / 1000, the scales / 4, repeated: the count is the sample
    // at index n that reads n where the n + 4 samples before the repeat recur after it.
    const auto value = [&](std::size_t i) { return std::lround(audio[i] / 32.767); };
    for (std::size_t n = 1; 2 * (n + 4) <= audio.size(); ++n) {
        if (value(n) != static_cast<long>(n)) continue;
        if (!std::equal(audio.begin(), audio.begin() + static_cast<long>(n + 4),
                        audio.begin() + static_cast<long>(n + 4)))
            continue;
        for (std::size_t i = 0; i < n; ++i) g.ids.push_back(value(i));
        g.length_scale = audio[n + 2] * 4.0 / 32767.0;
        break;
    }
    return g;
}

// A device that keeps everything it is given, played at once.
class KeepingDevice {
public:
    sapi::DeviceOpener opener() {
        return [this](int) -> std::unique_ptr<AudioSink> { return std::make_unique<Sink>(*this); };
    }
    std::vector<std::int16_t> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    class Sink final : public AudioSink {
    public:
        explicit Sink(KeepingDevice& d) : d_(d) {}
        void write(std::span<const std::int16_t> s) override {
            std::lock_guard lock(d_.mutex_);
            d_.samples_.insert(d_.samples_.end(), s.begin(), s.end());
            written_ += static_cast<std::int64_t>(s.size());
        }
        void clear() override {}
        std::int64_t written() const override { return written_; }
        std::int64_t played() override { return written_; }
        void pause(bool) override {}
        bool is_device() const override { return true; }

    private:
        KeepingDevice& d_;
        std::int64_t written_ = 0;
    };
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

TEST_F(NeuralSpeech, PinyinVoiceSpeaksTheIdsOfItsRulesAtTheRatesLengthScale) {
    struct Case {
        int rate;
        double length_scale;  // the voice's own 0.9 at the middle of the slider
    };
    for (const Case c : {Case{0, 0.9}, Case{10, 0.3}, Case{-10, 2.7}}) {
        KeepingDevice device;
        ScopedDeviceOpener opener(device.opener());
        auto voice = voice_for(kMandarin);
        EXPECT_EQ(put(voice, "Rate", c.rate), com::Status::ok);
        call(voice, "Speak", {u"你好，安。", 0});
        const std::vector<std::int16_t> audio = device.samples();
        ASSERT_FALSE(audio.empty());
        const Given g = decode(audio);
        // ^ n i 3 _ h ao 3 _ ， _ ∅ an 1 _ 。 _ $, by the fixture map's numbering.
        const auto id = [](const std::string& s) {
            const auto symbols = pinyin_fixture_symbols();
            return static_cast<std::int64_t>(std::find(symbols.begin(), symbols.end(), s) -
                                             symbols.begin() + 3);
        };
        EXPECT_EQ(g.ids, (std::vector<std::int64_t>{1, id("n"), id("i"), id("3"), 0, id("h"),
                                                    id("ao"), id("3"), 0, id("，"), 0, id("∅"),
                                                    id("an"), id("1"), 0, id("。"), 0, 2}))
            << "rate " << c.rate;
        EXPECT_NEAR(g.length_scale, c.length_scale, 0.001) << "rate " << c.rate;
    }
}

TEST_F(NeuralSpeech, EnglishVoiceSpeaksEspeakPhonemes) {
    KeepingDevice device;
    ScopedDeviceOpener opener(device.opener());
    auto voice = voice_for(kEnglish);
    call(voice, "Speak", {u"Hello world.", 0});
    const Given g = decode(device.samples());
    // ^ _ , phoneme _ ... $: a pad after every phoneme, and something said.
    ASSERT_GE(g.ids.size(), 7u);
    EXPECT_EQ(g.ids[0], 1);
    EXPECT_EQ(g.ids.back(), 2);
    for (std::size_t i = 1; i + 1 < g.ids.size(); i += 2) EXPECT_EQ(g.ids[i], 0) << i;
    for (std::size_t i = 2; i + 1 < g.ids.size(); i += 2) EXPECT_GT(g.ids[i], 2) << i;
    // The sentence's closing mark is the last phoneme.
    EXPECT_EQ(g.ids[g.ids.size() - 3], 4);  // "."

    // The voice's volume acts on these samples as on the espeak-ng voice's.
    KeepingDevice quieter;
    ScopedDeviceOpener quieter_opener(quieter.opener());
    auto half = voice_for(kEnglish);
    EXPECT_EQ(put(half, "Volume", 50), com::Status::ok);
    call(half, "Speak", {u"Hello world.", 0});
    const auto samples = quieter.samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_NEAR(samples[0], 32.767 / 2, 1);  // the beginning, id 1, at half its level
}

class RecordingEvents : public com::EventSink {
public:
    void on_event(int id, std::span<const com::Value> args) override {
        std::lock_guard lock(mutex);
        ids.push_back(id);
        if (id == 7) sentences.emplace_back(as_int(args[2]), as_int(args[3]));
        if (id == 5) words.emplace_back(as_int(args[2]), as_int(args[3]));
    }
    bool ended() {
        std::lock_guard lock(mutex);
        return !ids.empty() && ids.back() == 2;
    }
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<std::pair<int, int>> sentences, words;
};

TEST_F(NeuralSpeech, EventsMarkSentencesExactlyAndWordsAtTheirCharacters) {
    FakeDevice device;
    ScopedDeviceOpener opener(device.opener());
    auto voice = voice_for(kMandarin);
    auto sink = std::make_shared<RecordingEvents>();
    const auto cookie = voice->advise(sink);
    // The emoji takes two UTF-16 units, so positions past it differ from code points.
    call(voice, "Speak", {u"银行。\U0001F600重新 调查！", 0});
    ASSERT_TRUE(eventually([&] { return sink->ended(); }));
    std::lock_guard lock(sink->mutex);
    EXPECT_EQ(sink->ids.front(), 1);
    EXPECT_EQ(sink->sentences, (std::vector<std::pair<int, int>>{{0, 3}, {3, 8}}));
    ASSERT_FALSE(sink->words.empty());
    EXPECT_EQ(sink->words.front(), (std::pair<int, int>{0, 2}));  // 银行
    EXPECT_EQ(sink->words.back(), (std::pair<int, int>{8, 2}));   // 调查
    voice->unadvise(*cookie);
}

TEST_F(NeuralSpeech, APurgeMidSentenceEndsItAndTheVoiceSpeaksOn) {
    FakeDevice device(FakeDevice::Pace::by_hand);
    ScopedDeviceOpener opener(device.opener());
    auto voice = voice_for(kMandarin);
    // A long sentence: the synthesizer is held back once two seconds wait at the device.
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"今天的天气很好，";
    text += u"。";
    const int stream = as_int(call(voice, "Speak", {text, 1}));
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(eventually([&] { return device.queued() > 0; }));
    device.play(1000);
    EXPECT_TRUE(
        eventually([&] { return get_int(as_object(get(voice, "Status")), "RunningState") == 2; }));
    EXPECT_LE(device.queued(), 2 * 22050 + 1024);  // held back by the device
    call(voice, "Speak", {u"", 2});                // purge
    auto status = as_object(get(voice, "Status"));
    EXPECT_EQ(get_int(status, "RunningState"), 1);
    EXPECT_EQ(device.queued(), 0);
    // The engine is free for the next text.
    KeepingDevice next;
    ScopedDeviceOpener next_opener(next.opener());
    auto other = voice_for(kMandarin);
    call(other, "Speak", {u"你好。", 0});
    EXPECT_FALSE(next.samples().empty());
}

TEST_F(NeuralSpeech, SkipMovesToTheNextSentence) {
    NoDevice silent;  // the silent sink, paced in real time
    auto voice = voice_for(kMandarin);
    auto sink = std::make_shared<RecordingEvents>();
    const auto cookie = voice->advise(sink);
    call(voice, "Speak", {u"第一句话很长很长很长很长很长很长。第二句。第三句。", 1});
    // Once the first sentence is heard (its event came), not merely taken up.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(sink->mutex);
        return !sink->sentences.empty();
    }));
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", 1})), 1);
    // Heard once the model has rendered it again from there.
    EXPECT_TRUE(eventually(
        [&] { return get_int(as_object(get(voice, "Status")), "InputSentencePosition") == 17; }));
    EXPECT_EQ(as_int(call(voice, "Skip", {u"Sentence", 5})), 2);  // past the end
    EXPECT_TRUE(*call(voice, "WaitUntilDone", {2000}).as_boolean());
    voice->unadvise(*cookie);
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
