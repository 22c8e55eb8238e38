// What the hot-search benchmarks share: the clock, a silent real-time device that stamps
// every write, controls that note when the broadcast thread reaches each step of a row, the
// CPU readings, the probe programs' runner, and one entry per report.
//
// The device is a real-time-paced silent sink that stamps every write, so the timings are
// those a listener would hear whatever audio the machine has (SDL's dummy driver, for one,
// takes audio faster than real time).
#pragma once

#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sapi/audio_sink.h"
#include "speech/speech_engine.h"
#include "tests/support/fake_controls.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {

namespace sapi = sorvane::platform::sapi;
using sorvane::SpeechEngine;
using sorvane::Text;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns();
std::int64_t clock_ns(clockid_t id);
double ms(std::int64_t ns);
double median(std::vector<double> v);

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit, std::chrono::microseconds step) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Once the broadcast has queued its last sentence: waits, 30 s at most, until the voice has
// spoken it to its end. The first look comes 50 ms later, when that sentence is under way.
inline void wait_for_last_sentence(SpeechEngine& engine) {
    bool done = false;
    int position = 0, length = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wait_for(
        [&] {
            engine.PollProgress(done, position, length);
            return done;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10));
}

// ---------------------------------------------------------------------------------------
// The device: every write with its time, the samples "played" at the rate in real time.

struct DeviceWrite {
    std::int64_t at_ns;
    std::int64_t count;
    // First and last sample loud enough to be heard (above about -40 dBFS), -1 when none.
    std::int64_t first_audible = -1, last_audible = -1;
};

class DeviceLog {
public:
    void add(DeviceWrite w) {
        std::lock_guard lock(mutex_);
        writes_.push_back(w);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }
    std::vector<DeviceWrite> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Time of the first write at or after `since`, nullopt when there is none.
    std::optional<std::int64_t> first_write_after(std::int64_t since) const {
        std::lock_guard lock(mutex_);
        for (const auto& w : writes_)
            if (w.at_ns >= since) return w.at_ns;
        return std::nullopt;
    }
    std::atomic<int> rate{22050};
    // When the device last dropped what it had not played yet (a purge), 0 before any.
    std::atomic<std::int64_t> cleared_ns{0};
    // How often the voice has asked how far playback got: once per status read, so mostly
    // the broadcast's progress polls.
    std::atomic<std::int64_t> progress_reads{0};

private:
    mutable std::mutex mutex_;
    std::vector<DeviceWrite> writes_;
};

DeviceLog& device_log();

// The paced silent sink, stamping every write into device_log().
class StampingSink final : public sapi::AudioSink {
public:
    explicit StampingSink(int rate) : inner_(sapi::make_paced_sink(rate)) {
        device_log().rate = rate;
    }
    void write(std::span<const std::int16_t> samples) override {
        DeviceWrite w{now_ns(), static_cast<std::int64_t>(samples.size())};
        constexpr int kAudible = 328;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(static_cast<int>(samples[i])) >= kAudible) {
                if (w.first_audible < 0) w.first_audible = static_cast<std::int64_t>(i);
                w.last_audible = static_cast<std::int64_t>(i);
            }
        }
        inner_->write(samples);
        if (!samples.empty()) device_log().add(w);
    }
    void clear() override {
        inner_->clear();
        device_log().cleared_ns = now_ns();
    }
    std::int64_t written() const override { return inner_->written(); }
    std::int64_t played() override {
        device_log().progress_reads.fetch_add(1, std::memory_order_relaxed);
        return inner_->played();
    }
    void pause(bool paused) override { inner_->pause(paused); }
    bool is_device() const override { return true; }

private:
    std::unique_ptr<sapi::AudioSink> inner_;
};

// When each write is heard: a write starts playing when it arrives, or when the one before
// it has played out, whichever is later (as the paced sink plays it).
// Makes every voice opened from now on write to a StampingSink.
void set_stamping_device();

struct HeardWrite {
    DeviceWrite write;
    std::int64_t start_ns, end_ns;
};
std::vector<HeardWrite> heard(const std::vector<DeviceWrite>& writes, int rate);

// ---------------------------------------------------------------------------------------
// Controls that note when the broadcast thread reaches each step of a row.

struct CpuStamp {
    std::int64_t wall_ns = 0, thread_cpu_ns = 0, process_cpu_ns = 0, progress_reads = 0;
};
CpuStamp cpu_stamp();

class StampingControls final : public sorvane::testing::FakeControls {
public:
    struct RowStamps {
        std::int64_t lead_written_ns = 0;  // just after the voice finished the row before
        CpuStamp queued;                   // just before the row's sentence is spoken
    };

    int volume_position() override {  // the broadcast thread's first read
        std::lock_guard lock(mutex_);
        start_ = cpu_stamp();
        tid_ = gettid();
        return FakeControls::volume_position();
    }
    void show_lead(int row, const Text& lead) override {
        FakeControls::show_lead(row, lead);
        at(row).lead_written_ns = now_ns();
    }
    bool read_rank_numbers() override {  // once per row in content mode, after the fetch
        const CpuStamp stamp = cpu_stamp();
        std::lock_guard lock(mutex_);
        rows_.resize(std::max<std::size_t>(rows_.size(), ++queued_count_));
        rows_[queued_count_ - 1].queued = stamp;
        return FakeControls::read_rank_numbers();
    }

    void reset() {
        std::lock_guard lock(mutex_);
        rows_.clear();
        queued_count_ = 0;
        start_ = {};
        tid_ = 0;
    }
    std::vector<RowStamps> stamps() {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::size_t rows_queued() {
        std::lock_guard lock(mutex_);
        return queued_count_;
    }
    CpuStamp start() {
        std::lock_guard lock(mutex_);
        return start_;
    }
    pid_t broadcast_tid() {
        std::lock_guard lock(mutex_);
        return tid_;
    }

private:
    RowStamps& at(int row) {
        std::lock_guard lock(mutex_);
        if (rows_.size() <= static_cast<std::size_t>(row)) rows_.resize(row + 1);
        return rows_[row];
    }

    std::mutex mutex_;
    std::vector<RowStamps> rows_;
    std::size_t queued_count_ = 0;
    CpuStamp start_;
    pid_t tid_ = 0;
};

// Broadcast threads are detached and hold on to the controls and the engine, so both live
// until the process ends.
struct Program {
    SpeechEngine engine;
    StampingControls controls;
};
Program& new_program();

// A program pointed at `service`, its voice created and speaking to a StampingSink; nullptr
// (and the benchmark failed) when the service or the voice is not there.
Program* program_against(benchmark::State& state, const sorvane::testing::SampleService& service);

// utime + stime of one thread of this process, in clock ticks; nullopt once it has ended.
std::optional<long long> task_cpu_ticks(pid_t tid);

// Marks the run as failed and the benchmark as skipped, with the reason on standard error.
void fail(benchmark::State& state, const std::string& why);
bool any_failure();

// One press of the fetch button in a broadcast's benchmark: the device's log and the controls
// cleared, the ranking fetched and the broadcast started. Returns when the press began (ns),
// or nullopt, with the benchmark failed, when the ranking gave other than `rows` rows.
std::optional<std::int64_t> press_for_broadcast(benchmark::State& state, Program& p,
                                                std::size_t rows);

// ---------------------------------------------------------------------------------------
// Probe programs: each prints one "key value" line per fact on standard output.

struct ProbeRun {
    std::int64_t spawned_ns = 0;
    std::map<std::string, long long> facts;
    int exit_status = -1;
    std::string error;
};
// Runs a probe program to its end (60 s at most) and reads its facts.
ProbeRun run_probe(std::vector<std::string> args);
// When `fact` (a monotonic time in ns) came, counted from the probe's start.
std::optional<double> since_spawn_ms(const ProbeRun& run, const char* fact);

// ---------------------------------------------------------------------------------------
// The report: each probe file prints its details and its rows, in this order.

void print_press_details();
void report_press();
void print_content_broadcast_details();
void report_content_broadcast();
void print_late_pages_details();
void report_late_pages();
void report_waiting();
void report_ui_gap();
void print_startup_details();
void report_startup();

}  // namespace sorvane::bench::hotsearch
