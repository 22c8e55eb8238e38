#include "platform/sapi/audio_sink.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace sorvane::platform::sapi {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t samples_in(Clock::duration d, int rate) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count() * rate / 1'000'000;
}

class PacedSink final : public AudioSink {
public:
    PacedSink(int rate, std::int64_t written, std::int64_t played)
        : rate_(rate), written_(written), base_(std::min(played, written)) {}

    void write(std::span<const std::int16_t> samples) override {
        // Playing goes on from where it is; only a sink that ran dry starts the new samples
        // now. Moving the reference point on every write would drop the fraction of a
        // sample each time and let the sink fall behind real time.
        const auto now = Clock::now();
        if (position(now) >= written_) rebase(now);
        written_ += static_cast<std::int64_t>(samples.size());
    }
    void clear() override {
        rebase(Clock::now());
        written_ = base_;
    }
    std::int64_t written() const override { return written_; }
    std::int64_t played() override { return position(Clock::now()); }
    void pause(bool paused) override {
        rebase(Clock::now());
        paused_ = paused;
    }

private:
    std::int64_t position(Clock::time_point now) const {
        if (paused_) return base_;
        return std::min(written_, base_ + samples_in(now - since_, rate_));
    }
    // Moves the reference point to `now`, so that later writes start playing from then
    // when the sink had run dry.
    void rebase(Clock::time_point now) {
        base_ = position(now);
        since_ = now;
    }

    int rate_;
    std::int64_t written_ = 0;
    std::int64_t base_ = 0;
    Clock::time_point since_ = Clock::now();
    bool paused_ = false;
};

// SDL's audio subsystem is process-wide and its initialisation is not thread-safe.
std::mutex& sdl_mutex() {
    static std::mutex m;
    return m;
}

class SdlSink final : public AudioSink {
public:
    SdlSink(SDL_AudioDeviceID device, int rate, int period)
        : device_(device), rate_(rate), period_(period) {}
    ~SdlSink() override {
        std::lock_guard lock(sdl_mutex());
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void write(std::span<const std::int16_t> samples) override {
        if (samples.empty()) return;
        const auto bytes = static_cast<Uint32>(samples.size_bytes());
        if (SDL_QueueAudio(device_, samples.data(), bytes) != 0) {
            // The device refused: count the samples as played at once rather than let a
            // caller wait for them.
            // failed() tells the voice, which says so once and goes on without the device.
            lost_ += static_cast<std::int64_t>(samples.size());
            if (!refused_) {
                refused_ = true;
                refusal_ = std::string("the audio device refused samples: ") + SDL_GetError();
            }
        }
        written_ += static_cast<std::int64_t>(samples.size());
        drained_ = false;
    }
    void clear() override {
        const std::int64_t queued = queued_samples();
        SDL_ClearQueuedAudio(device_);
        written_ -= queued;
        lost_ = std::min(lost_, written_);
        last_ = std::min(last_, written_);
    }
    std::int64_t written() const override { return written_; }
    std::int64_t played() override {
        const auto now = Clock::now();
        const std::int64_t queued = queued_samples();
        std::int64_t estimate;
        if (queued > 0 || paused_) {
            // The device's own buffer, one period, is still to be heard.
            estimate = written_ - queued - period_;
            drained_ = false;
        } else {
            if (!drained_) {
                drained_ = true;
                drained_at_ = now;
            }
            estimate = written_ -
                       std::max<std::int64_t>(0, period_ - samples_in(now - drained_at_, rate_));
        }
        estimate = std::max(estimate, lost_);
        last_ = std::clamp(estimate, last_, written_);
        return last_;
    }
    void pause(bool paused) override {
        paused_ = paused;
        SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    }
    bool is_device() const override { return true; }
    bool failed(std::string& why) override {
        if (refused_) {
            why = refusal_;
            return true;
        }
        // A device that goes away (unplugged, a sound server that quit, a disk behind the
        // disk driver that is full) is stopped by SDL, which then drops what it is given.
        if (!paused_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
            why = "the audio device stopped working";
            return true;
        }
        return false;
    }

private:
    std::int64_t queued_samples() const {
        return static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t));
    }

    SDL_AudioDeviceID device_;
    int rate_;
    int period_;
    std::int64_t written_ = 0;
    std::int64_t lost_ = 0;
    std::int64_t last_ = 0;
    bool paused_ = false;
    bool drained_ = false;
    bool refused_ = false;
    std::string refusal_;
    Clock::time_point drained_at_;
};

// Why the last open_default_device on this thread found no device.
thread_local std::string t_open_failure;

std::mutex& opener_mutex() {
    static std::mutex m;
    return m;
}
DeviceOpener& current_opener() {
    static DeviceOpener opener = open_default_device;
    return opener;
}

}  // namespace

std::unique_ptr<AudioSink> make_paced_sink(int sample_rate, std::int64_t written,
                                           std::int64_t played) {
    return std::make_unique<PacedSink>(sample_rate, written, played);
}

std::unique_ptr<AudioSink> open_default_device(int sample_rate) {
    std::lock_guard lock(sdl_mutex());
    // The program handles its quit signals itself; SDL would otherwise take SIGINT and
    // SIGTERM for an event of its own that nothing here reads, and the signal would be lost.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        t_open_failure = std::string("SDL audio could not start: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // one period, about 23 ms at 22050 Hz
    want.callback = nullptr;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        t_open_failure = std::string("SDL could not open the default device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    const int period = have.samples > 0 ? have.samples : want.samples;
    return std::make_unique<SdlSink>(device, sample_rate, period);
}

DeviceOpener set_device_opener(DeviceOpener opener) {
    std::lock_guard lock(opener_mutex());
    DeviceOpener previous = std::move(current_opener());
    current_opener() = opener ? std::move(opener) : DeviceOpener(open_default_device);
    return previous;
}

std::unique_ptr<AudioSink> open_device(int sample_rate, std::string* failure) {
    DeviceOpener opener;
    {
        std::lock_guard lock(opener_mutex());
        opener = current_opener();
    }
    t_open_failure.clear();
    std::unique_ptr<AudioSink> opened;
    // An opener may be installed from outside and may throw anything; there is no device then,
    // and the caller reports why.
    try {
        if (opener) opened = opener(sample_rate);
    } catch (const std::exception& e) {
        opened = nullptr;
        t_open_failure = std::string("the audio device could not be opened: ") + e.what();
    } catch (...) {
        opened = nullptr;
        t_open_failure = "the audio device could not be opened";
    }
    if (!opened && failure != nullptr)
        *failure = t_open_failure.empty() ? std::string("no audio device") : t_open_failure;
    return opened;
}

}  // namespace sorvane::platform::sapi
