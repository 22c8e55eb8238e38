#include "speech/speech_engine.h"

#include <chrono>
#include <thread>

#include "platform/log/log.h"
#include "platform/sapi/speech_constants.h"
#include "text/pending_messages.h"
#include "text/url_decode.h"

namespace sorvane {

// ---- MessageList --------------------------------------------------------------------------

void MessageList::Add(std::string_view text) {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
}

int MessageList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(texts_.size());
}

Text MessageList::Item(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 1 || index > static_cast<int>(texts_.size())) return Text();
    return texts_[static_cast<std::size_t>(index - 1)];
}

void MessageList::Clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
}

// ---- SpeechEngine -------------------------------------------------------------------------

SpeechEngine::~SpeechEngine() {
    // In field order: the messages first, then the six wrappers, the audio format last.
    errors_.Clear();
    ReleaseObjects();
}

void SpeechEngine::read_voices() {
    voices_.SetObject(voice_.GetVoices("", ""));
}

namespace {
namespace log = platform::log;
}  // namespace

bool SpeechEngine::Initialize() {
    if (!voice_.Create()) {
        errors_.Add(utf8_to_gbk(kVoiceCreationFailedUtf8));
        log::warning(log::kSpeech, "the voice (SAPI.SpVoice) could not be created");
        return false;
    }
    read_voices();
    return true;
}

void SpeechEngine::ReleaseObjects() {
    voice_.Release();
    voices_.SetObject(AutomationObject());
    token_.SetObject(AutomationObject());
    status_.SetObject(AutomationObject());
    fileStream_.SetObject(AutomationObject());
    audioFormat_.SetObject(AutomationObject());
}

int SpeechEngine::VoiceCount() {
    return voices_.Count();
}

Text SpeechEngine::VoiceDescription(int number) {
    token_.SetObject(voices_.Item(number - 1));
    return token_.GetDescription(0);
}

Text SpeechEngine::VoiceId(int number) {
    token_.SetObject(voices_.Item(number - 1));
    return token_.Id();
}

void SpeechEngine::take_status() {
    status_.SetObject(voice_.Status());
}

int SpeechEngine::Speak(std::string_view text, int flags, const ProgressRoutine& progress,
                        bool wait) {
    const int number = voice_.Speak(text, flags);
    if (!wait) return number;
    int last_position = 0;
    int last_length = 0;
    take_status();
    // Without any status there is nothing that could ever report the end, so the wait
    // ends at once instead of lasting forever.
    while (!is_empty(status_.GetObject()) &&
           status_.RunningState() != platform::sapi::kRunningDone) {
        take_status();
        if (is_empty(status_.GetObject())) break;
        const int position = status_.InputSentencePosition();
        const int length = status_.InputSentenceLength();
        if (position != last_position || length != last_length) {
            last_position = position;
            last_length = length;
            if (progress) progress(false, last_position, last_length);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        process_pending_messages();
    }
    if (progress) progress(true, last_position, last_length);
    return number;
}

bool SpeechEngine::WaitUntilDone(int milliseconds) {
    return voice_.WaitUntilDone(milliseconds);
}

bool SpeechEngine::SelectVoice(int index) {
    VoiceToken chosen;
    chosen.SetObject(voices_.Item(index));
    const bool written = voice_.SetVoice(chosen.GetObject());
    chosen.SetObject(AutomationObject());
    return written;
}

bool SpeechEngine::SetRate(int rate) {
    return voice_.SetRate(rate);
}

void SpeechEngine::Pause() {
    voice_.Pause();
}

void SpeechEngine::Resume() {
    voice_.Resume();
}

int SpeechEngine::Skip(std::string_view item_type, int count) {
    return voice_.Skip(item_type, count);
}

void SpeechEngine::PollProgress(bool& done, int& position, int& length) {
    take_status();
    if (status_.RunningState() == platform::sapi::kRunningDone) {
        done = true;
        return;
    }
    const int p = status_.InputSentencePosition();
    const int l = status_.InputSentenceLength();
    if (p != 0 || l != 0) {
        position = p;
        length = l;
        done = false;
    }
}

bool SpeechEngine::SetVolume(int volume) {
    return voice_.SetVolume(volume);
}

int SpeechEngine::GetVolume() {
    return voice_.Volume();
}

bool SpeechEngine::SpeakToFile(std::string_view path, std::string_view text) {
    if (!fileStream_.Create()) {
        errors_.Add(utf8_to_gbk(kFileStreamFailedUtf8));
        log::warning(log::kSpeech, "the file stream (SAPI.SpFileStream) could not be created");
        return false;
    }
    audioFormat_.SetType(56);  // CCITT µ-law, 44.1 kHz, stereo
    fileStream_.SetFormat(audioFormat_.GetObject());
    fileStream_.Open(path, 3, false);  // create for writing, no events
    if (!voice_.SetAudioOutputStream(fileStream_.GetObject())) {
        errors_.Add(utf8_to_gbk(kFileStreamBindFailedUtf8));
        log::warning(log::kSpeech, "the voice would not speak into the sound file");
        // The opened file is not kept waiting for the next render.
        fileStream_.Close();
        fileStream_.SetObject(AutomationObject());
        return false;
    }
    voice_.Speak(text, platform::sapi::kSpeakDefault);  // returns once all is in the file
    fileStream_.Close();
    fileStream_.SetObject(AutomationObject());
    // Later speech goes to the loudspeaker again, not to the closed file.
    voice_.SetAudioOutputStream(AutomationObject());
    return true;
}

void SpeechEngine::BindEvent(int dispatch_id, VoiceEventHandler handler) {
    voice_.BindEvent(dispatch_id, std::move(handler));
}

void SpeechEngine::BindWordEvent(WordEventHandler handler) {
    // Word(stream number, stream position, character position, length).
    voice_.BindEvent(
        platform::sapi::kEventWord,
        [handler = std::move(handler)](std::span<const AutomationValue> arguments, std::int32_t) {
            std::optional<WordEvent> word;
            if (arguments.size() >= 3) {
                const auto stream = arguments[0].value().as_int32();
                const auto position = arguments[2].value().as_int32();
                const std::int32_t* length =
                    arguments.size() >= 4 ? arguments[3].value().as_int32() : nullptr;
                if (stream && position && *position >= 0)
                    word = WordEvent{*stream, *position, length ? *length : 0};
            }
            if (handler) handler(word);
        });
}

bool SpeechEngine::has_voice() const {
    return !is_empty(voice_.GetObject());
}

Text SpeechEngine::ErrorText() {
    Text all;
    const int count = errors_.Count();
    for (int i = 1; i <= count; ++i) all += errors_.Item(i);
    return all;
}

void SpeechEngine::Reset() {
    voice_.SetObject(AutomationObject());
    if (!voice_.Create())
        log::warning(log::kSpeech, "the voice (SAPI.SpVoice) could not be created again");
    read_voices();
}

}  // namespace sorvane
