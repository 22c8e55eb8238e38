// A voice's volume as a gain on the 16-bit samples it plays, whichever synthesizer made
// them: volume / 100 of each sample's value, so the voice's full level is at 100 and each
// lower volume is its linear share of it.
#pragma once

#include <cstdint>
#include <span>

namespace sorvane::platform::sapi {

// Scales `samples` in place by `volume` (0 to 100; outside that range it is clamped).
// Rounds to the nearest step, but a sample that was not silent stays at least one step from
// silence at any volume above 0, so even the quietest volume is heard; 0 silences every
// sample and 100 leaves them as they are.
void apply_volume(std::span<std::int16_t> samples, int volume);

}  // namespace sorvane::platform::sapi
