// The state of one voice: its settings, its queue of numbered streams, where its audio goes
// and how far playback has got. Every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/sapi/audio_file.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/speech_constants.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/text_cleaning.h"

namespace sorvane::platform::sapi {

struct StatusValues {
    int current_stream = 0;
    int last_stream_queued = 0;
    int last_hresult = 0;
    int running_state = kRunningDone;
    int word_position = 0;
    int word_length = 0;
    int sentence_position = 0;
    int sentence_length = 0;
    std::u16string last_bookmark;
    int phoneme_id = 0;
    int viseme_id = 0;
};

class VoiceCore final : public SynthClient,
                        public Ticking,
                        public std::enable_shared_from_this<VoiceCore> {
public:
    using EventHandler = std::function<void(int dispatch_id, std::vector<com::Value> arguments)>;

    explicit VoiceCore(std::shared_ptr<Synthesizer> synthesizer);
    ~VoiceCore() override;

    // Called with every event the voice fires, outside the voice's lock.
    void set_event_handler(EventHandler handler);

    // Queues a text (purging first with kSpeakPurgeBeforeSpeak) and returns its stream
    // number; without kSpeakAsync waits until it has been played (or written). 0 and false
    // in `ok` when the voice cannot take it.
    int speak(std::u16string_view text, int flags, bool& ok);
    // The same for ready audio at the synthesizer's rate.
    int speak_samples(std::vector<std::int16_t> samples, int flags, bool& ok);
    // Drops everything queued and playing.
    void purge();
    // Whether everything queued was played within `milliseconds` (negative: no limit).
    bool wait_until_done(int milliseconds);
    void pause();
    void resume();
    // Skips `count` sentences of the stream being heard (negative: back); the number of
    // sentences moved over. False in `ok` for an item type other than "Sentence".
    int skip(std::u16string_view item_type, int count, bool& ok);
    StatusValues status();

    int rate() const;
    void set_rate(int rate);
    int volume() const;
    bool set_volume(int volume);
    std::size_t voice_index() const;
    bool set_voice_index(std::size_t index);
    int event_interests() const;
    void set_event_interests(int interests);

    // Renders into a file instead of the device (nullptr: back to the device). Refused
    // while speech is queued or playing.
    bool set_output_file(std::shared_ptr<AudioFile> file);
    std::shared_ptr<AudioFile> output_file() const;

    const std::vector<TokenInfo>& voices() const { return synthesizer_->voices(); }

    // SynthClient
    std::optional<SynthRequest> begin_stream(int number) override;
    bool stream_audio(int number, std::span<const std::int16_t> samples,
                      std::span<const SynthMark> marks) override;
    void end_stream(int number) override;
    // Ticking
    std::optional<std::chrono::nanoseconds> tick() override;

private:
    struct Stream {
        int number = 0;
        std::u16string text;  // the caller's text, for sentence ends
        SpeechText clean;
        std::string voice_file;
        std::size_t voice_index = 0;
        int words_per_minute = 175;
        int volume = 100;
        std::optional<std::vector<std::int16_t>> samples;
        bool begun = false;     // rendering has started
        bool finished = false;  // rendering is over
        // Sink position of the stream's first sample; after a skip forward it may lie
        // before the sink's start.
        std::int64_t start = 0;
        std::vector<std::int16_t> audio;  // everything rendered, kept for Skip
        std::vector<SynthMark> marks;
        std::size_t next_mark = 0;
        int sentence = -1;  // index into marks of the sentence being heard
        int word = -1;
        bool started = false;  // StartStream fired
    };
    struct PendingEvent {
        int dispatch_id;
        std::vector<com::Value> arguments;
    };
    using Events = std::vector<PendingEvent>;
    using Lock = std::unique_lock<std::mutex>;

    int enqueue(Stream stream, int flags, bool& ok);
    void ensure_device();
    AudioSink* sink();
    void advance(Events& events);
    void purge_locked(Events& events);
    void retire(Stream& s, Events& events);
    void apply_positions(const Stream& s, StatusValues& v) const;
    void deliver(Events& events);
    Stream* find(int number);
    void event(Events& events, int interest, int id, std::vector<com::Value> args) const;

    std::shared_ptr<Synthesizer> synthesizer_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Stream> streams_;
    std::unique_ptr<AudioSink> device_;
    std::shared_ptr<AudioFile> file_;
    std::unique_ptr<AudioSink> file_sink_;
    int next_number_ = 1;
    int last_queued_ = 0;
    int last_finished_ = 0;
    StatusValues last_;  // positions of the stream heard last
    std::size_t last_voice_ = static_cast<std::size_t>(-1);
    int rate_ = 0;
    int volume_ = 100;
    std::size_t voice_index_ = 0;
    int interests_ = kAllEventInterests;
    bool paused_ = false;
    EventHandler handler_;
    std::mutex handler_mutex_;
};

}  // namespace sorvane::platform::sapi
