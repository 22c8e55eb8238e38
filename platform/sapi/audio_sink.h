// Where a voice's samples go: the default audio device, a silent sink that keeps real time
// when there is no device, or a file. Every sink counts samples from its creation; what has
// been played never exceeds what has been written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sorvane::platform::sapi {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Hands mono 16-bit samples at the synthesizer's rate to the output.
    virtual void write(std::span<const std::int16_t> samples) = 0;
    // Drops everything written and not yet played; at most one device period still sounds.
    virtual void clear() = 0;
    // Samples written so far, minus those dropped by clear().
    virtual std::int64_t written() const = 0;
    // Samples heard so far (an estimate for a device: it counts what the device took).
    virtual std::int64_t played() = 0;
    virtual void pause(bool paused) = 0;
    // True for a real device; false for the silent sink and files.
    virtual bool is_device() const { return false; }
    // True once the output has stopped working for good (a device that was disconnected or
    // whose writes fail); `why` then says why, in words for a log line. What it was given
    // is lost, and the voice goes on with a silent sink from where it was.
    virtual bool failed(std::string& why) {
        (void)why;
        return false;
    }
};

// The silent stand-in for a device: samples are "played" at the given rate in real time,
// pausing when paused, so that progress and timing behave as they would with a device.
// It may take over from another sink: it then starts with `written` samples written, of
// which `played` have been heard, and plays the rest in real time.
std::unique_ptr<AudioSink> make_paced_sink(int sample_rate, std::int64_t written = 0,
                                           std::int64_t played = 0);

// The default output device through SDL's queue; nullptr when no device can be opened.
std::unique_ptr<AudioSink> open_default_device(int sample_rate);

// How voices open their device. The default opens the SDL device; a test may put another
// in place (one that always fails gives the silent sink) and restore the previous one.
using DeviceOpener = std::function<std::unique_ptr<AudioSink>(int sample_rate)>;
DeviceOpener set_device_opener(DeviceOpener opener);
// Opens a device through the current opener. When none could be opened and `failure` is
// given, it receives why, in words for a log line.
std::unique_ptr<AudioSink> open_device(int sample_rate, std::string* failure = nullptr);

}  // namespace sorvane::platform::sapi
