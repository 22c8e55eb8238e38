// Content mode against a loopback service whose every answer comes 800 ms late, heard in
// real time with the real voice: the device silence before each row's sentence when each
// topic page is fetched while the sentence before it is spoken (the program's way), next to
// the same broadcast fetching each page only once the voice has finished, in line.
#include <cstdio>

#include "bench/hotsearch/bench_support.h"
#include "bench/report.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/retrieval.h"
#include "tests/support/sample_service.h"

namespace sorvane::bench::hotsearch {
namespace {

using sorvane::testing::SampleFlavour;
using sorvane::testing::SampleService;
using sorvane::testing::SampleTopic;

constexpr double kLateSeconds = 0.8;

struct LateFigures {
    std::vector<double> silence_ms;
    double mean() const {
        double sum = 0;
        for (const double s : silence_ms) sum += s;
        return silence_ms.empty() ? 0 : sum / static_cast<double>(silence_ms.size());
    }
    double worst() const {
        return silence_ms.empty() ? 0 : *std::max_element(silence_ms.begin(), silence_ms.end());
    }
};
LateFigures ahead, in_line;

// Each sentence takes longer to say than a page takes to come, as real leads do.
const std::vector<SampleTopic> kTopics = {
    {"晴天", "今天阳光很好，适合出门散步。"}, {"新书", "图书馆今天到了一批新书，欢迎借阅。"},
    {"夜市", "夜市今晚开张，小吃摊位很多。"}, {"花开", "公园的花开了，游人很多。"},
    {"雨停", "午后雨停了，天边出现彩虹。"},
};

void late_topic_pages(benchmark::State& state) {
    // Argument 0: fetched ahead; 1: in line.
    const bool fetched_ahead = state.range(0) == 0;
    LateFigures& figures = fetched_ahead ? ahead : in_line;
    struct Restore {
        bool previous;
        ~Restore() { sorvane::set_fetch_ahead(previous); }
    } const restore{sorvane::set_fetch_ahead(fetched_ahead)};
    SampleService service(kTopics, {}, SampleFlavour::plain, 0, kLateSeconds);
    Program* program = program_against(state, service);
    if (!program) return;
    Program& p = *program;
    p.controls.contents = true;
    p.controls.rank_numbers = true;
    p.controls.rate = 10;  // the voice's normal rate

    for (auto _ : state) {
        const std::size_t rows = kTopics.size();
        const std::optional<std::int64_t> pressed = press_for_broadcast(state, p, rows);
        if (!pressed) return;
        const std::int64_t press = *pressed;
        if (!wait_for([&] { return p.controls.rows_queued() >= rows; }, std::chrono::seconds(120),
                      std::chrono::milliseconds(50))) {
            sorvane::stop_broadcasts();
            return fail(state, "the broadcast did not reach its last row within 120 s");
        }
        wait_for_last_sentence(p.engine);
        state.SetIterationTime(ms(now_ns() - press) / 1000);
        sorvane::stop_broadcasts();

        // Each row's sentence is the first audio written after it was queued; the silence is
        // from the end of what was heard before it to its start.
        const auto writes = heard(device_log().writes(), device_log().rate);
        const auto stamps = p.controls.stamps();
        for (std::size_t row = 0; row < rows; ++row) {
            const auto next = std::find_if(writes.begin(), writes.end(), [&](const HeardWrite& w) {
                return w.write.at_ns >= stamps[row].queued.wall_ns;
            });
            if (next == writes.begin() || next == writes.end())
                return fail(state, "row " + std::to_string(row + 1) + " was not heard");
            figures.silence_ms.push_back(ms(next->start_ns - std::prev(next)->end_ns));
        }
    }
    state.counters["mean_silence_ms"] = figures.mean();
    state.counters["worst_silence_ms"] = figures.worst();
}

BENCHMARK(late_topic_pages)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void print_figures(const char* how, const LateFigures& figures) {
    for (std::size_t k = 0; k < figures.silence_ms.size(); ++k)
        std::printf("topic pages %.0f ms late, %s, row %zu: device silence %7.2f ms\n",
                    kLateSeconds * 1000, how, k + 1, figures.silence_ms[k]);
}

}  // namespace

void print_late_pages_details() {
    print_figures("fetched ahead", ahead);
    print_figures("in line", in_line);
}

void report_late_pages() {
    if (ahead.silence_ms.empty()) return;
    const std::string late = std::to_string(static_cast<int>(kLateSeconds * 1000)) + " ms late";
    report_row("hotsearch: device silence before a row, topic pages " + late +
                   ", fetched ahead, mean of " + std::to_string(ahead.silence_ms.size()),
               ahead.mean(), "ms", "goal", 60, ahead.mean() / 60, "<= 1");
    report_row(
        "hotsearch: device silence before a row, topic pages " + late + ", fetched ahead, worst",
        ahead.worst(), "ms", "goal", 100, ahead.worst() / 100, "<= 1");
    if (!in_line.silence_ms.empty()) {
        report_row("hotsearch: device silence before a row, topic pages " + late +
                       ", fetched in line, mean",
                   in_line.mean(), "ms", "fetched ahead, mean", ahead.mean(),
                   in_line.mean() / std::max(ahead.mean(), 1e-3), "(report, in line >= 800 ms)");
        report_row("hotsearch: device silence before a row, topic pages " + late +
                       ", fetched in line, worst",
                   in_line.worst(), "ms", "fetched ahead, worst", ahead.worst(),
                   in_line.worst() / std::max(ahead.worst(), 1e-3), "(report)");
    }
}

}  // namespace sorvane::bench::hotsearch
