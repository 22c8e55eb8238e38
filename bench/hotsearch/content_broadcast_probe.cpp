// One content-mode broadcast of a few short rows, heard in real time, against the bundled
// sample service on loopback and the real voice: the silence at the device between one
// row's sentence and the next (the next topic page is fetched while the sentence before it is
// spoken), next to fetch_page of the same pages; and the CPU the broadcast and the whole process
// spend meanwhile. Run once with the broadcast's own wait and once with a busy poll in its place,
// for comparison.
#include <cstdio>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/retrieval.h"
#include "site/origins.h"
#include "tests/support/sample_service.h"
#include "web/fetch_page.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleService;
using sorvane::testing::SampleTopic;

struct Gap {
    double silence_ms, fetch_in_broadcast_ms, fetch_alone_ms, audible_ms;
    double end_noticed_ms, speak_ms;
};
struct ContentFigures {
    std::vector<Gap> gaps;
    int rows = 0;
    std::optional<double> broadcast_seconds, thread_cpu_per_s, process_cpu_per_s, proc_cpu_per_s;
    double progress_reads_per_s = 0;

    double mean_silence_ms() const {
        double sum = 0;
        for (const auto& g : gaps) sum += g.silence_ms;
        return gaps.empty() ? 0 : sum / static_cast<double>(gaps.size());
    }
};
ContentFigures waiting, busy;

const std::vector<SampleTopic> kShortTopics = {
    {"晴天", "今天阳光很好。"}, {"新书", "图书馆到了新书。"}, {"夜市", "夜市今晚开张。"},
    {"花开", "公园的花开了。"}, {"雨停", "午后雨停了。"},     {"放风筝", "广场上有人放风筝。"},
};

void content_mode_broadcast(benchmark::State& state) {
    // Argument 0: the broadcast's own wait; 1: a busy poll, the wait without any pause (a
    // safety interval of 0), as the broadcast once waited.
    const bool busy_poll = state.range(0) == 1;
    ContentFigures& figures = busy_poll ? busy : waiting;
    // Put back however the run ends, so the benchmarks after this one wait as the program does.
    struct SafetyInterval {
        std::chrono::milliseconds previous;
        ~SafetyInterval() { sorvane::set_broadcast_safety_interval(previous); }
    } const restore{sorvane::set_broadcast_safety_interval(
        busy_poll ? std::chrono::milliseconds(0) : sorvane::broadcast_safety_interval())};
    SampleService service(kShortTopics);
    Program* program = program_against(state, service);
    if (!program) return;
    Program& p = *program;
    p.controls.contents = true;
    p.controls.rank_numbers = true;
    p.controls.rate = 20;  // the fastest speech keeps the run short

    for (auto _ : state) {
        const std::size_t rows = kShortTopics.size();
        const std::optional<std::int64_t> pressed = press_for_broadcast(state, p, rows);
        if (!pressed) return;
        const std::int64_t press = *pressed;

        // While the broadcast runs, read the broadcast thread's CPU time as the kernel
        // accounts it too, next to the clock the thread reads itself; seldom, so that the
        // reading costs the process next to nothing.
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
            std::chrono::seconds(90), std::chrono::milliseconds(250));
        if (!all_queued) {
            sorvane::stop_broadcasts();
            return fail(state, "the broadcast did not reach its last row within 90 s");
        }
        // The last sentence is heard to its end.
        wait_for_last_sentence(p.engine);
        const std::int64_t end = now_ns();
        state.SetIterationTime(ms(end - press) / 1000);
        sorvane::stop_broadcasts();

        // The same topic pages, fetched alone right after, five times each.
        std::vector<double> fetch_alone;
        for (std::size_t row = 0; row < rows; ++row) {
            const Text link = p.controls.cell_text(static_cast<int>(row), 1);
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
            Gap gap{};
            gap.silence_ms = ms(next->start_ns - before->end_ns);
            // The page is asked for while the sentence before is spoken, right after that
            // sentence was queued (the first row's right after the welcome, which follows the
            // broadcast's first control read): from that request to the end of the sentence
            // it had to come.
            const std::int64_t asked_ns =
                row == 0 ? p.controls.start().wall_ns : stamps[row - 1].queued.wall_ns;
            gap.fetch_in_broadcast_ms = ms(before->end_ns - asked_ns);
            gap.fetch_alone_ms = fetch_alone[row];
            // From the last sample's end at the exact rate to the row's cell being written: the
            // poll itself, and how far the paced sink's clock runs behind.
            gap.end_noticed_ms = ms(s.lead_written_ns - before->end_ns);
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

BENCHMARK(content_mode_broadcast)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void print_figures(const char* how, const ContentFigures& figures) {
    for (std::size_t k = 0; k < figures.gaps.size(); ++k) {
        const auto& g = figures.gaps[k];
        std::printf(
            "%s, row %zu: device silence %6.2f ms = end noticed %5.2f + speak %5.2f; page "
            "asked for %7.2f ms before the end; fetch alone %5.2f ms; audible quiet %6.1f ms\n",
            how, k + 1, g.silence_ms, g.end_noticed_ms, g.speak_ms, g.fetch_in_broadcast_ms,
            g.fetch_alone_ms, g.audible_ms);
    }
    if (figures.thread_cpu_per_s)
        std::printf(
            "%s: broadcast %.2f s, thread %.3f CPU-s/s (own clock), %.3f (/proc task stat), "
            "process %.3f; %.0f playback-progress reads per second\n",
            how, figures.broadcast_seconds.value_or(0), *figures.thread_cpu_per_s,
            figures.proc_cpu_per_s.value_or(-1), figures.process_cpu_per_s.value_or(0),
            figures.progress_reads_per_s);
}

}  // namespace

void print_content_broadcast_details() {
    print_figures("waiting", waiting);
    print_figures("busy poll", busy);
}

void report_content_broadcast() {
    if (!waiting.gaps.empty()) {
        double silence = 0, budget = 0, worst_ratio = 0, audible = 0;
        const Gap* worst = nullptr;
        for (const auto& g : waiting.gaps) {
            silence += g.silence_ms;
            budget += g.fetch_alone_ms + 50;
            audible += g.audible_ms;
            const double ratio = g.silence_ms / (g.fetch_alone_ms + 50);
            if (!worst || ratio > worst_ratio) worst = &g, worst_ratio = ratio;
        }
        const double n = static_cast<double>(waiting.gaps.size());
        report_row("hotsearch: device silence before a row's sentence, mean of " +
                       std::to_string(waiting.gaps.size()),
                   silence / n, "ms", "topic fetch_page + 50 ms", budget / n, silence / budget,
                   "<= 1");
        report_row("hotsearch: device silence before a row's sentence, worst", worst->silence_ms,
                   "ms", "its topic fetch_page + 50 ms", worst->fetch_alone_ms + 50, worst_ratio,
                   "<= 1");
        report_row("hotsearch: audible quiet between sentences (voice's pauses included), mean",
                   audible / n, "ms", "device silence", silence / n, audible / silence, "(report)");
        if (!busy.gaps.empty()) {
            const double more = waiting.mean_silence_ms() - busy.mean_silence_ms();
            report_row("hotsearch: device silence before a row, mean, more than with a busy poll",
                       more, "ms", "allowed", 10, more / 10, "<= 1");
        }
    }
    if (waiting.process_cpu_per_s) {
        report_row("hotsearch: whole process CPU during a content-mode broadcast",
                   *waiting.process_cpu_per_s, "CPU-s/s", "goal", 0.02,
                   *waiting.process_cpu_per_s / 0.02, "<= 1");
        if (busy.process_cpu_per_s)
            report_row("hotsearch: whole process CPU, the same broadcast with a busy poll",
                       *busy.process_cpu_per_s, "CPU-s/s", "the broadcast's own wait",
                       *waiting.process_cpu_per_s,
                       *busy.process_cpu_per_s / *waiting.process_cpu_per_s, "(report)");
    }
    if (busy.thread_cpu_per_s)
        report_row("hotsearch: broadcast thread CPU with a busy poll", *busy.thread_cpu_per_s,
                   "CPU-s/s", "one core", 1.0, *busy.thread_cpu_per_s, "(report, ~1 expected)");
}

}  // namespace sorvane::bench::hotsearch
