/*
 * Silences the engine, then passes it the controls' values, shifting only the rate.
 */
#include "hotsearch/voice_settings.h"

namespace sorvane {

void silence_and_apply_voice_settings(HotSearchControls& controls, SpeechEngine& engine) {
    engine.StopSpeaking();
    engine.SetVolume(controls.volume_position());
    // Position 15 gives 15 - 10 = 5.
    engine.SetRate(voice_rate(controls.rate_position()));
    engine.SelectVoice(controls.selected_voice_index());
}

}  // namespace sorvane
