// The real voice's level at each volume, rendered to a 16-bit WAV file at the synthesizer's
// rate: a share of the full level, never silence above volume 0, the timing unchanged.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "sapi_test_support.h"

namespace sorvane::platform::sapi::testing {
namespace {

// The test text the main window starts with.
const std::u16string kTestText = u"我是驴我是驴 我是一头大蠢驴";

std::vector<std::int16_t> read_samples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got =
        sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(0, got)));
    return samples;
}

// Renders the test text at `volume` into 22 050 Hz mono 16-bit PCM (the synthesizer's own
// rate, so no resampling stands between the voice's samples and the file).
std::vector<std::int16_t> render_at(int volume) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("sorvane_level_" + std::to_string(::getpid()) + "_" + std::to_string(volume) + ".wav"))
            .string();
    auto voice = create("SAPI.SpVoice");
    auto stream = create("SAPI.SpFileStream");
    auto format = create("SAPI.SpAudioFormat");
    EXPECT_EQ(put(format, "Type", 22), com::Status::ok);
    EXPECT_EQ(put(stream, "Format", format), com::Status::ok);
    com::Status s;
    call(stream, "Open", {u16(path), 3, false}, &s);
    EXPECT_EQ(s, com::Status::ok);
    EXPECT_EQ(put(voice, "AudioOutputStream", stream), com::Status::ok);
    EXPECT_EQ(put(voice, "Volume", volume), com::Status::ok);
    EXPECT_GT(as_int(call(voice, "Speak", {kTestText, 0})), 0);
    call(stream, "Close");
    std::vector<std::int16_t> samples = read_samples(path);
    std::filesystem::remove(path);
    return samples;
}

// Where the speech is: from the first sample that is not silent to the last, in a rendering
// at full level. The synthesizer varies its voicing a little from one rendering to the
// next (a few samples longer or shorter), so every rendering is measured over this span.
struct Span {
    std::size_t begin = 0, end = 0;
};
Span spoken(const std::vector<std::int16_t>& samples) {
    Span s;
    while (s.begin < samples.size() && samples[s.begin] == 0) ++s.begin;
    s.end = samples.size();
    while (s.end > s.begin && samples[s.end - 1] == 0) --s.end;
    return s;
}

struct Level {
    double dbfs = -std::numeric_limits<double>::infinity();  // RMS over the span
    double silent = 1.0;  // the share of the span's samples that are exactly 0
};
Level level(const std::vector<std::int16_t>& samples, Span span) {
    span.end = std::min(span.end, samples.size());
    if (span.end <= span.begin) return {};
    double sum = 0;
    std::size_t zeros = 0;
    for (std::size_t i = span.begin; i < span.end; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
        zeros += samples[i] == 0;
    }
    const auto n = static_cast<double>(span.end - span.begin);
    Level l;
    l.silent = static_cast<double>(zeros) / n;
    if (sum > 0) l.dbfs = 10 * std::log10(sum / n) - 20 * std::log10(32768.0);
    return l;
}

using LevelTest = SapiTest;

TEST_F(LevelTest, EachVolumeIsItsLinearShareOfTheFullLevel) {
    const std::vector<std::int16_t> full = render_at(100);
    const Span span = spoken(full);
    ASSERT_GT(span.end - span.begin, 22050u / 2) << "the test text was not spoken";
    const Level top = level(full, span);
    // The low end of the volume slider, and its default position.
    for (const int volume : {80, 21, 10, 5, 2, 1}) {
        const std::vector<std::int16_t> samples = render_at(volume);
        const Level at = level(samples, span);
        const double share_db = 20 * std::log10(volume / 100.0);
        EXPECT_NEAR(at.dbfs - top.dbfs, share_db, 1.0)
            << "volume " << volume << ": " << at.dbfs << " dBFS, " << top.dbfs << " at 100";
        // Quiet samples are not rounded away into silence: no more of the speech is silent
        // than at full level.
        EXPECT_LE(at.silent, top.silent + 0.001) << "volume " << volume;
        // The speech's timing does not depend on its level.
        EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(full.size()),
                    0.01 * static_cast<double>(full.size()))
            << "volume " << volume;
    }
    // The default position keeps the level it had while the synthesizer applied the volume
    // (-20.8 dBFS for this text).
    EXPECT_NEAR(level(render_at(80), span).dbfs, -20.8, 0.3);
}

TEST_F(LevelTest, VolumeZeroIsSilenceForAsLongAsTheSpeech) {
    const std::vector<std::int16_t> full = render_at(100);
    const std::vector<std::int16_t> samples = render_at(0);
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(full.size()),
                0.01 * static_cast<double>(full.size()));
    EXPECT_EQ(std::count(samples.begin(), samples.end(), std::int16_t{0}),
              static_cast<std::ptrdiff_t>(samples.size()));
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
