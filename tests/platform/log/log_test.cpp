/*
 * Checks where log lines go and what they look like when they arrive. Without an installed sink,
 * output is read back from standard error; otherwise a LogCapture takes the lines for as long as
 * it lives and hands them over through take(). The sink is shared by all threads, so the last test
 * replaces it while several of them write.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace sorvane::platform::log {
namespace {

using sorvane::testing::LogCapture;

TEST(LogDefault, WarningsGoToStandardErrorAsOneLineAndTheRestIsDropped) {
    ::testing::internal::CaptureStderr();
    debug(kWeb, "debug line");
    info(kHotSearch, "20 topics");
    warning(kAudio, "no device");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sorvane.audio: no device\n");
}

struct OneLineCase {
    const char* name;
    // A std::string built with an explicit length can carry a zero byte, which a plain literal
    // would end at.
    std::string message;
    std::string expected;
};
// Each control byte becomes one space, so `\r\n` leaves two. Only the escape byte itself is
// replaced: the `[31m` after it stays.
const OneLineCase kOneLineCases[] = {
    {"plain text passes unchanged", "request failed: 712", "request failed: 712"},
    {"a line break from outside cannot start a second line", "a\r\nb\nc", "a  b c"},
    {"tabs and other control bytes become spaces", std::string("a\tb\x1b[31m\x7f", 9), "a b [31m "},
    {"a zero byte does not cut the line short", std::string("a\0b", 3), "a b"},
    {"UTF-8 and GBK bytes above 0x7F are kept", "\xe6\x9c\x8d \xb7\xfe", "\xe6\x9c\x8d \xb7\xfe"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OneLineCase.
void PrintTo(const OneLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LogOneLine : public ::testing::TestWithParam<OneLineCase> {};

TEST_P(LogOneLine, EveryMessageReachesTheSinkAsOneLine) {
    LogCapture capture;
    warning(kWeb, GetParam().message);
    const auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "sorvane.web");
    EXPECT_EQ(lines[0].message, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, LogOneLine, ::testing::ValuesIn(kOneLineCases),
                         [](const auto& info) {
                             // GoogleTest requires parameter names to be unique, so two case names
                             // must not differ only in characters replaced here.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(LogSink, AnInstalledSinkGetsEveryLevelAndTheDefaultComesBack) {
    {
        // The inner scope ends the capture before the last warning, which must reach standard
        // error again.
        LogCapture capture;
        ::testing::internal::CaptureStderr();
        debug(kSpeech, "d");
        info(kSpeech, "i");
        warning(kSpeech, "w");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const auto lines = capture.take();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].level, Level::debug);
        EXPECT_EQ(lines[1].level, Level::info);
        EXPECT_EQ(lines[2].level, Level::warning);
    }
    ::testing::internal::CaptureStderr();
    warning(kSpeech, "after");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sorvane.speech: after\n");
}

// Workers write while the sink is replaced: every line lands in one sink or the other, whole.
TEST(LogSink, WritersOnSeveralThreadsWhileTheSinkChanges) {
    LogCapture capture;
    // Holds the writers back until all four exist, so that their writing overlaps the sink
    // changes.
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) info(kHotSearch, "line");
        });
    }
    go.store(true);
    // The inner call installs null and returns the sink it replaced; the outer call puts that one
    // back. Each round therefore ends with the capture installed again.
    for (int i = 0; i < 50; ++i) set_sink(set_sink(nullptr));
    // Joined before take(), so no writer is still adding lines when they are collected.
    for (auto& w : writers) w.join();
    // The count is left unchecked: a line written between the two set_sink calls misses the
    // capture, so fewer than 4 * 200 = 800 may arrive.
    for (const auto& line : capture.take()) EXPECT_EQ(line.message, "line");
}

}  // namespace
}  // namespace sorvane::platform::log
