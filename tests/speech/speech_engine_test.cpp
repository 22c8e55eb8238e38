// The engine's own logic against a recording voice.
#include "speech/speech_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "tests/speech/scripted_speech_objects.h"
#include "text/url_decode.h"

namespace sorvane::testing {
namespace {

using Calls = std::vector<std::string>;

// The engine's messages as ErrorText holds them.
Text voice_creation_failed() {
    return utf8_to_gbk(kVoiceCreationFailedUtf8);
}
Text file_stream_failed() {
    return utf8_to_gbk(kFileStreamFailedUtf8);
}
Text file_stream_bind_failed() {
    return utf8_to_gbk(kFileStreamBindFailedUtf8);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { com::initialize(); }
    void TearDown() override { com::uninitialize(); }
    Recording& rec() { return speech_.recording(); }

    ScriptedSpeechObjects speech_;  // registered before the engine is built, restored after it
};

TEST_F(EngineTest, InitializeCreatesConnectsThenReadsAllVoices) {
    SpeechEngine engine;
    rec().take();
    ASSERT_TRUE(engine.Initialize());
    EXPECT_EQ(rec().take(), (Calls{"create SAPI.SpVoice", "advise", "GetVoices(,)"}));
    EXPECT_EQ(engine.VoiceCount(), 3);
    EXPECT_EQ(engine.ErrorText(), "");

    // Again: a new voice replaces the first, and the subscription follows it.
    ASSERT_TRUE(engine.Initialize());
    EXPECT_EQ(rec().take(), (Calls{"create SAPI.SpVoice", "unadvise", "advise", "GetVoices(,)"}));
}

TEST_F(EngineTest, DescriptionsCountFromOneSelectionFromZero) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    EXPECT_EQ(engine.VoiceDescription(1), "description of voice 0");
    EXPECT_EQ(engine.VoiceDescription(3), "description of voice 2");
    EXPECT_EQ(engine.VoiceDescription(0), "");
    EXPECT_EQ(engine.VoiceDescription(4), "");
    EXPECT_TRUE(is_empty(engine.token().GetObject()));  // an outside number leaves no token

    rec().take();
    EXPECT_TRUE(engine.SelectVoice(0));
    EXPECT_EQ(rec().take(), (Calls{"put Voice(voice 0)"}));
    // One past the end: the write of an empty token fails, the voice stays.
    EXPECT_FALSE(engine.SelectVoice(engine.VoiceCount()));
    EXPECT_FALSE(engine.SelectVoice(-1));
}

TEST_F(EngineTest, WithoutSpeechApiEveryOperationIsQuiet) {
    rec().fail_voice = true;
    SpeechEngine engine;
    EXPECT_EQ(engine.ErrorText(), "");
    EXPECT_FALSE(engine.Initialize());
    EXPECT_FALSE(engine.has_voice());
    EXPECT_EQ(engine.ErrorText(), voice_creation_failed());
    EXPECT_EQ(engine.ErrorText(),
              utf8_to_gbk("创建对象失败，系统没有SAPI这个模块,或者有其他软件正在使用系统朗读模块"));
    EXPECT_FALSE(engine.Initialize());
    EXPECT_EQ(engine.ErrorText(), voice_creation_failed() + voice_creation_failed());
    EXPECT_EQ(engine.errors().Count(), 2);

    EXPECT_EQ(engine.VoiceCount(), 0);
    EXPECT_EQ(engine.VoiceDescription(1), "");
    EXPECT_EQ(engine.Speak("hello", platform::sapi::kSpeakAsync, nullptr, false), 0);
    EXPECT_FALSE(engine.SelectVoice(0));
    EXPECT_FALSE(engine.SetRate(0));
    EXPECT_FALSE(engine.SetVolume(50));
    EXPECT_EQ(engine.GetVolume(), 0);
    bool done = false;
    int position = 7, length = 8;
    engine.PollProgress(done, position, length);
    EXPECT_EQ(std::tuple(done, position, length), std::tuple(false, 7, 8));

    // Waiting with no status to read ends at once, with one final report.
    std::vector<std::tuple<bool, int, int>> reports;
    const auto started = std::chrono::steady_clock::now();
    engine.Speak(
        "hello", 1, [&](bool f, int p, int l) { reports.emplace_back(f, p, l); }, true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(reports, (std::vector<std::tuple<bool, int, int>>{{true, 0, 0}}));
}

TEST_F(EngineTest, SpeakPassesTextAndFlagsUnchanged) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    rec().take();
    EXPECT_EQ(engine.Speak("", platform::sapi::kSpeakPurgeBeforeSpeak, nullptr, false), 1);
    EXPECT_EQ(engine.Speak("welcome", platform::sapi::kSpeakAsync, nullptr, false), 2);
    EXPECT_EQ(rec().take(), (Calls{"Speak(,2)", "Speak(welcome,1)"}));
    EXPECT_TRUE(engine.SetRate(-3));
    EXPECT_TRUE(engine.SetVolume(80));
    EXPECT_EQ(engine.GetVolume(), 80);
    EXPECT_EQ(engine.Skip("Sentence", 1), 2);
    engine.Pause();
    engine.Resume();
    EXPECT_TRUE(engine.WaitUntilDone(500));
    EXPECT_EQ(rec().take(), (Calls{"put Rate(-3)", "put Volume(80)", "Skip(Sentence,1)", "Pause",
                                   "Resume", "WaitUntilDone(500)"}));
}

struct PollCase {
    ScriptedStatus status;
    std::tuple<bool, int, int> expected;  // from done=false, position=7, length=8
};
const PollCase kPollCases[] = {
    {{1, 3, 4}, {true, 7, 8}},   // done: only done changes
    {{2, 0, 0}, {false, 7, 8}},  // speaking but no sentence yet: nothing changes
    {{2, 5, 6}, {false, 5, 6}},  // a sentence in progress
    {{2, 0, 6}, {false, 0, 6}},  // either value nonzero is a sentence
    {{0, 5, 6}, {false, 5, 6}},  // any state but 1 is not done
};

TEST_F(EngineTest, PollProgressWritesOnlyWhatTheVoiceReports) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    for (const PollCase& c : kPollCases) {
        rec().statuses = {c.status};
        bool done = false;
        int position = 7, length = 8;
        engine.PollProgress(done, position, length);
        EXPECT_EQ(std::tuple(done, position, length), c.expected) << c.status.running_state;
    }
    // A sentence seen after done turns done back to false.
    rec().statuses = {{2, 9, 1}};
    bool done = true;
    int position = 0, length = 0;
    engine.PollProgress(done, position, length);
    EXPECT_FALSE(done);
}

TEST_F(EngineTest, WaitingSpeakReportsEachNewSentenceThenTheEnd) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    // The snapshot tested by each pass is the one taken in the pass before, so the last
    // "not finished" report may carry a snapshot that already says done.
    rec().statuses = {{2, 0, 0}, {2, 0, 4}, {2, 0, 4}, {2, 4, 6}, {1, 10, 2}};
    rec().status_reads = 0;
    std::vector<std::tuple<bool, int, int>> reports;
    const int n = engine.Speak(
        "text", platform::sapi::kSpeakAsync,
        [&](bool f, int p, int l) { reports.emplace_back(f, p, l); }, true);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(reports, (std::vector<std::tuple<bool, int, int>>{
                           {false, 0, 4}, {false, 4, 6}, {false, 10, 2}, {true, 10, 2}}));
    EXPECT_EQ(rec().status_reads, 5);

    // Done at the first snapshot: no pass, one final report with nothing seen.
    rec().statuses = {{1, 3, 3}};
    reports.clear();
    engine.Speak(
        "text", platform::sapi::kSpeakAsync,
        [&](bool f, int p, int l) { reports.emplace_back(f, p, l); }, true);
    EXPECT_EQ(reports, (std::vector<std::tuple<bool, int, int>>{{true, 0, 0}}));
    // No routine: nothing to call, the wait still happens.
    rec().statuses = {{2, 1, 1}, {1, 1, 1}};
    rec().status_reads = 0;
    engine.Speak("text", platform::sapi::kSpeakAsync, nullptr, true);
    EXPECT_EQ(rec().status_reads, 2);
}

TEST_F(EngineTest, SpeakToFileOrderAndMessages) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    rec().take();
    EXPECT_TRUE(engine.SpeakToFile("/tmp/out.wav", "text"));
    EXPECT_EQ(rec().take(), (Calls{"create SAPI.SpFileStream", "put Type(56)", "put Format(format)",
                                   "Open(/tmp/out.wav,3,false)", "put AudioOutputStream(stream)",
                                   "Speak(text,0)", "Close", "put AudioOutputStream(null)"}));
    EXPECT_TRUE(is_empty(engine.file_stream().GetObject()));
    EXPECT_EQ(engine.ErrorText(), "");

    rec().refuse_output_stream = true;
    EXPECT_FALSE(engine.SpeakToFile("/tmp/out.wav", "text"));
    EXPECT_EQ(engine.ErrorText(), file_stream_bind_failed());
    EXPECT_EQ(engine.ErrorText(), utf8_to_gbk("语音文件流绑定文Speakvoice失败！"));
    const Calls refused = rec().take();
    EXPECT_EQ(std::count(refused.begin(), refused.end(), "Speak(text,0)"), 0);

    rec().fail_file_stream = true;
    EXPECT_FALSE(engine.SpeakToFile("/tmp/out.wav", "text"));
    EXPECT_EQ(engine.ErrorText(), file_stream_bind_failed() + file_stream_failed());
}

TEST_F(EngineTest, ResetRecreatesQuietlyAndReleaseEmptiesEverything) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    rec().take();
    engine.Reset();
    EXPECT_EQ(rec().take(), (Calls{"create SAPI.SpVoice", "unadvise", "advise", "GetVoices(,)"}));
    rec().fail_voice = true;
    engine.Reset();
    EXPECT_EQ(engine.ErrorText(), "");  // no message from Reset
    EXPECT_EQ(engine.VoiceCount(), 0);

    rec().fail_voice = false;
    ASSERT_TRUE(engine.Initialize());
    EXPECT_TRUE(engine.has_voice());
    engine.VoiceDescription(1);
    bool done;
    int p, l;
    engine.PollProgress(done, p, l);
    engine.ReleaseObjects();
    EXPECT_FALSE(engine.has_voice());
    EXPECT_TRUE(is_empty(engine.voice().GetObject()));
    EXPECT_TRUE(is_empty(engine.token().GetObject()));
    EXPECT_TRUE(is_empty(engine.status().GetObject()));
    EXPECT_TRUE(is_empty(engine.audio_format().GetObject()));
    // Nothing is left holding a voice: every one created is gone.
    for (const auto& v : rec().voices) EXPECT_TRUE(v.expired());
}

struct WordCase {
    const char* what;
    std::vector<com::Value> arguments;  // Word(stream, stream position, position, length)
    std::optional<WordEvent> expected;
};

TEST_F(EngineTest, TheWordEventArrivesAsTypedValues) {
    const WordCase cases[] = {
        {"all four",
         {com::Value(3), com::Value(0), com::Value(5), com::Value(2)},
         WordEvent{3, 5, 2}},
        {"no length", {com::Value(3), com::Value(0), com::Value(5)}, WordEvent{3, 5, 0}},
        {"too few values", {com::Value(3), com::Value(0)}, std::nullopt},
        {"a stream that is no number",
         {com::Value(u"x"), com::Value(0), com::Value(5)},
         std::nullopt},
        {"a position before the text",
         {com::Value(3), com::Value(0), com::Value(-1)},
         std::nullopt},
    };
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        std::optional<WordEvent> seen;
        engine.BindWordEvent([&](const std::optional<WordEvent>& word) {
            ++calls;
            seen = word;
        });
        raise_event(engine.voice().GetObject().object(), platform::sapi::kEventWord, c.arguments);
        EXPECT_EQ(calls, 1) << "every event is told, a word or not";
        ASSERT_EQ(seen.has_value(), c.expected.has_value());
        if (seen) {
            EXPECT_EQ(seen->stream, c.expected->stream);
            EXPECT_EQ(seen->position, c.expected->position);
            EXPECT_EQ(seen->length, c.expected->length);
        }
    }
}

TEST_F(EngineTest, EngineDestructionReleasesTheVoice) {
    {
        SpeechEngine engine;
        ASSERT_TRUE(engine.Initialize());
        ASSERT_FALSE(rec().voices.back().expired());
    }
    for (const auto& v : rec().voices) EXPECT_TRUE(v.expired());
}

}  // namespace
}  // namespace sorvane::testing
