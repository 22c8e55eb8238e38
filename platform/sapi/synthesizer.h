// The one synthesizer of the process. espeak-ng keeps global state and is not thread-safe,
// so a single engine thread makes every espeak-ng call; voices hand it numbered streams and
// receive audio and marks back through SynthClient. A second thread, the monitor, keeps
// playback progress and events moving for voices that are speaking.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sapi/voice_catalog.h"

namespace sorvane::platform::sapi {

struct SynthMark {
    enum class Kind { sentence, word };
    Kind kind = Kind::sentence;
    std::int32_t code_point = 0;     // 0-based, in the request's text from `from_byte` on
    std::int32_t length = 0;         // code points (words only)
    std::int64_t sample_offset = 0;  // from the start of the request's audio
};

// Rendered at the synthesizer's full level: the voice applies its volume to the samples it
// is handed (apply_volume), the same way for every synthesizer.
struct SynthRequest {
    // Cleaned text, rendered from byte `from_byte` (a code point's start) to the end;
    // ignored when `samples` is set. Shared, so that a long text is not copied per request.
    std::shared_ptr<const std::string> utf8;
    std::size_t from_byte = 0;
    std::string voice_file;
    int words_per_minute = 175;
    std::optional<std::vector<std::int16_t>> samples;  // ready audio instead of text
};

// A text is rendered in pieces of at most this many bytes, each ending after a sentence
// where one ends in it, so the synthesizer never holds more of a long text than that.
inline constexpr std::size_t kPieceBytes = 4096;

class SynthClient {
public:
    virtual ~SynthClient() = default;
    // What to render for request `number`; nullopt when it was dropped meanwhile.
    virtual std::optional<SynthRequest> begin_stream(int number) = 0;
    // Audio of the request with the marks that fall in it, at full level (the client applies
    // its volume); false stops the rendering. The call may wait (the synthesizer is paced by
    // whoever plays the audio).
    virtual bool stream_audio(int number, std::span<const std::int16_t> samples,
                              std::span<const SynthMark> marks) = 0;
    virtual void end_stream(int number) = 0;
};

// Where the piece of `text` that starts at byte `from` ends: all of the rest when it is at
// most `limit` bytes, else after the last sentence end (or line end) within the limit,
// failing that after the last blank or comma, failing that at a character boundary.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t limit = kPieceBytes);

class Ticking {
public:
    virtual ~Ticking() = default;
    // Moves progress on and fires due events. Returns how soon something is next due (the
    // monitor ticks again then, and at least every kMonitorPeriod), or nullopt once there
    // is nothing left to follow.
    virtual std::optional<std::chrono::nanoseconds> tick() = 0;
};

// The longest the monitor waits between two ticks of a voice that has something to follow.
inline constexpr std::chrono::milliseconds kMonitorPeriod{25};

class Synthesizer {
public:
    // The process's synthesizer, started on first use and kept while anyone holds it.
    static std::shared_ptr<Synthesizer> shared();
    ~Synthesizer();
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // Waits until start-up is over; false when espeak-ng could not be started.
    bool ready();
    int sample_rate() const { return sample_rate_; }
    // The voice tokens, in listing order (valid once ready()).
    const std::vector<TokenInfo>& voices() const { return voices_; }

    // Queues stream `number` of `client` behind everything queued before.
    void submit(std::shared_ptr<SynthClient> client, int number);
    // The synthesizer's phoneme transcription of a text in a voice (for checks of what a
    // voice would say); empty on failure.
    std::string phonemes(std::u16string_view text, const std::string& voice_file);
    // Lets the monitor follow `voice` until its tick() reports nothing left.
    void watch(const std::shared_ptr<Ticking>& voice);

    // Used by the synthesis callback.
    int on_audio(short* samples, int count, void* events);

private:
    Synthesizer();
    void run_engine();
    void run_monitor();
    void post(std::function<void()> task);
    void render(SynthClient& client, int number);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool ok_ = false;
    int sample_rate_ = 22050;
    std::vector<TokenInfo> voices_;

    // Engine-thread state.
    std::string current_voice_;
    SynthClient* current_client_ = nullptr;
    int current_number_ = 0;
    std::int32_t piece_code_point_ = 0;  // code points of the request before this piece
    std::int64_t piece_sample_ = 0;      // samples of the request before this piece
    std::int64_t request_samples_ = 0;   // samples of the request so far
    bool refused_ = false;               // the client stopped the request
    std::vector<SynthMark> marks_;

    std::mutex monitor_mutex_;
    std::condition_variable monitor_cv_;
    std::vector<std::weak_ptr<Ticking>> watched_;
    bool monitor_woken_ = false;

    std::thread engine_;
    std::thread monitor_;
};

// Words per minute for a voice rate of -10..10: 175·3^(rate/10), within the range the
// synthesizer handles well.
int words_per_minute(int rate);

}  // namespace sorvane::platform::sapi
