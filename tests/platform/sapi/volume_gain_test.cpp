#include "platform/sapi/volume_gain.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane::platform::sapi {
namespace {

struct GainCase {
    int volume;
    std::vector<std::int16_t> in, out;
};
const GainCase kGains[] = {
    {100, {0, 1, -1, 32767, -32768}, {0, 1, -1, 32767, -32768}},  // full level: unchanged
    {0, {0, 1, -1, 32767, -32768}, {0, 0, 0, 0, 0}},              // only 0 is silence
    {50,
     {0, 3, -3, 1000, -1000, 32767, -32768},
     {0, 2, -2, 500, -500, 16384, -16384}},              // halves round away from zero
    {80, {10000, -10000, 7, -7}, {8000, -8000, 6, -6}},  // a linear share
    {21, {32767, -32768, 2, 3}, {6881, -6881, 1, 1}},
    // The quietest volume: what was not silent stays one step from silence, not cut to 0.
    {1, {0, 1, -1, 49, -49, 50, -50, 150, 32767, -32768}, {0, 1, -1, 1, -1, 1, -1, 2, 328, -328}},
    {150, {100, -100}, {100, -100}},  // above the range: full level
    {-5, {100, -100}, {0, 0}},        // below it: silence
};

TEST(ApplyVolume, LinearShareRoundedNeverCutToSilence) {
    for (const GainCase& c : kGains) {
        std::vector<std::int16_t> samples = c.in;
        apply_volume(samples, c.volume);
        EXPECT_EQ(samples, c.out) << "volume " << c.volume;
    }
}

}  // namespace
}  // namespace sorvane::platform::sapi
