// The voice settings the window's controls hold, applied to the speech engine: one place for
// what a broadcast and a test speech do before they speak.
//
// The rate slider 滑块条_语速调节 runs from 0 to 20; the voice's rate is the position minus
// kRateSliderMiddle, so -10 (slowest) to 10 (fastest), and the voice object turns that into
// words per minute (platform/sapi: words_per_minute).
#pragma once

#include "hotsearch/hot_search_controls.h"
#include "speech/speech_engine.h"

namespace sorvane {

// The slider position that gives the voice's normal rate, 0.
inline constexpr int kRateSliderMiddle = 10;

// The voice rate for a position of the rate slider.
inline int voice_rate(int rate_position) {
    return rate_position - kRateSliderMiddle;
}

// Stops whatever the voice says or has queued, then sets its volume, rate and voice from the
// controls as they are now (read one after the other, when each is needed).
void silence_and_apply_voice_settings(HotSearchControls& controls, SpeechEngine& engine);

}  // namespace sorvane
