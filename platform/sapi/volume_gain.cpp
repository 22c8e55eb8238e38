#include "platform/sapi/volume_gain.h"

#include <algorithm>

namespace sorvane::platform::sapi {

void apply_volume(std::span<std::int16_t> samples, int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == 100) return;
    for (std::int16_t& sample : samples) {
        const std::int32_t product = std::int32_t{sample} * volume;
        // Halves round away from zero; the division cuts toward zero.
        std::int32_t scaled = (product + (product < 0 ? -50 : 50)) / 100;
        if (scaled == 0 && product != 0) scaled = product < 0 ? -1 : 1;
        sample = static_cast<std::int16_t>(scaled);
    }
}

}  // namespace sorvane::platform::sapi
