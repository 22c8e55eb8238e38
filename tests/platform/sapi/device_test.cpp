// Playback on a real SDL device, captured through SDL's disk driver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kPeriod = 512;  // samples the device takes at a time

bool loud(std::int16_t s) {
    return s > 64 || s < -64;
}

std::vector<std::int16_t> read_capture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class DiskDevice : public SapiTest {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("sorvane_sapi_capture_" + std::to_string(::getpid()) + ".raw"))
                    .string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        SapiTest::SetUp();
    }
    void TearDown() override {
        SapiTest::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove(path_);
    }
    std::uintmax_t captured() const {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path_, ec);
        return ec ? 0 : size;
    }
    std::string path_;
};

TEST_F(DiskDevice, PurgeFromAnotherThreadSilencesWithinOnePeriod) {
    auto voice = create("SAPI.SpVoice");
    const int stream = as_int(call(voice, "Speak",
                                   {u"这是一段很长的测试文字，用来检查停止以后是否还有声音。"
                                    u"这是一段很长的测试文字，用来检查停止以后是否还有声音。",
                                    1}));
    ASSERT_GT(stream, 0);
    // Purged mid-speech: once some of it has been heard.
    ASSERT_TRUE(eventually([&] {
        const auto heard = read_capture(path_);
        return std::any_of(heard.begin(), heard.end(), loud);
    }));
    std::uintmax_t at_purge = 0;
    std::thread other([&] {
        // Stopping as the program does: empty text, purge before speaking.
        call(voice, "Speak", {u"", 2});
        at_purge = captured();
    });
    other.join();
    const std::size_t purge_sample = static_cast<std::size_t>(at_purge / 2);
    ASSERT_TRUE(eventually([&] { return captured() / 2 > purge_sample + 8 * kPeriod; }, 10s))
        << "the device kept running";
    const auto samples = read_capture(path_);
    // The speech was heard before the purge ...
    EXPECT_TRUE(std::any_of(samples.begin(),
                            samples.begin() + static_cast<std::ptrdiff_t>(purge_sample), loud));
    // ... and nothing of it one period after. The file's size is read just after the purge,
    // while the driver's thread may hold one period it fetched before the purge and writes
    // only now, so the boundary seen here can lag the real one by a period.
    const auto after = samples.begin() + static_cast<std::ptrdiff_t>(purge_sample + 2 * kPeriod);
    const auto first_loud = std::find_if(after, samples.end(), loud);
    EXPECT_EQ(first_loud, samples.end())
        << "sound " << (first_loud - samples.begin() - static_cast<std::ptrdiff_t>(purge_sample))
        << " samples after the purge";
    EXPECT_EQ(get_int(as_object(get(voice, "Status")), "RunningState"), 1);
}

TEST_F(DiskDevice, DoneOnlyAfterTheDeviceHasPlayedEverything) {
    auto voice = create("SAPI.SpVoice");
    const auto started = std::chrono::steady_clock::now();
    call(voice, "Speak", {u"你好，世界。", 1});
    while (get_int(as_object(get(voice, "Status")), "RunningState") != 1) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s);
        std::this_thread::sleep_for(5ms);
    }
    const std::size_t done_sample = static_cast<std::size_t>(captured() / 2);
    // Sound still to come would be played within the next few periods.
    ASSERT_TRUE(eventually([&] { return captured() / 2 > done_sample + 8 * kPeriod; }, 10s));
    const auto samples = read_capture(path_);
    EXPECT_TRUE(std::any_of(samples.begin(),
                            samples.begin() + static_cast<std::ptrdiff_t>(done_sample), loud));
    // Reported done while sound was still to come would leave it after this point.
    EXPECT_TRUE(std::none_of(samples.begin() + static_cast<std::ptrdiff_t>(done_sample + kPeriod),
                             samples.end(), loud));
}

// SDL stops a device whose writes fail; the voice goes on without it, told once.
TEST_F(DiskDevice, AFullDiskGivesOneLineAndTheSpeechEndsNormally) {
    LogCapture capture;
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    auto voice = create("SAPI.SpVoice");
    call(voice, "Speak", {u"你好，世界。再见。", 1});
    std::vector<int> positions;
    EXPECT_TRUE(eventually([&] {
        auto status = as_object(get(voice, "Status"));
        const int position = get_int(status, "InputSentencePosition");
        if (positions.empty() || positions.back() != position) positions.push_back(position);
        return get_int(status, "RunningState") == 1;
    }));
    EXPECT_EQ(positions.back(), 6);  // the last sentence was reached
    EXPECT_EQ(capture.take_warnings(),
              (std::vector<std::string>{"sorvane.audio: the audio device stopped working; "
                                        "speech goes to a silent output instead"}));
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
