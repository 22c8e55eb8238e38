// A natural voice's speed and memory, with a voice from the user's voices folder: the
// real-time factor of synthesis on one core, the time from an asynchronous Speak to the
// first sample at the device for a sentence of 30 characters, and the resident memory a
// loaded voice takes. Without an installed voice it says so and reports nothing; it never
// downloads one.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../report.h"
#include "bench/speech/timed_sink.h"
#include "platform/com/com.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/neural_voice.h"
#include "platform/sapi/piper_voice.h"
#include "platform/sapi/sapi.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/text_cleaning.h"

namespace {

namespace com = sorvane::platform::com;
namespace sapi = sorvane::platform::sapi;
using Clock = std::chrono::steady_clock;

// A sentence of 30 characters in the voice's language, and a longer text for the speed.
const char16_t kChinese30[] = u"今天上午，市政府召开新闻发布会，介绍了城市交通的新规划方案。";
// The full stop is the thirtieth character. This sentence or its Chinese twin is the one timed
// from Speak to the first sample; the longer texts below serve only the real-time factor.
const char16_t kEnglish30[] = u"The city opened a wide bridge.";
const char16_t kChineseText[] =
    u"今天上午，市政府召开新闻发布会，介绍了城市交通的新规划。银行行长表示，将重新调查"
    u"小微企业的贷款情况。气象台预报，明天有小雨，气温十五到二十度。";
const char16_t kEnglishText[] =
    u"The city opened a new bridge this morning. The mayor said that traffic in the old town "
    u"will be lighter from next week. Tomorrow will be cloudy, with light rain in the evening.";

// The second field of statm counts resident pages, and the page size in KiB turns that into KiB:
// 25600 pages of 4096 bytes give 25600 * 4 = 102400. When the file cannot be read the answer is 0.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs this process on one core: the one it runs on now.
bool pin_to_one_core() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Process id 0 means the calling thread, and threads started from now on inherit its mask. So
    // main calls this before it first asks for the shared synthesizer.
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The steady clock's count in nanoseconds, stored by TimedSink at the first non-empty write. The
// sink only replaces a 0, so each measurement has to put the 0 back first.
std::atomic<std::int64_t> g_first_write{0};

// Counts the samples of one stream of a voice and says when it is over.
class CountingClient final : public sapi::SynthClient {
public:
    // The text is cleaned once, here, outside the timed stretch that begins just before submit;
    // begin_stream only copies the result.
    CountingClient(std::u16string_view text, std::string voice)
        : text_(sapi::clean_speech_text(text).utf8), voice_(std::move(voice)) {}
    std::optional<sapi::SynthRequest> begin_stream(int) override {
        sapi::SynthRequest r;
        r.utf8 = std::make_shared<const std::string>(text_);
        r.voice_file = voice_;
        return r;
    }
    bool stream_audio(int, std::span<const std::int16_t> samples,
                      std::span<const sapi::SynthMark>) override {
        // Added without the mutex. The total becomes visible to the waiting thread because
        // end_stream takes the mutex after the last addition and wait() reads samples_ under the
        // same mutex once done_ is set.
        samples_ += static_cast<std::int64_t>(samples.size());
        return true;
    }
    void end_stream(int) override {
        // Setting done_ under the mutex keeps the waiter from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    // Blocks until end_stream has been called, or returns at once if it already was. done_ is not
    // cleared again, so a client serves one stream.
    std::int64_t wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
        return samples_;
    }

private:
    std::string text_, voice_;
    std::int64_t samples_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

com::Value invoke(const com::ObjectRef& o, std::string_view name, std::vector<com::Value> args,
                  com::InvokeKind kind = com::InvokeKind::method) {
    com::Value r;
    o->invoke(name, kind, args, r);
    return r;
}

}  // namespace

int main() {
    const std::filesystem::path root = sapi::voices_folder();
    // The voice measured: a Mandarin one when there is one, else the first that loads.
    std::optional<sapi::PiperVoice> chosen;
    long before_kb = 0, loaded_kb = 0;
    for (const auto& place : sapi::voice_places(root)) {
        std::string why;
        // Taken afresh for each candidate, so that a voice already held in `chosen` counts in both
        // readings and drops out of the difference.
        const long before = resident_kb();
        std::optional<sapi::PiperVoice> v = sapi::load_piper_voice(place, why);
        if (!v) {
            std::printf("bench_neural_voice: %s: %s\n", place.c_str(), why.c_str());
            continue;
        }
        const bool chinese = v->config.phoneme_type == sapi::PhonemeType::pinyin;
        // The first voice that loads is taken, and a pinyin one replaces it only while the one
        // held is not pinyin. With an espeak voice and then two pinyin voices, the second is
        // measured and the third ignored.
        if (!chosen || (chinese && chosen->config.phoneme_type != sapi::PhonemeType::pinyin)) {
            before_kb = before;
            // Read before the assignment below, which replaces the voice held so far: memory given
            // back by the old voice would otherwise be subtracted from the new one's figure.
            loaded_kb = resident_kb();
            chosen = std::move(v);
        }
    }
    if (!chosen) {
        std::printf("bench_neural_voice: skipped: no natural voice in %s%s\n", root.c_str(),
                    sapi::neural_runtime_built_in() ? "" : " (and none is built in)");
        // A machine without a voice is not a failure, so the exit code is 0; a synthesizer that
        // does not start gives 1 further down.
        return 0;
    }
    const bool chinese = chosen->config.phoneme_type == sapi::PhonemeType::pinyin;
    const std::string name = chosen->name;
    const std::string voice_file = std::string(sapi::kNeuralVoicePrefix) + name;
    // The pinning happens here, as an argument of the printf. Without this line the timings below
    // would run on whatever cores the process may use.
    std::printf("bench_neural_voice: %s (%s, %d Hz) on one core: %s\n", name.c_str(),
                chinese ? "pinyin" : "espeak", chosen->config.sample_rate,
                pin_to_one_core() ? "yes" : "no");
    // The name and the language were copied out above because `chosen` is empty from here on. The
    // rest of the program reaches the voice by name, through the synthesizer and the voice object.
    chosen.reset();

    auto synthesizer = sapi::Synthesizer::shared();
    if (!synthesizer->ready()) {
        std::printf("bench_neural_voice: the synthesizer did not start\n");
        return 1;
    }
    const std::u16string_view text = chinese ? kChineseText : kEnglishText;
    const std::u16string_view sentence = chinese ? kChinese30 : kEnglish30;
    // Warm the voice up once, then take the best of three.
    double best_rtf = 1e9;
    // Pass 0 is the warm-up and is not counted; passes 1 to 3 compete for the smallest factor.
    for (int i = 0; i < 4; ++i) {
        auto client = std::make_shared<CountingClient>(text, voice_file);
        const auto start = Clock::now();
        synthesizer->submit(client, 1);
        const std::int64_t samples = client->wait();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double audio = static_cast<double>(samples) / synthesizer->sample_rate();
        // Wall time over audio time, so lower is better: 1.5 s spent on 15 s of audio gives 0.1. A
        // pass without samples is left out, which also avoids dividing by zero.
        if (i > 0 && audio > 0) best_rtf = std::min(best_rtf, seconds / audio);
    }

    com::initialize();
    sapi::register_classes();
    // Installed before the voice object exists, so that its output goes through a TimedSink. The
    // sink inside is the paced one and not the sound card, so the latency does not depend on the
    // machine's audio hardware.
    auto previous = sapi::set_device_opener([](int rate) -> std::unique_ptr<sapi::AudioSink> {
        return std::make_unique<sorvane::bench::TimedSink>(sapi::make_paced_sink(rate),
                                                           g_first_write);
    });
    com::ObjectRef voice;
    if (com::create_object("SAPI.SpVoice", com::ClassContext::all, voice) != com::Status::ok)
        return 1;
    const auto tokens = invoke(voice, "GetVoices", {com::Value(u""), com::Value(u"")});
    // The loop has no upper bound of its own: it ends when Item hands back no object, or when the
    // token of the measured voice is found.
    for (int i = 0;; ++i) {
        const auto token = invoke(*tokens.as_object(), "Item", {com::Value(i)});
        if (!token.as_object() || !*token.as_object()) break;
        const auto id = invoke(*token.as_object(), "Id", {}, com::InvokeKind::property_get);
        // The token's id holds more than the voice's name, so the name is looked for anywhere
        // inside it, after widening it to UTF-16 one byte at a time.
        if (id.as_string() && id.as_string()->find(std::u16string(name.begin(), name.end())) !=
                                  std::u16string::npos) {
            com::Value ignored;
            std::vector<com::Value> args{token};
            voice->invoke("Voice", com::InvokeKind::property_put, args, ignored);
            break;
        }
    }
    double first_ms = 1e9;
    for (int i = 0; i < 5; ++i) {
        invoke(voice, "Speak", {com::Value(u""), com::Value(2)});
        // Cleared only after the purging Speak above and before the clock is read. Cleared any
        // earlier, a late write of the previous sentence could pass for the first sample of this
        // one.
        g_first_write = 0;
        const auto start = Clock::now();
        invoke(voice, "Speak", {com::Value(std::u16string(sentence)), com::Value(1)});
        while (g_first_write.load() == 0) std::this_thread::yield();
        // Both counts are nanoseconds of the same steady clock, so their difference over 1e6 is
        // milliseconds: 42500000 gives 42.5.
        const double ms =
            static_cast<double>(g_first_write.load() - start.time_since_epoch().count()) / 1e6;
        first_ms = std::min(first_ms, ms);
    }
    // The last sentence was started asynchronously and may still be playing, so it is stopped
    // before the voice is released and the previous opener put back.
    invoke(voice, "Speak", {com::Value(u""), com::Value(2)});
    voice.reset();
    sapi::set_device_opener(previous);
    com::uninitialize();

    const double memory_mb = static_cast<double>(loaded_kb - before_kb) / 1024.0;
    const std::string label = " (" + name + ")";
    // The ratio is the figure over its goal, so anything up to 1 meets it: a factor of 0.05 is
    // reported as 0.25. The two rows below work the same way.
    sorvane::bench::report_row("natural voice: synthesis time / audio time" + label, best_rtf, "x",
                               "goal", 0.2, best_rtf / 0.2, "<= 0.2 x");
    sorvane::bench::report_row("natural voice: Speak to first sample, 30 characters" + label,
                               first_ms, "ms", "goal", 300, first_ms / 300, "<= 300 ms");
    sorvane::bench::report_row("natural voice: resident memory of the loaded voice" + label,
                               memory_mb, "MB", "goal", 150, memory_mb / 150, "<= 150 MB");
    return 0;
}
