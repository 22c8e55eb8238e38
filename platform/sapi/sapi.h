// The speech objects of the object model: "SAPI.SpVoice", "SAPI.SpFileStream" and
// "SAPI.SpAudioFormat", with the token collections, tokens and status snapshots they return.
#pragma once

namespace sorvane::platform::sapi {

// Registers the three creatable classes and starts the synthesizer in the background, so
// that the first voice does not wait for it. Call once at start-up, before any voice is
// created; calling it again registers the same classes again.
void register_classes();

inline constexpr char kVoiceProgId[] = "SAPI.SpVoice";
inline constexpr char kFileStreamProgId[] = "SAPI.SpFileStream";
inline constexpr char kAudioFormatProgId[] = "SAPI.SpAudioFormat";
inline constexpr char kVoiceEventInterfaceId[] = "{A372ACD1-3BEF-4BBD-8FFB-CB3E2B416AF8}";

}  // namespace sorvane::platform::sapi
