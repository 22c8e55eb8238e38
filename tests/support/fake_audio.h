// Audio outputs for tests in place of the real device: the choice of what voices open, for
// as long as a test needs it, and a device whose playing the test controls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/sapi/audio_sink.h"

namespace sorvane::testing {

namespace sapi = platform::sapi;

// The voices opened while it lives open their device through `opener`; the previous opener
// is back afterwards.
class ScopedDeviceOpener {
public:
    explicit ScopedDeviceOpener(sapi::DeviceOpener opener)
        : previous_(sapi::set_device_opener(std::move(opener))) {}
    ~ScopedDeviceOpener() { sapi::set_device_opener(previous_); }
    ScopedDeviceOpener(const ScopedDeviceOpener&) = delete;
    ScopedDeviceOpener& operator=(const ScopedDeviceOpener&) = delete;

private:
    sapi::DeviceOpener previous_;
};

// No device opens: voices speak through the silent sink, paced in real time.
class NoDevice : public ScopedDeviceOpener {
public:
    NoDevice() : ScopedDeviceOpener([](int) { return std::unique_ptr<sapi::AudioSink>(); }) {}
};

// A device as a test needs it. `instant`: whatever it is given is played at once. `by_hand`:
// nothing is played until play() says so, so a test can see what a voice queues without
// depending on time. It can be told to stop working once it has taken so many samples, as
// a device that is unplugged or whose disk is full. Every sink opened from it (see
// opener()) plays into the same counters; a new open starts them again.
class FakeDevice {
public:
    enum class Pace { instant, by_hand };
    explicit FakeDevice(Pace pace = Pace::instant) : state_(std::make_shared<State>()) {
        state_->pace = pace;
    }

    // Opens sinks of this device; the first `refused` opens find no device.
    sapi::DeviceOpener opener(int refused = 0) const {
        auto state = state_;
        return [state, refused](int) -> std::unique_ptr<sapi::AudioSink> {
            std::lock_guard lock(state->mutex);
            if (state->opens++ < refused) return nullptr;
            state->written = state->played = 0;
            return std::make_unique<Sink>(state);
        };
    }
    // by_hand: that many more of the samples taken are heard.
    void play(std::int64_t samples) {
        std::lock_guard lock(state_->mutex);
        state_->played = std::min(state_->written, state_->played + samples);
    }
    // Stops working once `samples` have been taken in all (what comes after is refused).
    void fail_after(std::int64_t samples) {
        std::lock_guard lock(state_->mutex);
        state_->fail_at = samples;
    }
    std::int64_t taken() const {
        std::lock_guard lock(state_->mutex);
        return state_->taken;
    }
    std::int64_t queued() const {
        std::lock_guard lock(state_->mutex);
        return state_->written - state_->played;
    }
    int opens() const {
        std::lock_guard lock(state_->mutex);
        return state_->opens;
    }

private:
    struct State {
        std::mutex mutex;
        Pace pace = Pace::instant;
        std::int64_t written = 0;  // of the sink opened last
        std::int64_t played = 0;
        std::int64_t taken = 0;  // by every sink, for good
        std::int64_t fail_at = -1;
        int opens = 0;
    };
    class Sink final : public sapi::AudioSink {
    public:
        explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void write(std::span<const std::int16_t> samples) override {
            std::lock_guard lock(state_->mutex);
            const auto n = static_cast<std::int64_t>(samples.size());
            state_->written += n;
            if (!broken()) state_->taken += n;
            if (state_->pace == Pace::instant || broken()) state_->played = state_->written;
        }
        void clear() override {
            std::lock_guard lock(state_->mutex);
            state_->written = state_->played;
        }
        std::int64_t written() const override {
            std::lock_guard lock(state_->mutex);
            return state_->written;
        }
        std::int64_t played() override {
            std::lock_guard lock(state_->mutex);
            return state_->played;
        }
        void pause(bool) override {}
        bool is_device() const override { return true; }
        bool failed(std::string& why) override {
            std::lock_guard lock(state_->mutex);
            if (!broken()) return false;
            why = "the test device stopped working";
            return true;
        }

    private:
        bool broken() const { return state_->fail_at >= 0 && state_->taken >= state_->fail_at; }
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

}  // namespace sorvane::testing
