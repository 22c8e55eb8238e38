// Speech latency, synthesis speed and memory: from an asynchronous Speak to the first sample
// handed to the output device, how much faster than real time the welcome sentence is
// synthesised, and how much memory speaking a text of a megabyte takes while it plays.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../report.h"
#include "bench/speech/timed_sink.h"
#include "platform/com/com.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/neural_voice.h"
#include "platform/sapi/sapi.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/text_cleaning.h"

namespace {

namespace com = sorvane::platform::com;
namespace sapi = sorvane::platform::sapi;
using Clock = std::chrono::steady_clock;

// Speak receives this text as it stands, while CountingClient passes it through clean_speech_text
// before the synthesizer sees it.
const char16_t kWelcome[] = u"欢迎来到大数据世界，为您播报微博最新热搜，，";

std::atomic<std::int64_t> g_first_write{0};  // steady-clock ns of the first write, 0: none yet
// Set by the opener in first_sample_after_speak; main reads it after the run to name the row after
// the device or the silent sink.
std::atomic<bool> g_real_device{false};

com::Value invoke(const com::ObjectRef& o, const char* name, std::vector<com::Value> args) {
    com::Value r;
    o->invoke(name, com::InvokeKind::method, args, r);
    return r;
}

double g_first_sample_ms = 0;

// Each pass stops what is playing, clears the stamp, speaks asynchronously and spins until
// TimedSink has stamped the first write. The mean of the passes is left in g_first_sample_ms for
// main to report.
void first_sample_after_speak(benchmark::State& state) {
    com::initialize();
    sapi::register_classes();
    auto previous = sapi::set_device_opener([](int rate) -> std::unique_ptr<sapi::AudioSink> {
        auto device = sapi::open_default_device(rate);
        // Noted before the fallback on the next line, which replaces a null device and so hides
        // that there was none.
        g_real_device = device != nullptr;
        if (!device) device = sapi::make_paced_sink(rate);
        return std::make_unique<sorvane::bench::TimedSink>(std::move(device), g_first_write);
    });
    com::ObjectRef voice;
    if (com::create_object("SAPI.SpVoice", com::ClassContext::all, voice) != com::Status::ok) {
        state.SkipWithError("no voice");
        return;
    }
    // Flag 0 makes this Speak wait until it has finished, so the cost of opening the output falls
    // before the first timed pass.
    invoke(voice, "Speak", {com::Value(u"好"), com::Value(0)});  // opens the device
    double total_ms = 0;
    for (auto _ : state) {
        // Stops the sentence of the previous pass. It comes before the stamp is cleared, since a
        // leftover write after the clearing would count as this pass's first sample.
        invoke(voice, "Speak", {com::Value(u""), com::Value(2)});
        g_first_write = 0;
        const auto start = Clock::now();
        invoke(voice, "Speak", {com::Value(kWelcome), com::Value(1)});
        while (g_first_write.load() == 0) std::this_thread::yield();
        const auto latency =
            std::chrono::nanoseconds(g_first_write.load() - start.time_since_epoch().count());
        const double seconds = std::chrono::duration<double>(latency).count();
        // The library takes this value as the pass's time in place of its own clock, so the purge
        // at the top of the loop is not part of the result.
        state.SetIterationTime(seconds);
        total_ms += seconds * 1000;
    }
    invoke(voice, "Speak", {com::Value(u""), com::Value(2)});
    // The voice is released while COM is still initialised, and the previous opener returns only
    // once this voice can no longer ask for an output.
    voice.reset();
    sapi::set_device_opener(previous);
    // The mean of the passes, not the best one: 50 passes that add up to 600 ms give 12 ms.
    g_first_sample_ms = total_ms / static_cast<double>(state.iterations());
    state.counters["device"] = g_real_device ? 1 : 0;
    com::uninitialize();
}
// Manual time goes with the SetIterationTime call in the loop. The fixed count keeps the library
// from choosing its own number of passes.
BENCHMARK(first_sample_after_speak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Counts the samples of one stream and says when it is over.
class CountingClient final : public sapi::SynthClient {
public:
    std::optional<sapi::SynthRequest> begin_stream(int) override {
        sapi::SynthRequest r;
        r.utf8 = std::make_shared<const std::string>(sapi::clean_speech_text(kWelcome).utf8);
        // The synthesizer's own first voice, whatever natural voices are installed.
        for (const auto& v : sapi::Synthesizer::shared()->voices()) {
            // A match at position 0 means the name starts with the neural prefix, and such voices
            // are passed over. If no other voice is listed, voice_file keeps the value
            // SynthRequest gives it by default.
            if (v.voice_file.rfind(sapi::kNeuralVoicePrefix, 0) == 0) continue;
            r.voice_file = v.voice_file;
            break;
        }
        return r;
    }
    bool stream_audio(int, std::span<const std::int16_t> samples,
                      std::span<const sapi::SynthMark>) override {
        samples_ += static_cast<std::int64_t>(samples.size());
        return true;
    }
    void end_stream(int) override {
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }
    // Reads without the mutex, so call it only after wait() has returned; by then end_stream has
    // run and the additions before it are visible.
    std::int64_t samples() const { return samples_; }

private:
    std::int64_t samples_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

double g_real_time_factor = 0;

void synthesis_real_time_factor(benchmark::State& state) {
    auto synth = sapi::Synthesizer::shared();
    if (!synth->ready()) {
        state.SkipWithError("no synthesizer");
        return;
    }
    double audio_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        // A new client for each pass, because done_ stays true once set and a reused client would
        // let wait() return at once.
        auto client = std::make_shared<CountingClient>();
        const auto start = Clock::now();
        synth->submit(client, 1);
        client->wait();
        // Covers the whole stream, from just before submit until end_stream has woken this thread,
        // including any time the request spends queued.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        wall_seconds += wall;
        audio_seconds += static_cast<double>(client->samples()) / synth->sample_rate();
    }
    // Total audio over total wall time, so higher is better: 30 passes of 4 s of audio at 0.05 s
    // each give 120 / 1.5 = 80.
    g_real_time_factor = audio_seconds / wall_seconds;
    state.counters["x_real_time"] = g_real_time_factor;
}
BENCHMARK(synthesis_real_time_factor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long status_kib(const std::string& field) {
    // A line looks like "VmRSS:   123456 kB". The colon is part of the match, so a longer field
    // name with the same beginning does not fit, and stol skips the blanks before the number and
    // stops at the unit.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Starts the peak resident size again from the current one; false where that is not
// possible (the peak is then the highest of the samples taken).
bool reset_peak_resident() {
    std::ofstream out("/proc/self/clear_refs");
    // On Linux, writing 5 here sets VmHWM back to the current resident size. The flush makes the
    // write happen now, so that a refusal shows in the stream's state, which is the return value.
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

double g_extra_mib = 0;
constexpr auto kListening = std::chrono::seconds(8);

// A text of a megabyte (two bytes a Chinese character, as the program holds it) handed to
// the voice at once, listened to for a while at the device (or the silent sink), then
// stopped: the most resident memory the process took beyond what it held before the Speak.
void speak_a_megabyte(benchmark::State& state) {
    com::initialize();
    sapi::register_classes();
    com::ObjectRef voice;
    if (com::create_object("SAPI.SpVoice", com::ClassContext::all, voice) != com::Status::ok) {
        state.SkipWithError("no voice");
        return;
    }
    invoke(voice, "Speak", {com::Value(u"好"), com::Value(0)});  // opens the device
    const std::u16string sentence = u"今天的热搜话题非常多，我们一条一条地为您播报。";
    // The sentence has 23 characters, 46 bytes in UTF-16, so the loop below stops after 22796
    // copies, at 1048616 bytes, the first multiple of 46 that reaches 1 MiB.
    std::u16string text;
    while (text.size() * 2 < (1u << 20)) text += sentence;
    for (auto _ : state) {
        // Built before the baseline is read, so this copy of the text counts as memory already
        // held and not as part of what speaking costs.
        com::Value argument(text);
        const long before = status_kib("VmRSS");
        const bool exact = reset_peak_resident();
        long peak = before;
        const auto start = Clock::now();
        invoke(voice, "Speak", {argument, com::Value(1)});
        // The Speak returns at once, so this thread can sample while the voice plays. A look every
        // 20 ms comes to at most about 400 samples in the 8 seconds.
        while (Clock::now() - start < kListening) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            peak = std::max(peak, status_kib("VmRSS"));
        }
        // The kernel's own peak also catches spikes between two samples. It is used only when the
        // reset worked, since otherwise it could date from an earlier benchmark.
        if (exact) peak = std::max(peak, status_kib("VmHWM"));
        invoke(voice, "Speak", {com::Value(u""), com::Value(2)});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The peak starts at the baseline and only rises, so the difference is not negative; KiB
        // over 1024 gives MiB.
        g_extra_mib = static_cast<double>(peak - before) / 1024.0;
    }
    state.counters["extra_MiB"] = g_extra_mib;
    voice.reset();
    com::uninitialize();
}
BENCHMARK(speak_a_megabyte)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

double g_file_extra_mib = 0;
double g_file_mib = 0;

// Some ten minutes of speech written into a sound file as the engine writes one (µ-law,
// 44.1 kHz stereo, about 5 MiB a minute): the most resident memory the process took beyond
// what it held before, while the file grew.
void speak_into_a_file(benchmark::State& state) {
    com::initialize();
    sapi::register_classes();
    com::ObjectRef voice, stream, format;
    if (com::create_object("SAPI.SpVoice", com::ClassContext::all, voice) != com::Status::ok ||
        com::create_object("SAPI.SpFileStream", com::ClassContext::all, stream) !=
            com::Status::ok ||
        com::create_object("SAPI.SpAudioFormat", com::ClassContext::all, format) !=
            com::Status::ok) {
        state.SkipWithError("no speech objects");
        return;
    }
    // The process id in the name keeps two runs at the same time from writing to the same file.
    const std::string path = "/tmp/sorvane_bench_" + std::to_string(::getpid()) + ".wav";
    const std::u16string sentence = u"今天的热搜话题非常多，我们一条一条地为您播报。";
    // The loop below stops at 105 copies of the 23-character sentence, which makes 2415
    // characters.
    std::u16string text;
    while (text.size() < 2400) text += sentence;
    com::Value result;
    // In SAPI's list of formats 56 is the µ-law 44.1 kHz stereo named above: 44100 * 2 bytes a
    // second, or 5292000 bytes a minute.
    std::vector<com::Value> type{com::Value(56)};
    format->invoke("Type", com::InvokeKind::property_put, type, result);
    for (auto _ : state) {
        // The format is set before Open because the file is created with the format the stream has
        // at that moment.
        std::vector<com::Value> as_format{com::Value(format)};
        stream->invoke("Format", com::InvokeKind::property_put, as_format, result);
        // SAPI's mode 3 creates the file for writing.
        invoke(stream, "Open",
               {com::Value(std::u16string(path.begin(), path.end())), com::Value(3),
                com::Value(false)});
        std::vector<com::Value> output{com::Value(stream)};
        voice->invoke("AudioOutputStream", com::InvokeKind::property_put, output, result);
        const long before = status_kib("VmRSS");
        const bool exact = reset_peak_resident();
        const auto start = Clock::now();
        std::atomic<bool> writing{true};
        long peak = before;
        // The Speak below blocks until the text has been spoken, so the sampling needs a thread of
        // its own. Between its start and the join only this thread touches `peak`, which is why a
        // plain long is enough.
        std::thread sampler([&] {
            while (writing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                peak = std::max(peak, status_kib("VmRSS"));
            }
        });
        invoke(voice, "Speak", {com::Value(text), com::Value(0)});
        writing = false;
        // The sampler sees the cleared flag after at most one more sleep and sample. `peak` must
        // not be read here before the join.
        sampler.join();
        if (exact) peak = std::max(peak, status_kib("VmHWM"));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Closed before the size is taken, so that the file is complete when it is measured and
        // then removed.
        invoke(stream, "Close", {});
        std::error_code ec;
        g_file_mib = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
        std::filesystem::remove(path, ec);
        g_file_extra_mib = static_cast<double>(peak - before) / 1024.0;
    }
    state.counters["extra_MiB"] = g_file_extra_mib;
    state.counters["file_MiB"] = g_file_mib;
    voice.reset();
    com::uninitialize();
}
BENCHMARK(speak_into_a_file)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorvane::bench::report_row(std::string("speech: Speak (async) to first sample at the ") +
                                   (g_real_device ? "device" : "silent sink"),
                               g_first_sample_ms, "ms", "goal", 30, g_first_sample_ms / 30, "<= 1");
    // Real time is 1, so the ratio is the speed itself. Unlike in the other rows a higher figure
    // is better, as the \">=\" in the goal says.
    sorvane::bench::report_row("speech: synthesis speed of the welcome sentence",
                               g_real_time_factor, "x real time", "real time", 1,
                               g_real_time_factor, ">= 50");
    sorvane::bench::report_row("speech: peak extra resident memory speaking a 1 MB text",
                               g_extra_mib, "MiB", "goal", 32, g_extra_mib / 32, "<= 1");
    // The size in the label is cut to whole MiB, so 52.7 appears as 52.
    sorvane::bench::report_row("speech: peak extra resident memory writing " +
                                   std::to_string(static_cast<int>(g_file_mib)) +
                                   " MiB of speech to a file",
                               g_file_extra_mib, "MiB", "goal", 32, g_file_extra_mib / 32, "<= 1");
    return 0;
}
