// Names of synthesizer voices in Chinese, from the display names of ICU's locale data.
#pragma once

#include <optional>
#include <string>

#include "platform/sapi/voice_catalog.h"

namespace sorvane::platform::sapi {

// The voice named in Chinese (UTF-8) after its language, script and region, in the locale
// data's Chinese names and form ("法语（法国）", "英语（美国）"). Parts of the voice's own
// name in parentheses that those do not already say (a variant such as "Lancaster") follow
// as they are, in the same parentheses ("英语（英国，Lancaster）"). nullopt when the locale
// data has no Chinese name for any of the voice's languages.
std::optional<std::string> chinese_voice_name(const SynthVoice& voice);

}  // namespace sorvane::platform::sapi
