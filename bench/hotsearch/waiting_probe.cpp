// What a broadcast costs while it waits, and how fast a stop silences it: the whole
// process's CPU while a broadcast waits for a voice that could not be created, and the time
// from the stop button to silence at the device during a content-mode broadcast of the real
// voice.
#include <cstdio>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/retrieval.h"
#include "site/origins.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleService;
using sorvane::testing::SampleTopic;

std::optional<double> no_voice_cpu_per_s, no_voice_end_ms;
std::optional<double> stop_to_silence_ms, stop_to_end_ms;
int late_writes = 0;  // audible writes that reached the device after the stop

// Sets `flag` once the broadcast has ended.
std::function<void()> mark(std::shared_ptr<std::atomic<bool>> flag) {
    return [flag] { *flag = true; };
}

void broadcast_without_a_voice(benchmark::State& state) {
    for (auto _ : state) {
        sorvane::testing::MissingVoice missing;
        Program& p = new_program();
        if (p.engine.Initialize()) return fail(state, "a voice was created after all");
        p.controls.contents = true;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        sorvane::start_broadcast_thread(p.controls, p.engine, sorvane::begin_broadcast_turn(),
                                        sorvane::testing::ranking_of({"A"}), mark(ended));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::int64_t wall0 = now_ns(), cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::int64_t wall1 = now_ns(), cpu1 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        if (*ended) return fail(state, "the broadcast without a voice ended by itself");
        const std::int64_t stop = now_ns();
        sorvane::stop_broadcasts();
        if (!wait_for([&] { return ended->load(); }, std::chrono::seconds(5),
                      std::chrono::microseconds(100)))
            return fail(state, "the broadcast without a voice did not end after the stop");
        no_voice_end_ms = ms(now_ns() - stop);
        no_voice_cpu_per_s = static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
        state.SetIterationTime(ms(wall1 - wall0) / 1000);
    }
    state.counters["process_cpu_per_s"] = no_voice_cpu_per_s.value_or(0);
}
BENCHMARK(broadcast_without_a_voice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

const std::vector<SampleTopic> kTopics = {
    {"晴天", "今天阳光很好，公园里有很多人在散步，孩子们在草地上奔跑，老人们坐在长椅上聊天。"},
    {"新书", "图书馆到了新书。"},
};

void stop_during_a_broadcast(benchmark::State& state) {
    SampleService service(kTopics);
    Program* program = program_against(state, service);
    if (!program) return;
    Program& p = *program;
    p.controls.contents = true;
    for (auto _ : state) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        sorvane::fetch_hot_search_list(p.controls, p.engine, mark(ended));
        // Well into the first row's long sentence.
        if (!wait_for([&] { return p.controls.rows_queued() >= 1; }, std::chrono::seconds(30),
                      std::chrono::milliseconds(1)))
            return fail(state, "the first row was not reached");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // What the stop button does: the purge, then the flag.
        const std::int64_t stop = now_ns();
        p.engine.StopSpeaking();
        sorvane::stop_broadcasts();
        if (!wait_for([&] { return ended->load(); }, std::chrono::seconds(5),
                      std::chrono::microseconds(100)))
            return fail(state, "the broadcast did not end after the stop");
        const std::int64_t end = now_ns();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Silence comes when the device drops what it holds, unless audio is written after
        // the stop: the device, emptied, plays that from when it arrives.
        std::int64_t silent = device_log().cleared_ns.load();
        if (silent < stop) return fail(state, "the device was never told to stop");
        const double rate = device_log().rate;
        for (const auto& w : device_log().writes()) {
            if (w.at_ns < silent || w.last_audible < 0) continue;
            late_writes += 1;
            silent = std::max(
                silent, w.at_ns + static_cast<std::int64_t>((w.last_audible + 1) * 1e9 / rate));
        }
        stop_to_silence_ms = ms(silent - stop);
        stop_to_end_ms = ms(end - stop);
        state.SetIterationTime(*stop_to_silence_ms / 1000);
    }
    state.counters["stop_to_silence_ms"] = stop_to_silence_ms.value_or(0);
    state.counters["audible_writes_after_stop"] = late_writes;
}
BENCHMARK(stop_during_a_broadcast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

void report_waiting() {
    if (no_voice_cpu_per_s) {
        report_row("hotsearch: whole process CPU while a broadcast waits without a voice",
                   *no_voice_cpu_per_s, "CPU-s/s", "goal", 0.005, *no_voice_cpu_per_s / 0.005,
                   "<= 1");
        report_row("hotsearch: stop to the end of a broadcast waiting without a voice",
                   *no_voice_end_ms, "ms", "goal", 100, *no_voice_end_ms / 100, "<= 1");
    }
    if (stop_to_silence_ms) {
        report_row("hotsearch: stop pressed to silence at the device", *stop_to_silence_ms, "ms",
                   "goal", 100, *stop_to_silence_ms / 100, "<= 1");
        report_row("hotsearch: stop pressed to the end of the broadcast thread", *stop_to_end_ms,
                   "ms", "goal", 100, *stop_to_end_ms / 100, "<= 1");
    }
}

}  // namespace sorvane::bench::hotsearch
