// The program's speech engine: the voice and every object the speech operations need, with
// the program's own rules on top (creation order, 1-based descriptions and 0-based
// selection, a waiting loop with a progress routine, a progress poll, rendering into a sound
// file, and a list of failure messages).
//
// One engine is shared by the user-interface thread and worker threads without a lock. The
// voice object accepts calls from any thread, and each wrapper hands its object over under
// its own small lock, so two threads replacing `status` at once is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sapi/speech_constants.h"
#include "speech/speech_wrappers.h"
#include "text/text.h"

namespace sorvane {

// A growing list of texts, oldest first.
class MessageList {
public:
    void Add(std::string_view text);
    int Count() const;
    // The text at a 1-based index; the empty text past the end.
    Text Item(int index) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Text> texts_;
};

// A word the voice has begun to speak, as its Word event tells it: the stream the text was
// given, and where the word starts in that text and how long it is (UTF-16 code units).
struct WordEvent {
    std::int32_t stream = 0;
    std::int32_t position = 0;
    std::int32_t length = 0;
};
// Told of every Word event: the word, or nullopt for an event whose values could not be read.
using WordEventHandler = std::function<void(const std::optional<WordEvent>& word)>;

// Told (finished, sentence position, sentence length) while Speak waits.
using ProgressRoutine = std::function<void(bool finished, int position, int length)>;

// The engine's failure messages, written here in UTF-8; ErrorText holds them in GBK, as
// every text of the program.
inline constexpr const char* kVoiceCreationFailedUtf8 =
    "创建对象失败，系统没有SAPI这个模块,或者有其他软件正在使用系统朗读模块";
inline constexpr const char* kFileStreamFailedUtf8 = "初始化语音文件流失败！";
inline constexpr const char* kFileStreamBindFailedUtf8 = "语音文件流绑定文Speakvoice失败！";

class SpeechEngine {
public:
    // Every field starts empty except the audio format, which creates its object at once
    // (silently left empty on failure). The calling thread must have initialised the
    // object model.
    SpeechEngine() = default;
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    // Creates the voice and reads the installed voices; false (with a message in the error
    // list) when the voice cannot be created.
    bool Initialize();
    void ReleaseObjects();
    int VoiceCount();
    // Description of voice `number`, counted from 1; the empty text outside 1..VoiceCount.
    Text VoiceDescription(int number);
    // Identity of voice `number`, counted from 1: its token's Id, which stays the same when
    // the voices' descriptions or their order change; the empty text outside 1..VoiceCount.
    Text VoiceId(int number);
    // Hands the text to the voice with the speak flags unchanged and returns its stream
    // number. With `wait`, returns only when the voice has finished (or no status can be
    // read), telling `progress` of every new sentence and, last, of the end.
    int Speak(std::string_view text, int flags, const ProgressRoutine& progress, bool wait);
    // The program's two ways of speaking, by name: queue a text behind what is being spoken
    // and return at once (flags kSpeakAsync, no routine, no wait), and stop, silencing the
    // voice at once (the empty text with kSpeakPurgeBeforeSpeak). Each returns what Speak does.
    int SpeakQueued(std::string_view text) {
        return Speak(text, platform::sapi::kSpeakAsync, nullptr, false);
    }
    int StopSpeaking() { return Speak({}, platform::sapi::kSpeakPurgeBeforeSpeak, nullptr, false); }
    bool WaitUntilDone(int milliseconds);
    // Chooses voice `index`, counted from 0; false (voice unchanged) outside the list.
    bool SelectVoice(int index);
    bool SetRate(int rate);
    void Pause();
    void Resume();
    int Skip(std::string_view item_type, int count);
    // done := true when the voice has finished; otherwise, while it reports a sentence,
    // position and length := that sentence and done := false; otherwise nothing is written.
    void PollProgress(bool& done, int& position, int& length);
    bool SetVolume(int volume);
    int GetVolume();
    // Renders `text` into a µ-law, 44.1 kHz stereo WAV file at `path` (used unchanged).
    bool SpeakToFile(std::string_view path, std::string_view text);
    void BindEvent(int dispatch_id, VoiceEventHandler handler);
    // The voice's Word event, its values read into a WordEvent.
    void BindWordEvent(WordEventHandler handler);
    // True once a voice has been created (and not released): without one every Speak does
    // nothing and PollProgress writes nothing.
    bool has_voice() const;
    // Every failure message, oldest first, with nothing between them.
    Text ErrorText();
    // Creates the voice again (quietly) and reads the voices again.
    void Reset();

    // The fields, for inspection.
    const MessageList& errors() const { return errors_; }
    const SpeechVoiceObject& voice() const { return voice_; }
    const VoiceToken& token() const { return token_; }
    const VoiceStatus& status() const { return status_; }
    const SpeechFileStream& file_stream() const { return fileStream_; }
    const SpeechAudioFormat& audio_format() const { return audioFormat_; }

private:
    void read_voices();
    void take_status();

    MessageList errors_;
    SpeechVoiceObject voice_;
    VoiceTokenList voices_;
    VoiceToken token_;
    VoiceStatus status_;
    SpeechFileStream fileStream_;
    SpeechAudioFormat audioFormat_;
};

}  // namespace sorvane
