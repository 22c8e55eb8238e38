// An output that notes when it is first handed samples, for the benchmarks that time the
// first sample after Speak.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sapi/audio_sink.h"

namespace sorvane::bench {

// Passes everything on to `inner`; the first non-empty write stores the steady clock's
// count (ns) in `first_write` if it is still 0. It stands for a device, as `inner` does.
class TimedSink final : public platform::sapi::AudioSink {
public:
    TimedSink(std::unique_ptr<platform::sapi::AudioSink> inner,
              std::atomic<std::int64_t>& first_write)
        : inner_(std::move(inner)), first_write_(first_write) {}
    void write(std::span<const std::int16_t> samples) override {
        std::int64_t none = 0;
        if (!samples.empty())
            first_write_.compare_exchange_strong(
                none, std::chrono::steady_clock::now().time_since_epoch().count());
        inner_->write(samples);
    }
    void clear() override { inner_->clear(); }
    std::int64_t written() const override { return inner_->written(); }
    std::int64_t played() override { return inner_->played(); }
    void pause(bool p) override { inner_->pause(p); }
    bool is_device() const override { return true; }

private:
    std::unique_ptr<platform::sapi::AudioSink> inner_;
    std::atomic<std::int64_t>& first_write_;
};

}  // namespace sorvane::bench
