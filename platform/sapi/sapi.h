// The speech objects of the object model: "SAPI.SpVoice", "SAPI.SpFileStream" and
// "SAPI.SpAudioFormat", with the token collections, tokens and status snapshots they return.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/com/com.h"

namespace sorvane::platform::sapi {

// Registers the three creatable classes and starts the synthesizer in the background, so
// that the first voice does not wait for it. Call once at start-up, before any voice is
// created; calling it again registers the same classes again.
void register_classes();

// What a voice ("SAPI.SpVoice") has waiting at its output, in samples at the synthesizer's
// rate: queued now, the most ever queued, and the bound it keeps to whatever the length of
// what it speaks. nullopt for an object that is not such a voice.
struct VoiceQueue {
    std::int64_t queued = 0;
    std::int64_t peak = 0;
    std::int64_t limit = 0;
};
std::optional<VoiceQueue> voice_queue(const com::ObjectRef& voice);

inline constexpr char kVoiceProgId[] = "SAPI.SpVoice";
inline constexpr char kFileStreamProgId[] = "SAPI.SpFileStream";
inline constexpr char kAudioFormatProgId[] = "SAPI.SpAudioFormat";
inline constexpr char kVoiceEventInterfaceId[] = "{A372ACD1-3BEF-4BBD-8FFB-CB3E2B416AF8}";

}  // namespace sorvane::platform::sapi
