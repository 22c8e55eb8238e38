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

// How much audio a voice keeps waiting at its device, and how much it has at most: the
// synthesizer is held back while this much is queued, whatever the text's length. Counted
// in samples at the synthesizer's rate; the device's own buffer comes on top.
struct QueueCounters {
    std::int64_t queued = 0;  // written to the sink and not yet played
    std::int64_t peak = 0;    // the most that was ever queued, at any write
    std::int64_t limit = 0;   // the bound on `queued`
};

// The longest stretch of audio a voice queues ahead of what its device has played.
inline constexpr int kQueuedMilliseconds = 2000;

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
    // 0 to 100 (else refused): the share of the full level every sample of the texts queued
    // from then on is played at (apply_volume).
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
    QueueCounters queue_counters() const;

    // SynthClient
    std::optional<SynthRequest> begin_stream(int number) override;
    bool stream_audio(int number, std::span<const std::int16_t> samples,
                      std::span<const SynthMark> marks) override;
    void end_stream(int number) override;
    // Ticking
    std::optional<std::chrono::nanoseconds> tick() override;

private:
    // A sentence or word mark not heard yet, placed in the sink.
    struct Mark {
        SynthMark::Kind kind = SynthMark::Kind::sentence;
        std::int32_t code_point = 0;  // in the stream's cleaned text
        std::int32_t length = 0;
        std::int64_t at = 0;  // sink position
        int sentence = -1;    // index into Stream::sentences (sentences only)
    };
    // One queued text (or ready audio). Its audio is never kept: the synthesizer renders it
    // as the device makes room, and a skip renders again from the sentence skipped to.
    struct Stream {
        int number = 0;
        std::u16string text;  // the caller's text, for sentence ends
        std::shared_ptr<const SpeechText> clean;
        std::string voice_file;
        std::size_t voice_index = 0;
        int words_per_minute = 175;
        int rate = 0;
        int volume = 100;  // applied to every sample written for it
        std::optional<std::vector<std::int16_t>> samples;
        int render = 0;                  // the synthesizer's request for it; 0 before one is made
        std::int32_t from = 0;           // code point the request renders from
        bool begun = false;              // the request has started: `start` is valid
        bool finished = false;           // the request is over
        std::int64_t start = 0;          // sink position where the request's audio begins
        std::int64_t base = 0;           // sink position of the request's sample 0
        std::int64_t end = 0;            // sink position after its last sample written
        std::int64_t rendered = 0;       // samples the request produced (written or dropped)
        std::int64_t audio_samples = 0;  // samples written for this stream, for EndStream
        std::vector<std::int32_t> sentences;  // code points where its known sentences start
        std::deque<Mark> marks;               // marks not heard yet, in order
        int sentence = -1;                    // index into sentences of the sentence being heard
        std::optional<Mark> word;
        bool started = false;   // StartStream fired
        int drop_to = -1;       // while >= 0, audio is dropped up to that sentence's start
        bool skipping = false;  // a skip waits on it: it is not retired meanwhile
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
    // The sink, after putting a silent one in place of a device that stopped working.
    AudioSink* working_sink();
    void submit(Stream& s);
    void submit_next_after(const Stream& s);
    void restart(Stream& s, int sentence);
    void forget_later_renders();
    Stream* find_render(int render);
    static int note_sentence(Stream& s, std::int32_t code_point);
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
    int next_render_ = 1;
    std::int64_t limit_ = 0;
    std::int64_t peak_ = 0;
    std::vector<std::int16_t> scaled_;  // the samples being written, at the stream's volume
    bool failure_told_ = false;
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
