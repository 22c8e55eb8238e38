/*
 * Writes and reads sound files through libsndfile, with soxr changing the sample rate where
 * needed. A file is opened either for writing or for reading, and the writable flag decides which
 * calls then do any work. Mono 16-bit samples pass through the resampler if there is one, are
 * copied to every channel and are encoded by libsndfile, while the raw byte calls skip all of
 * that. The public operations on an open file hold one mutex, and the private helpers rely on
 * their caller having it. Closing drains the resampler before the file is completed.
 */
#include "platform/sapi/audio_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>

#include "platform/log/log.h"

namespace sorvane::platform::sapi {

namespace {

SNDFILE* as_file(void* p) {
    return static_cast<SNDFILE*>(p);
}
soxr_t as_soxr(void* p) {
    return static_cast<soxr_t>(p);
}

int sndfile_subformat(Encoding e) {
    switch (e) {
        case Encoding::pcm8:
            return SF_FORMAT_PCM_U8;
        case Encoding::pcm16:
            return SF_FORMAT_PCM_16;
        case Encoding::alaw:
            return SF_FORMAT_ALAW;
        case Encoding::ulaw:
            return SF_FORMAT_ULAW;
    }
    return SF_FORMAT_PCM_16;
}

// Failures of a file being written are told once per file: a file that refused one block
// refuses the next ones too.
void log_not_written(const std::string& path, std::string_view why) {
    log::warning(log::kAudio,
                 "the sound file " + path + " could not be written: " + std::string(why));
}

// Input and output share one sample type. Returns null on failure; otherwise the caller owns the
// result and must release it with soxr_delete.
soxr_t make_resampler(int from, int to, unsigned channels, soxr_datatype_t type) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(type, type);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t r = soxr_create(from, to, channels, &error, &io, &quality, nullptr);
    if (error) return nullptr;
    return r;
}

}  // namespace

// Types 4 to 39 are PCM, four per rate: 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo. Type
// 22 gives k = 18, so rate index 4 (22050) and remainder 2, which is 16-bit mono.
std::optional<WaveFormat> wave_format_of(int type) {
    static const int pcm_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    static const int law_rates[] = {8000, 11025, 22050, 44100};
    WaveFormat f;
    if (type >= 4 && type <= 39) {
        const int k = type - 4;
        f.rate = pcm_rates[k / 4];
        f.encoding = (k % 4) >= 2 ? Encoding::pcm16 : Encoding::pcm8;
        f.channels = (k % 2) == 1 ? 2 : 1;
        return f;
    }
    // Two runs of eight, A-law at 41 to 48 and mu-law at 49 to 56, with a mono and stereo pair per
    // rate. Type 52 gives k = 11 % 8 = 3, so 11025 Hz stereo, and being above 48 it is mu-law.
    // Type 40 belongs to neither range and yields nullopt.
    if (type >= 41 && type <= 56) {
        const int k = (type - 41) % 8;
        f.rate = law_rates[k / 2];
        f.channels = (k % 2) == 1 ? 2 : 1;
        f.encoding = type <= 48 ? Encoding::alaw : Encoding::ulaw;
        return f;
    }
    return std::nullopt;
}

AudioFile::~AudioFile() {
    close();
}

std::shared_ptr<AudioFile> AudioFile::create(const std::string& path, const WaveFormat& format,
                                             int input_rate) {
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | sndfile_subformat(format.encoding);
    if (!sf_format_check(&info)) {
        log_not_written(path, "libsndfile cannot write this format");
        return nullptr;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // There is no handle after a failed open, so the null argument asks libsndfile for the
        // error of that open.
        log_not_written(path, sf_strerror(nullptr));
        return nullptr;
    }
    std::shared_ptr<AudioFile> out(new AudioFile());
    out->file_ = file;
    out->format_ = format;
    out->input_rate_ = input_rate;
    out->writable_ = true;
    out->path_ = path;
    // The resampler works on one channel because samples arrive as mono; put_frames spreads them
    // over the channels afterwards. Equal rates leave it null, which write_samples takes as "write
    // directly".
    if (input_rate != format.rate) {
        out->resampler_ = make_resampler(input_rate, format.rate, 1, SOXR_INT16_I);
        if (!out->resampler_) {
            log_not_written(path, "no resampler for its rate");
            return nullptr;  // the destructor closes the file
        }
    }
    return out;
}

std::shared_ptr<AudioFile> AudioFile::open_for_read(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    std::shared_ptr<AudioFile> out(new AudioFile());
    out->file_ = file;
    out->format_.rate = info.samplerate;
    out->format_.channels = info.channels;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_ULAW:
            out->format_.encoding = Encoding::ulaw;
            break;
        case SF_FORMAT_ALAW:
            out->format_.encoding = Encoding::alaw;
            break;
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            out->format_.encoding = Encoding::pcm8;
            break;
        // Any other sample type is reported as pcm16. read_all_mono does not depend on this, since
        // libsndfile converts to 16 bits as it reads.
        default:
            out->format_.encoding = Encoding::pcm16;
            break;
    }
    return out;
}

// Repeats each mono sample once per channel, so 1, 2 becomes 1, 1, 2, 2 in stereo. It takes no
// lock and uses the shared scratch buffer, so the caller must hold the mutex. A short write counts
// as failure.
bool AudioFile::put_frames(const std::int16_t* mono, std::size_t frames) {
    if (frames == 0) return true;
    const auto channels = static_cast<std::size_t>(format_.channels);
    scratch_.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        std::fill_n(scratch_.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                    mono[i]);
    const sf_count_t n =
        sf_writef_short(as_file(file_), scratch_.data(), static_cast<sf_count_t>(frames));
    if (n == static_cast<sf_count_t>(frames)) return true;
    write_failed(sf_strerror(as_file(file_)));
    return false;
}

// Only the logging is limited to once; callers still return each failure.
void AudioFile::write_failed(std::string_view why) {
    if (write_failure_logged_) return;
    write_failure_logged_ = true;
    log_not_written(path_, why);
}

bool AudioFile::write_samples(std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    if (!file_ || !writable_) return false;
    if (!resampler_) return put_frames(samples.data(), samples.size());
    // Room for the converted block plus a margin for rounding and samples soxr held back earlier:
    // 100 samples from 22050 to 44100 Hz give 200 + 64 = 264.
    std::vector<std::int16_t> out(samples.size() * static_cast<std::size_t>(format_.rate) /
                                      static_cast<std::size_t>(input_rate_) +
                                  64);
    std::size_t offset = 0;
    bool ok = true;
    // soxr may take fewer input samples than offered; feed until everything is consumed.
    do {
        std::size_t used = 0, produced = 0;
        if (soxr_error_t error =
                soxr_process(as_soxr(resampler_), samples.data() + offset, samples.size() - offset,
                             &used, out.data(), out.size(), &produced)) {
            write_failed(error);
            return false;
        }
        // The write stands before "&& ok" so that later blocks are still tried after one has
        // failed.
        ok = put_frames(out.data(), produced) && ok;
        offset += used;
        // Without this, a call that neither takes nor gives samples would loop forever.
        if (used == 0 && produced == 0) break;
    } while (offset < samples.size());
    return ok;
}

// The null input tells soxr that no more samples will come, and it then hands out the tail it was
// holding. The resampler cannot be fed after that, so this belongs to closing only. The loop ends
// at the first empty result, or after 1000 rounds at the latest.
bool AudioFile::flush_resampler() {
    if (!resampler_) return true;
    std::vector<std::int16_t> out(4096);
    bool ok = true;
    for (int guard = 0; guard < 1000; ++guard) {
        std::size_t produced = 0;
        if (soxr_error_t error = soxr_process(as_soxr(resampler_), nullptr, 0, nullptr, out.data(),
                                              out.size(), &produced)) {
            write_failed(error);
            return false;
        }
        if (produced == 0) break;
        ok = put_frames(out.data(), produced) && ok;
    }
    return ok;
}

// The bytes go to the file as they are, neither resampled nor spread over channels, so they must
// already be in the file's encoding, rate and channel layout. Returns the number of bytes written,
// 0 if the file is not open for writing.
std::int64_t AudioFile::write_bytes(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (!file_ || !writable_) return 0;
    const sf_count_t n =
        sf_write_raw(as_file(file_), bytes.data(), static_cast<sf_count_t>(bytes.size()));
    if (n != static_cast<sf_count_t>(bytes.size())) write_failed(sf_strerror(as_file(file_)));
    return n < 0 ? 0 : n;
}

std::int64_t AudioFile::read_bytes(std::int64_t count, std::vector<std::uint8_t>& out) {
    std::lock_guard lock(mutex_);
    out.clear();
    if (!file_ || writable_ || count <= 0) return 0;
    out.resize(static_cast<std::size_t>(count));
    const sf_count_t n = sf_read_raw(as_file(file_), out.data(), count);
    // Trims the buffer to what was really read, which is less than asked near the end of the file
    // and nothing at the end.
    out.resize(static_cast<std::size_t>(std::max<sf_count_t>(n, 0)));
    return static_cast<std::int64_t>(out.size());
}

// Offsets and results are in bytes, but libsndfile moves by whole frames, so a partial frame is
// dropped: with 4-byte frames, offset 10 from the start goes to frame 2 and returns 8. Origin 0 is
// the start, 1 the current position, 2 the end; anything else returns -1.
std::int64_t AudioFile::seek(std::int64_t offset, int origin) {
    std::lock_guard lock(mutex_);
    if (!file_ || origin < 0 || origin > 2) return -1;
    const int frame = format_.bytes_per_frame();
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const sf_count_t frames =
        sf_seek(as_file(file_), offset / frame, whence | (writable_ ? SFM_WRITE : SFM_READ));
    return frames < 0 ? -1 : frames * frame;
}

// Reads from the current position to the end and leaves the file there, so a second call without a
// seek returns nothing.
std::vector<std::int16_t> AudioFile::read_all_mono(int rate) {
    std::lock_guard lock(mutex_);
    std::vector<std::int16_t> mono;
    if (!file_ || writable_) return mono;
    const auto channels = static_cast<std::size_t>(std::max(format_.channels, 1));
    std::vector<std::int16_t> block(4096 * channels);
    for (;;) {
        const sf_count_t n = sf_readf_short(as_file(file_), block.data(), 4096);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
            // Summing in int keeps loud channels from overflowing 16 bits: 30000 and 20000 give
            // 50000, averaged to 25000.
            int sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += block[static_cast<std::size_t>(i) * channels + c];
            mono.push_back(static_cast<std::int16_t>(sum / static_cast<int>(channels)));
        }
    }
    if (format_.rate == rate || mono.empty()) return mono;
    soxr_t r = make_resampler(format_.rate, rate, 1, SOXR_INT16_I);
    if (!r) return {};
    std::vector<std::int16_t> out(mono.size() * static_cast<std::size_t>(rate) /
                                      static_cast<std::size_t>(format_.rate) +
                                  1024);
    std::size_t used = 0, produced = 0, total = 0;
    if (!soxr_process(r, mono.data(), mono.size(), &used, out.data(), out.size(), &produced)) {
        total = produced;
        // The second call, with null input, collects the tail soxr still holds; without it the end
        // of the sound would be missing. If it fails, the samples already converted are kept.
        if (!soxr_process(r, nullptr, 0, nullptr, out.data() + total, out.size() - total,
                          &produced))
            total += produced;
    }
    soxr_delete(r);
    out.resize(total);
    return out;
}

// The order matters: the flush needs both the resampler and the open file. Handles are cleared as
// they are released, so the destructor can call this again after an explicit close.
void AudioFile::close() {
    std::lock_guard lock(mutex_);
    if (file_ && writable_) flush_resampler();
    if (resampler_) {
        soxr_delete(as_soxr(resampler_));
        resampler_ = nullptr;
    }
    if (file_) {
        // A WAV file's header gets its final sizes here.
        if (sf_close(as_file(file_)) != 0 && writable_) write_failed("it could not be completed");
        file_ = nullptr;
    }
    writable_ = false;
}

}  // namespace sorvane::platform::sapi
