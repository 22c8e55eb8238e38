// The numbers of the speech objects' interface that callers pass and receive: the speak
// flags, the dispatch ids of the voice's events and its interest bits, and the running
// states of a status. The one definition for the objects and for every caller.
#pragma once

namespace sorvane::platform::sapi {

// Speak flags the voice acts on. Without any (the default), Speak returns once the text has
// been spoken, or written into the voice's sound file.
constexpr int kSpeakDefault = 0;
constexpr int kSpeakAsync = 1;
constexpr int kSpeakPurgeBeforeSpeak = 2;
constexpr int kSpeakIsFilename = 4;

// Event dispatch ids of the voice's event interface.
enum VoiceEvent {
    kEventStartStream = 1,
    kEventEndStream = 2,
    kEventVoiceChange = 3,
    kEventBookmark = 4,
    kEventWord = 5,
    kEventPhoneme = 6,
    kEventSentence = 7,
    kEventViseme = 8,
    kEventAudioLevel = 9,
    kEventEnginePrivate = 10,
};
// Interest bits, one per event kind (all of them by default).
constexpr int kInterestStartStream = 0x2, kInterestEndStream = 0x4, kInterestVoiceChange = 0x8,
              kInterestWord = 0x20, kInterestSentence = 0x80;
constexpr int kAllEventInterests = 0x83FE;

// A status's RunningState.
constexpr int kRunningDone = 1;
constexpr int kRunningSpeaking = 2;

}  // namespace sorvane::platform::sapi
