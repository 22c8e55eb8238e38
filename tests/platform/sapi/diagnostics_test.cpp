// The lines the speech objects write when the audio device or a sound file fails: one per
// failure, in sorvane.audio, and none when everything works.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sapi/audio_sink.h"
#include "sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

using AudioDiagnostics = SapiTest;

TEST_F(AudioDiagnostics, NoDeviceIsToldOnceWithTheFallbackAndAWorkingOneNotAtAll) {
    LogCapture capture;
    {
        NoDevice none;
        auto voice = create("SAPI.SpVoice");
        call(voice, "Speak", {u"好。", 0});
        call(voice, "Speak", {u"好。", 0});  // tries the device again, quietly
        EXPECT_EQ(capture.take_warnings(),
                  (std::vector<std::string>{"sorvane.audio: no audio device; speech goes to a "
                                            "silent output instead"}));
    }
    FakeDevice device;
    ScopedDeviceOpener opener(device.opener());
    auto second = create("SAPI.SpVoice");
    call(second, "Speak", {u"好。", 0});
    EXPECT_TRUE(capture.take().empty());
}

// Without the speech classes: nothing here needs the synthesizer started.
TEST(AudioDeviceFailure, TheDeviceLineSaysWhySdlFoundNone) {
    // SDL reads the driver's name when its audio starts.
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no_such_driver", 1), 0);
    std::string failure;
    EXPECT_FALSE(open_device(22050, &failure));
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(failure.rfind("SDL audio could not start: ", 0), 0u) << failure;
    EXPECT_GT(failure.size(), std::string("SDL audio could not start: ").size());
}

struct SoundFileCase {
    const char* what;
    std::string path;
    bool logged;
    rlim_t size_limit = RLIM_INFINITY;  // the largest file this process may write
};

// Limits the size of files the process writes; a write past it fails (with EFBIG, the signal
// that would end the process being ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = std::min(bytes, previous_.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(AudioDiagnostics, ASoundFileThatCannotBeWrittenIsToldOnce) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string pid = std::to_string(::getpid());
    const SoundFileCase cases[] = {
        {"a writable file", (dir / ("sorvane_diag_" + pid + ".wav")).string(), false},
        {"a folder that does not exist", (dir / ("sorvane_no_dir_" + pid) / "x.wav").string(),
         true},
        {"a device that is full", "/dev/full", true},
        {"a file that outgrows its space: every later write fails too, one line",
         (dir / ("sorvane_diag_small_" + pid + ".wav")).string(), true, 4096},
    };
    for (const SoundFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        auto voice = create("SAPI.SpVoice");
        auto stream = create("SAPI.SpFileStream");
        {
            FileSizeLimit limit(c.size_limit);
            call(stream, "Open", {u16(c.path), 3, false});
            if (put(voice, "AudioOutputStream", stream) == com::Status::ok)
                call(voice, "Speak", {u"欢迎来到大数据世界，为您播报微博最新热搜。", 0});
            call(stream, "Close");
        }
        const auto warnings = capture.take_warnings();
        if (c.logged) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].rfind(
                          "sorvane.audio: the sound file " + c.path + " could not be written: ", 0),
                      0u)
                << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings[0];
        }
        if (c.path.rfind("/dev/", 0) != 0) std::filesystem::remove(c.path);
    }
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
