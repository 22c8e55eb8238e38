// The hot-search broadcast as the user meets it, against the bundled sample service on
// loopback and the real voice:
//   - from the press of the fetch button to the first sample of the welcome sentence handed
//     to the audio device;
//   - in content mode, the silence at the device between one row's sentence and the next
//     (the topic page is fetched in between), next to fetch_page of the same pages;
//   - what the busy poll of the broadcast costs in CPU;
//   - with the app built: process start to the main window shown and the resident memory,
//     idle and during a content-mode broadcast, next to a bare Qt window.
//
// The device is a real-time-paced silent sink that stamps every write, so the timings are
// those a listener would hear whatever audio the machine has (SDL's dummy driver, for one,
// takes audio faster than real time).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "hotsearch/settings.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/sapi/audio_sink.h"
#include "platform/sapi/sapi.h"
#include "platform/stream/stream.h"
#include "speech/speech_engine.h"
#include "tests/support/fake_controls.h"
#include "tests/support/sample_service.h"
#include "text/url_decode.h"
#include "web/fetch_page.h"

extern char** environ;

namespace {

namespace sapi = sorvane::platform::sapi;
using sorvane::SpeechEngine;
using sorvane::Text;
using sorvane::testing::SampleService;
using sorvane::testing::SampleTopic;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

std::int64_t clock_ns(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0) return 0;
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit, std::chrono::microseconds step) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    // How often the voice has asked how far playback got: once per status read, so mostly
    // the broadcast's progress polls.
    std::atomic<std::int64_t> progress_reads{0};

private:
    mutable std::mutex mutex_;
    std::vector<DeviceWrite> writes_;
};

DeviceLog& device_log() {
    static DeviceLog* log = new DeviceLog();
    return *log;
}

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
    void clear() override { inner_->clear(); }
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
struct HeardWrite {
    DeviceWrite write;
    std::int64_t start_ns, end_ns;
};
std::vector<HeardWrite> heard(const std::vector<DeviceWrite>& writes, int rate) {
    std::vector<HeardWrite> out;
    std::int64_t end = 0;
    for (const auto& w : writes) {
        const std::int64_t start = std::max(w.at_ns, end);
        end = start + w.count * 1'000'000'000 / rate;
        out.push_back({w, start, end});
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Controls that note when the broadcast thread reaches each step of a row.

struct CpuStamp {
    std::int64_t wall_ns = 0, thread_cpu_ns = 0, process_cpu_ns = 0, progress_reads = 0;
};
CpuStamp cpu_stamp() {
    return {now_ns(), clock_ns(CLOCK_THREAD_CPUTIME_ID), clock_ns(CLOCK_PROCESS_CPUTIME_ID),
            device_log().progress_reads.load()};
}

class StampingControls final : public sorvane::testing::FakeControls {
public:
    struct RowStamps {
        std::int64_t link_read_ns = 0;     // just before the topic page is requested
        std::int64_t lead_written_ns = 0;  // just after it came back
        CpuStamp queued;                   // just before the row's sentence is spoken
    };

    int volume_position() override {  // the broadcast thread's first read
        std::lock_guard lock(mutex_);
        start_ = cpu_stamp();
        tid_ = gettid();
        return FakeControls::volume_position();
    }
    Text cell_text(int row, int column) override {
        if (column == 1) at(row).link_read_ns = now_ns();
        return FakeControls::cell_text(row, column);
    }
    void set_cell_text(int row, int column, const Text& text) override {
        FakeControls::set_cell_text(row, column, text);
        if (column == 2) at(row).lead_written_ns = now_ns();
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
Program& new_program() {
    return *new Program();
}

// utime + stime of one thread of this process, in clock ticks; nullopt once it has ended.
std::optional<long long> task_cpu_ticks(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the command come state (3) ... utime (14) and stime (15).
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::atoll(field.c_str());
        if (k == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

struct Figures {
    std::optional<double> press_cold_ms, press_warm_ms, press_warm_max_ms, press_list_ms;
    int press_count = 0;
    struct Gap {
        double silence_ms, fetch_in_broadcast_ms, fetch_alone_ms, audible_ms;
        double end_noticed_ms, speak_ms;
    };
    std::vector<Gap> gaps;
    int rows = 0;
    std::optional<double> broadcast_seconds, thread_cpu_per_s, process_cpu_per_s, proc_cpu_per_s;
    double progress_reads_per_s = 0;
    std::optional<double> app_shown_ms, app_ready_ms, bare_shown_ms, app_main_ms, bare_main_ms;
    std::optional<double> app_idle_kib, app_broadcast_kib, bare_idle_kib;
    int app_rows_with_content = 0;
    double app_broadcast_sampled_ms = 0;
};
Figures figures;
bool any_failure = false;

void fail(benchmark::State& state, const std::string& why) {
    any_failure = true;
    std::fprintf(stderr, "bench_hotsearch: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
}

void set_stamping_device() {
    sapi::set_device_opener([](int rate) -> std::unique_ptr<sapi::AudioSink> {
        return std::make_unique<StampingSink>(rate);
    });
}

// ---------------------------------------------------------------------------------------
// 1. The press of the fetch button to the first sample of the welcome sentence.

void press_to_first_sample(benchmark::State& state) {
    SampleService service;
    if (!service.running()) return fail(state, "the sample service did not start");
    sorvane::set_hot_search_origin(service.origin());
    set_stamping_device();
    Program& p = new_program();
    // The program creates the voice at start-up, before the button can be pressed; the
    // device is opened by the first press.
    if (!p.engine.Initialize()) return fail(state, "no voice");

    std::vector<double> warm, list;
    for (auto _ : state) {
        if (figures.press_cold_ms) {
            p.engine.Speak(Text(), 2, nullptr, false);  // silence the previous press
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::int64_t press = now_ns();
        sorvane::fetch_hot_search_list(p.controls, p.engine);
        const std::int64_t list_filled = now_ns();
        std::optional<std::int64_t> first;
        wait_for([&] { return (first = device_log().first_write_after(press)).has_value(); },
                 std::chrono::seconds(10), std::chrono::microseconds(50));
        sorvane::broadcast_active.store(0);  // the broadcast ends at its next check
        if (!first) return fail(state, "no sample reached the device within 10 s of the press");
        const double latency = ms(*first - press);
        state.SetIterationTime(latency / 1000);
        if (!figures.press_cold_ms) {
            figures.press_cold_ms = latency;
        } else {
            warm.push_back(latency);
        }
        list.push_back(ms(list_filled - press));
        if (p.controls.row_count() == 0) return fail(state, "the ranking page gave no rows");
    }
    p.engine.Speak(Text(), 2, nullptr, false);
    figures.press_count = static_cast<int>(warm.size());
    figures.press_warm_ms = median(warm);
    figures.press_warm_max_ms = warm.empty() ? 0 : *std::max_element(warm.begin(), warm.end());
    figures.press_list_ms = median(list);
    state.counters["cold_ms"] = *figures.press_cold_ms;
    state.counters["warm_median_ms"] = *figures.press_warm_ms;
    state.counters["list_filled_ms"] = *figures.press_list_ms;
    state.counters["rows"] = p.controls.row_count();
}
BENCHMARK(press_to_first_sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// ---------------------------------------------------------------------------------------
// 2 and 3. One content-mode broadcast of a few short rows, heard in real time: the silence
// at the device between rows, and the CPU the broadcast thread burns meanwhile.

const std::vector<SampleTopic> kShortTopics = {
    {"晴天", "今天阳光很好。"}, {"新书", "图书馆到了新书。"}, {"夜市", "夜市今晚开张。"},
    {"花开", "公园的花开了。"}, {"雨停", "午后雨停了。"},     {"放风筝", "广场上有人放风筝。"},
};

void content_mode_broadcast(benchmark::State& state) {
    SampleService service(kShortTopics);
    if (!service.running()) return fail(state, "the sample service did not start");
    sorvane::set_hot_search_origin(service.origin());
    set_stamping_device();
    Program& p = new_program();
    if (!p.engine.Initialize()) return fail(state, "no voice");
    p.controls.contents = true;
    p.controls.rank_numbers = true;
    p.controls.rate = 20;  // the fastest speech keeps the run short

    for (auto _ : state) {
        device_log().clear();
        p.controls.reset();
        const std::int64_t press = now_ns();
        sorvane::fetch_hot_search_list(p.controls, p.engine);
        const auto rows = static_cast<std::size_t>(p.controls.row_count());
        if (rows != kShortTopics.size())
            return fail(state, "the ranking page gave " + std::to_string(rows) + " rows");

        // While the broadcast runs, read the broadcast thread's CPU time as the kernel
        // accounts it too, next to the clock the thread reads itself.
        std::optional<std::pair<std::int64_t, long long>> proc_first, proc_last;
        const bool all_queued = wait_for(
            [&] {
                if (const pid_t tid = p.controls.broadcast_tid()) {
                    if (auto ticks = task_cpu_ticks(tid)) {
                        const std::pair<std::int64_t, long long> reading{now_ns(), *ticks};
                        if (!proc_first) proc_first = reading;
                        proc_last = reading;
                    }
                }
                return p.controls.rows_queued() >= rows;
            },
            std::chrono::seconds(90), std::chrono::milliseconds(20));
        if (!all_queued) {
            sorvane::broadcast_active.store(0);
            return fail(state, "the broadcast did not reach its last row within 90 s");
        }
        // The last sentence is heard to its end.
        bool done = false;
        int position = 0, length = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wait_for(
            [&] {
                p.engine.PollProgress(done, position, length);
                return done;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(10));
        const std::int64_t end = now_ns();
        state.SetIterationTime(ms(end - press) / 1000);
        sorvane::broadcast_active.store(0);

        // The same topic pages, fetched alone right after, five times each.
        std::vector<double> fetch_alone;
        for (std::size_t row = 0; row < rows; ++row) {
            const Text link = p.controls.FakeControls::cell_text(static_cast<int>(row), 1);
            std::vector<double> times;
            for (int k = 0; k < 5; ++k) {
                const std::int64_t t0 = now_ns();
                const Text page = sorvane::fetch_page(link, 0);
                times.push_back(ms(now_ns() - t0));
                if (page.empty()) return fail(state, "a topic page came back empty");
            }
            fetch_alone.push_back(median(times));
        }

        // Each row's sentence is the first audio written after the row was queued; the one
        // before it had been heard to its end by then (the broadcast waits for that).
        const auto writes = heard(device_log().writes(), device_log().rate);
        const auto stamps = p.controls.stamps();
        const double rate = device_log().rate;
        for (std::size_t row = 0; row < rows; ++row) {
            const auto& s = stamps[row];
            const auto next = std::find_if(writes.begin(), writes.end(), [&](const HeardWrite& w) {
                return w.write.at_ns >= s.queued.wall_ns;
            });
            if (next == writes.begin() || next == writes.end())
                return fail(state, "row " + std::to_string(row + 1) + " was not heard");
            const auto before = std::prev(next);
            Figures::Gap gap{};
            gap.silence_ms = ms(next->start_ns - before->end_ns);
            gap.fetch_in_broadcast_ms = ms(s.lead_written_ns - s.link_read_ns);
            gap.fetch_alone_ms = fetch_alone[row];
            // From the last sample's end at the exact rate to the broadcast asking for the next
            // page: the poll itself, and how far the paced sink's clock runs behind.
            gap.end_noticed_ms = ms(s.link_read_ns - before->end_ns);
            gap.speak_ms = ms(next->start_ns - s.lead_written_ns);
            // The quiet the listener hears also holds the voice's own pause at the end of
            // one sentence and the start of the next.
            auto last_loud = before;
            while (last_loud != writes.begin() && last_loud->write.last_audible < 0) --last_loud;
            auto first_loud = next;
            while (first_loud != writes.end() && first_loud->write.first_audible < 0) ++first_loud;
            if (first_loud != writes.end() && last_loud->write.last_audible >= 0) {
                const double loud_end =
                    last_loud->start_ns + (last_loud->write.last_audible + 1) * 1e9 / rate;
                const double loud_start =
                    first_loud->start_ns + first_loud->write.first_audible * 1e9 / rate;
                gap.audible_ms = (loud_start - loud_end) / 1e6;
            }
            figures.gaps.push_back(gap);
        }
        figures.rows = static_cast<int>(rows);

        // The broadcast thread from its first control read to its last row's sentence.
        const CpuStamp first = p.controls.start();
        const CpuStamp last = stamps[rows - 1].queued;
        const double wall = static_cast<double>(last.wall_ns - first.wall_ns);
        figures.broadcast_seconds = wall / 1e9;
        figures.thread_cpu_per_s =
            static_cast<double>(last.thread_cpu_ns - first.thread_cpu_ns) / wall;
        figures.process_cpu_per_s =
            static_cast<double>(last.process_cpu_ns - first.process_cpu_ns) / wall;
        figures.progress_reads_per_s =
            static_cast<double>(last.progress_reads - first.progress_reads) / (wall / 1e9);
        if (proc_first && proc_last && proc_last->first > proc_first->first)
            figures.proc_cpu_per_s =
                static_cast<double>(proc_last->second - proc_first->second) /
                static_cast<double>(sysconf(_SC_CLK_TCK)) /
                (static_cast<double>(proc_last->first - proc_first->first) / 1e9);
    }
    state.counters["rows"] = figures.rows;
    state.counters["thread_cpu_per_s"] = figures.thread_cpu_per_s.value_or(0);
    state.counters["process_cpu_per_s"] = figures.process_cpu_per_s.value_or(0);
    state.counters["proc_stat_cpu_per_s"] = figures.proc_cpu_per_s.value_or(0);
}
BENCHMARK(content_mode_broadcast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------------------
// 4. Process start to the main window shown, and resident memory, next to a bare Qt window.

#if defined(SORVANE_STARTUP_PROBE) && defined(SORVANE_BARE_QT_PROBE)

struct ProbeRun {
    std::int64_t spawned_ns = 0;
    std::map<std::string, long long> facts;
    int exit_status = -1;
    std::string error;
};

ProbeRun run_probe(std::vector<std::string> args) {
    ProbeRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        run.error = "no pipe";
        return run;
    }
    char log_template[] = "/tmp/sorvane-probe-XXXXXX";
    const int log = mkstemp(log_template);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (log >= 0) posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    run.spawned_ns = now_ns();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        if (log >= 0) close(log), unlink(log_template);
        run.error = "cannot start " + args[0];
        return run;
    }

    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            run.error = args[0] + " did not finish within 60 s";
            break;
        }
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) < 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::istringstream lines(text);
    std::string key;
    long long value;
    while (lines >> key >> value) run.facts[key] = value;
    if (run.error.empty() && run.exit_status != 0)
        run.error = args[0] + " exited with " + std::to_string(run.exit_status);
    if (!run.error.empty() && log >= 0) {
        std::ifstream err(log_template);
        std::string line;
        for (int k = 0; k < 20 && std::getline(err, line); ++k)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    if (log >= 0) close(log), unlink(log_template);
    return run;
}

std::optional<double> since_spawn_ms(const ProbeRun& run, const char* fact) {
    const auto it = run.facts.find(fact);
    if (it == run.facts.end()) return std::nullopt;
    return ms(it->second - run.spawned_ns);
}

void startup_and_memory(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string app = SORVANE_STARTUP_PROBE, bare = SORVANE_BARE_QT_PROBE;
    for (auto _ : state) {
        // One start of each first, so that both find their libraries in the page cache.
        std::vector<double> app_shown, app_ready, bare_shown, app_main, bare_main;
        for (int k = 0; k < 6; ++k) {
            ProbeRun a = run_probe({app, "startup"});
            ProbeRun b = run_probe({bare, "startup"});
            if (!a.error.empty()) return fail(state, a.error);
            if (!b.error.empty()) return fail(state, b.error);
            const auto shown = since_spawn_ms(a, "shown"), ready = since_spawn_ms(a, "ready"),
                       bare_at = since_spawn_ms(b, "shown"), main_a = since_spawn_ms(a, "main"),
                       main_b = since_spawn_ms(b, "main");
            if (!shown || !ready || !bare_at || !main_a || !main_b)
                return fail(state, "a probe did not report");
            if (k == 0) continue;
            app_shown.push_back(*shown);
            app_ready.push_back(*ready);
            bare_shown.push_back(*bare_at);
            app_main.push_back(*main_a);
            bare_main.push_back(*main_b);
        }
        figures.app_main_ms = median(app_main);
        figures.bare_main_ms = median(bare_main);
        figures.app_shown_ms = median(app_shown);
        figures.app_ready_ms = median(app_ready);
        figures.bare_shown_ms = median(bare_shown);
        state.SetIterationTime(*figures.app_shown_ms / 1000);

        SampleService service;
        if (!service.running()) return fail(state, "the sample service did not start");
        ProbeRun a = run_probe({app, "memory", service.origin()});
        ProbeRun b = run_probe({bare, "memory"});
        if (!a.error.empty()) return fail(state, a.error);
        if (!b.error.empty()) return fail(state, b.error);
        if (!a.facts.count("idle_rss_kib") || !a.facts.count("broadcast_rss_kib") ||
            !b.facts.count("idle_rss_kib"))
            return fail(state, "a probe did not report its memory");
        figures.app_idle_kib = static_cast<double>(a.facts["idle_rss_kib"]);
        figures.app_broadcast_kib = static_cast<double>(a.facts["broadcast_rss_kib"]);
        figures.bare_idle_kib = static_cast<double>(b.facts["idle_rss_kib"]);
        figures.app_rows_with_content = static_cast<int>(a.facts["rows_with_content"]);
        figures.app_broadcast_sampled_ms = static_cast<double>(a.facts["broadcast_sampled_ms"]);
        if (figures.app_rows_with_content == 0)
            return fail(state, "the program's broadcast fetched no topic page while measured");
    }
    state.counters["app_shown_ms"] = figures.app_shown_ms.value_or(0);
    state.counters["bare_shown_ms"] = figures.bare_shown_ms.value_or(0);
    state.counters["app_idle_MiB"] = figures.app_idle_kib.value_or(0) / 1024;
    state.counters["app_broadcast_MiB"] = figures.app_broadcast_kib.value_or(0) / 1024;
    state.counters["bare_idle_MiB"] = figures.bare_idle_kib.value_or(0) / 1024;
}
BENCHMARK(startup_and_memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#endif

void report() {
    using sorvane::bench::report_row;
    if (figures.press_cold_ms) {
        report_row("hotsearch: fetch press to first welcome sample, first press",
                   *figures.press_cold_ms, "ms", "goal", 100, *figures.press_cold_ms / 100, "<= 1");
        report_row("hotsearch: fetch press to first welcome sample, median of " +
                       std::to_string(figures.press_count) + " more",
                   *figures.press_warm_ms, "ms", "goal", 100, *figures.press_warm_ms / 100, "<= 1");
    }
    if (!figures.gaps.empty()) {
        double silence = 0, budget = 0, worst_ratio = 0, audible = 0;
        const Figures::Gap* worst = nullptr;
        for (const auto& g : figures.gaps) {
            silence += g.silence_ms;
            budget += g.fetch_alone_ms + 50;
            audible += g.audible_ms;
            const double ratio = g.silence_ms / (g.fetch_alone_ms + 50);
            if (!worst || ratio > worst_ratio) worst = &g, worst_ratio = ratio;
        }
        const double n = static_cast<double>(figures.gaps.size());
        report_row("hotsearch: device silence before a row's sentence, mean of " +
                       std::to_string(figures.gaps.size()),
                   silence / n, "ms", "topic fetch_page + 50 ms", budget / n, silence / budget,
                   "<= 1");
        report_row("hotsearch: device silence before a row's sentence, worst", worst->silence_ms,
                   "ms", "its topic fetch_page + 50 ms", worst->fetch_alone_ms + 50, worst_ratio,
                   "<= 1");
        report_row("hotsearch: audible quiet between sentences (voice's pauses included), mean",
                   audible / n, "ms", "device silence", silence / n, audible / silence, "(report)");
    }
    if (figures.thread_cpu_per_s) {
        report_row("hotsearch: broadcast thread CPU during a broadcast (busy poll)",
                   *figures.thread_cpu_per_s, "CPU-s/s", "one core", 1.0, *figures.thread_cpu_per_s,
                   "(report, ~1 expected)");
        report_row("hotsearch: whole process CPU during the same broadcast",
                   *figures.process_cpu_per_s, "CPU-s/s", "broadcast thread",
                   *figures.thread_cpu_per_s,
                   *figures.process_cpu_per_s / *figures.thread_cpu_per_s, "(report)");
    }
    if (figures.app_shown_ms) {
        report_row("app: process start to main window shown, median of 5", *figures.app_shown_ms,
                   "ms", "bare Qt window, start to shown", *figures.bare_shown_ms,
                   *figures.app_shown_ms / *figures.bare_shown_ms, "(report)");
        report_row("app: process start to voice list filled, median of 5", *figures.app_ready_ms,
                   "ms", "bare Qt window, start to shown", *figures.bare_shown_ms,
                   *figures.app_ready_ms / *figures.bare_shown_ms, "(report)");
    }
    if (figures.app_idle_kib) {
        report_row("app: resident memory (VmRSS), idle", *figures.app_idle_kib / 1024, "MiB",
                   "bare Qt window, idle", *figures.bare_idle_kib / 1024,
                   *figures.app_idle_kib / *figures.bare_idle_kib, "(report)");
        report_row("app: resident memory (VmRSS), peak in a content-mode broadcast",
                   *figures.app_broadcast_kib / 1024, "MiB", "bare Qt window, idle",
                   *figures.bare_idle_kib / 1024,
                   *figures.app_broadcast_kib / *figures.bare_idle_kib, "(report)");
    }
}

void print_details() {
    if (figures.press_cold_ms)
        std::printf("press: list filled after %.2f ms (median); worst later press %.2f ms\n",
                    figures.press_list_ms.value_or(0), figures.press_warm_max_ms.value_or(0));
    for (std::size_t k = 0; k < figures.gaps.size(); ++k) {
        const auto& g = figures.gaps[k];
        std::printf(
            "row %zu: device silence %6.2f ms = end noticed %5.2f + fetch %5.2f + speak %5.2f; "
            "fetch alone %5.2f ms; audible quiet %6.1f ms\n",
            k + 1, g.silence_ms, g.end_noticed_ms, g.fetch_in_broadcast_ms, g.speak_ms,
            g.fetch_alone_ms, g.audible_ms);
    }
    if (figures.thread_cpu_per_s)
        std::printf(
            "broadcast: %.2f s, thread %.3f CPU-s/s (own clock), %.3f (/proc task stat), "
            "process %.3f; %.0f playback-progress reads per second\n",
            figures.broadcast_seconds.value_or(0), *figures.thread_cpu_per_s,
            figures.proc_cpu_per_s.value_or(-1), figures.process_cpu_per_s.value_or(0),
            figures.progress_reads_per_s);
    if (figures.app_shown_ms)
        std::printf("start-up: main() entered after %.1f ms (program), %.1f ms (bare Qt)\n",
                    figures.app_main_ms.value_or(0), figures.bare_main_ms.value_or(0));
    if (figures.app_idle_kib)
        std::printf("app: broadcast memory sampled for %.0f ms, until %d rows had content\n",
                    figures.app_broadcast_sampled_ms, figures.app_rows_with_content);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    sorvane::platform::com::initialize();
    sorvane::platform::regexp::register_classes();
    sorvane::platform::stream::register_classes();
    sapi::register_classes();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorvane::broadcast_active.store(0);
    print_details();
    report();
    std::fflush(stdout);
    // Broadcast threads and the voices they use are left as they are; nothing is torn down.
    std::quick_exit(any_failure ? 1 : 0);
}
