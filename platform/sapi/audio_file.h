// Sound files of the file stream object: the formats an audio format type stands for, and a
// file that voices render into (resampled from the synthesizer's rate) or that is read back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::sapi {

enum class Encoding { pcm8, pcm16, alaw, ulaw };

struct WaveFormat {
    int rate = 22050;
    int channels = 1;
    Encoding encoding = Encoding::pcm16;
    int bytes_per_frame() const { return channels * (encoding == Encoding::pcm16 ? 2 : 1); }
};

// The format of an audio format type (8, 11, 12, 16, 22, 24, 32, 44 and 48 kHz PCM, 8 to 44
// kHz A-law and µ-law, mono and stereo); nullopt for a type without a plain WAV form.
std::optional<WaveFormat> wave_format_of(int type);
constexpr int kDefaultFormatType = 22;  // 22 kHz, 16 bit, mono

// One open sound file. Safe to use from several threads.
class AudioFile {
public:
    ~AudioFile();

    // Creates (or truncates) a WAV file of that format for writing; nullptr on failure.
    static std::shared_ptr<AudioFile> create(const std::string& path, const WaveFormat& format,
                                             int input_rate);
    // Opens an existing sound file for reading; nullptr on failure.
    static std::shared_ptr<AudioFile> open_for_read(const std::string& path);

    // Renders mono 16-bit samples at the input rate into the file (resampled, copied to every
    // channel, encoded). False once closed or when writing fails.
    bool write_samples(std::span<const std::int16_t> samples);
    // Raw encoded bytes in the file's format; returns the number of bytes taken.
    std::int64_t write_bytes(std::span<const std::uint8_t> bytes);
    std::int64_t read_bytes(std::int64_t count, std::vector<std::uint8_t>& out);
    // Moves to a byte position of the audio data (origin 0 start, 1 current, 2 end); the
    // new position, or -1.
    std::int64_t seek(std::int64_t offset, int origin);
    // Every sample of a file opened for reading, mixed to mono at `rate`.
    std::vector<std::int16_t> read_all_mono(int rate);
    // Flushes and closes; later calls do nothing.
    void close();
    bool writable() const { return writable_; }
    const WaveFormat& format() const { return format_; }

private:
    AudioFile() = default;
    bool flush_resampler();
    bool put_frames(const std::int16_t* mono, std::size_t frames);
    // Logs the first failure to write this file; the mutex is held.
    void write_failed(std::string_view why);

    std::mutex mutex_;
    void* file_ = nullptr;       // SNDFILE*
    void* resampler_ = nullptr;  // soxr_t, when the rates differ
    WaveFormat format_;
    int input_rate_ = 22050;
    bool writable_ = false;
    bool write_failure_logged_ = false;
    std::string path_;
    std::vector<std::int16_t> scratch_;
};

}  // namespace sorvane::platform::sapi
