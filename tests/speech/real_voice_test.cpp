// The engine over the real voice: rendering to a file, and the engine shared by threads
// that purge, poll and speak at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/sapi/sapi.h"
#include "speech/speech_engine.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_audio.h"
#include "text/url_decode.h"

namespace sorvane::testing {
namespace {

namespace com = platform::com;
namespace sapi = platform::sapi;
using namespace std::chrono_literals;

class RealVoice : public ::testing::Test {
protected:
    void SetUp() override {
        com::initialize();
        sapi::register_classes();
        no_device_.emplace();
    }
    void TearDown() override {
        no_device_.reset();
        com::uninitialize();
    }
    std::optional<NoDevice> no_device_;
};

TEST_F(RealVoice, SpeakToFileWritesMuLawStereoAndGivesTheDeviceBack) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    ASSERT_GT(engine.VoiceCount(), 1);
    EXPECT_FALSE(engine.VoiceDescription(1).empty());
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("sorvane_speech_" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    ASSERT_TRUE(
        engine.SpeakToFile(path, utf8_to_gbk("欢迎来到大数据世界，为您播报微博最新热搜，，")));
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    sf_close(f);
    std::filesystem::remove(path);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_ULAW);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(static_cast<double>(info.frames) / info.samplerate, 2.0);

    // Afterwards speech is heard (here: the paced sink), not written to the closed file.
    engine.Speak(utf8_to_gbk("你好。"), 1, nullptr, false);
    bool done = true;
    int position = -1, length = -1;
    // Until the voice reports the sentence it reads: a voice that wrote the text away at once
    // would report it done, never reading.
    EXPECT_TRUE(eventually(
        [&] {
            engine.PollProgress(done, position, length);
            return length != -1;
        },
        10s));
    EXPECT_FALSE(done);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(engine.WaitUntilDone(5000));
    engine.PollProgress(done, position, length);
    EXPECT_TRUE(done);
}

TEST_F(RealVoice, WaitingSpeakReportsTheSentencesOfTheText) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    std::vector<std::tuple<bool, int, int>> reports;
    engine.Speak(
        utf8_to_gbk("第一句。第二句。"), 1,
        [&](bool f, int p, int l) { reports.emplace_back(f, p, l); }, true);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_tuple(false, 0, 4));
    EXPECT_EQ(reports.back(), std::make_tuple(true, 4, 4));
}

// Purging, polling and speaking threads share one engine without a lock, as the program's
// stop button, broadcasts and test speech do.
TEST_F(RealVoice, ConcurrentPurgePollAndSpeak) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    std::atomic<int> purges{0};
    std::atomic<int> speaks{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            engine.StopSpeaking();
            ++purges;
            std::this_thread::sleep_for(15ms);
        }
    });
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            bool done = false;
            int position = 0, length = 0;
            while (!stop) {
                engine.PollProgress(done, position, length);
                ++polls;
                std::this_thread::yield();
            }
        });
    }
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            const Text text =
                utf8_to_gbk(i == 0 ? "你好，世界。今天天气很好。" : "第一条，热搜内容。");
            while (!stop) {
                engine.SetVolume(80);
                engine.SetRate(i * 3);
                engine.SelectVoice(0);
                engine.SpeakQueued(text);
                ++speaks;
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    // Until every kind of thread has met the others many times over.
    EXPECT_TRUE(eventually([&] { return purges >= 20 && speaks >= 40 && polls > 100; }));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(polls.load(), 100);
    engine.StopSpeaking();
    EXPECT_TRUE(engine.WaitUntilDone(5000));
}

}  // namespace
}  // namespace sorvane::testing
