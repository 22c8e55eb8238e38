// fetch_page of a 300 KB UTF-8 ranking page from a loopback server (loopback_server.h), next to a
// bare libcurl transfer of the same address and to a Python urllib peer doing the same fetch and
// charset decoding. The table at the end gives what fetch_page adds to the bare transfer and how
// many times faster than the peer it is.
//
// The figures of the table come from interleaved rounds, not from the separate runs above:
// each round times a batch of fetch_page calls and a batch of the comparison next to it, in
// alternating order, so that a change of load on the machine falls on both alike. The ratio
// is the median of the rounds' ratios, and their spread (the middle half of the rounds, from
// the first quartile to the third) is printed beside it. Many short rounds keep a burst of
// load elsewhere on the machine from moving the median.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/report.h"
#include "bench/web/loopback_server.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "web/fetch_page.h"

namespace {

constexpr std::size_t kPageSize = 300 * 1024;

// A ranking page marked up like the real one: rows of rank, topic link and heat.
std::string ranking_page() {
    const char* titles[] = {"小区花园里的向日葵开了", "秋天的第一杯热可可", "图书馆延长开放时间",
                            "流浪猫学会了坐电梯", "城市骑行绿道全线贯通"};
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>实时热搜榜</title>\n"
        "</head>\n<body>\n<table>\n";
    for (int rank = 1; page.size() < kPageSize; ++rank) {
        const std::string title = titles[rank % 5];
        page += "<tr class=\"\">\n<td class=\"td-01 ranktop\">" + std::to_string(rank) +
                "</td>\n<td class=\"td-02\"><a href=\"/weibo?q=%23" + std::to_string(rank * 7919) +
                "%23&Refer=top\" target=\"_blank\">" + title + "</a>\n<span>" +
                std::to_string(rank * 1237 % 5000000) + "</span></td>\n</tr>\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}

std::unique_ptr<sorvane::bench::LoopbackServer>& server() {
    static std::unique_ptr<sorvane::bench::LoopbackServer> s;
    return s;
}
std::string& url() {
    static std::string u;
    return u;
}
// The same page declaring gb2312, which fetch_page passes on without conversion.
std::string& undecoded_url() {
    static std::string u;
    return u;
}

void fetch_page_bench(benchmark::State& state, const std::string& (*address)()) {
    for (auto _ : state) {
        const sorvane::Text page = sorvane::fetch_page(address(), 0);
        if (page.empty()) state.SkipWithError("fetch_page returned nothing");
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageSize));
}

struct BareBody {
    CURL* easy;
    std::string bytes;
};

// The body kept as fetch_page's transfer keeps it: reserved once from the announced length,
// then appended to.
size_t keep(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<BareBody*>(user);
    if (body.bytes.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(body.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0)
            body.bytes.reserve(static_cast<size_t>(announced));
    }
    body.bytes.append(data, size * count);
    return size * count;
}

// A new handle each time, as fetch_page opens a new request each time. False when the
// transfer failed.
bool bare_curl_fetch() {
    BareBody body{curl_easy_init(), {}};
    curl_easy_setopt(body.easy, CURLOPT_URL, url().c_str());
    curl_easy_setopt(body.easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(body.easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(body.easy, CURLOPT_PROXY, "");
    const CURLcode result = curl_easy_perform(body.easy);
    curl_easy_cleanup(body.easy);
    benchmark::DoNotOptimize(body.bytes.data());
    return result == CURLE_OK && !body.bytes.empty();
}

void bare_curl_bench(benchmark::State& state) {
    for (auto _ : state) {
        if (!bare_curl_fetch()) state.SkipWithError("curl transfer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageSize));
}

const std::string& decoded_address() {
    return url();
}
const std::string& undecoded_address() {
    return undecoded_url();
}
BENCHMARK_CAPTURE(fetch_page_bench, utf8, &decoded_address)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(fetch_page_bench, gb2312_undecoded, &undecoded_address)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK(bare_curl_bench)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

bool fetch_page_fetch(const std::string& address) {
    const sorvane::Text page = sorvane::fetch_page(address, 0);
    benchmark::DoNotOptimize(page.data());
    return !page.empty();
}

// Mean time of one peer fetch in microseconds, or a negative value when it failed.
double peer_time(int iterations) {
    const std::string command = std::string("python3 ") + SORVANE_WEB_PEER + " '" + url() + "' " +
                                std::to_string(iterations);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double us = -1;
    if (std::fscanf(pipe, "%lf", &us) != 1) us = -1;
    if (pclose(pipe) != 0) return -1;
    return us;
}

using RatioReporter = sorvane::bench::TimeKeepingReporter;

using Clock = std::chrono::steady_clock;

// Mean time of one call of `fetch` over a batch, in microseconds; negative when a call failed.
double batch_time(const std::function<bool()>& fetch, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        if (!fetch()) return -1;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// A comparison measured in interleaved rounds: the median of the rounds' figures and ratios
// (figure / comparison), with the first and third quartile of the rounds' ratios.
struct Interleaved {
    double figure = -1;
    double comparison = -1;
    double ratio = -1;
    double lowest = -1;
    double highest = -1;
};

// The value a fraction `q` of the way through the sorted values (0.5: the median).
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// `rounds` rounds of a batch of each, the order turned round every other round. Both
// measurements return a mean time per call in microseconds, negative on failure.
Interleaved interleave(const std::function<double()>& figure,
                       const std::function<double()>& comparison, int rounds) {
    std::vector<double> figures, comparisons, ratios;
    for (int r = 0; r < rounds; ++r) {
        double f = 0;
        double c = 0;
        if (r % 2 == 0) {
            f = figure();
            c = comparison();
        } else {
            c = comparison();
            f = figure();
        }
        if (f <= 0 || c <= 0) return {};
        figures.push_back(f);
        comparisons.push_back(c);
        ratios.push_back(f / c);
    }
    if (ratios.empty()) return {};
    return {quantile(figures, 0.5), quantile(comparisons, 0.5), quantile(ratios, 0.5),
            quantile(ratios, 0.25), quantile(ratios, 0.75)};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    sorvane::bench::hold_malloc_still();
    sorvane::platform::regexp::register_classes();
    sorvane::platform::stream::register_classes();

    using sorvane::bench::LoopbackServer;
    std::string gb2312_page = ranking_page();
    gb2312_page.replace(gb2312_page.find("utf-8"), 5, "gb2312");
    server() = std::make_unique<LoopbackServer>(
        std::map<std::string, std::string>{{"/gb2312", LoopbackServer::answer("", gb2312_page)}},
        LoopbackServer::answer("Content-Type: text/html; charset=utf-8\r\n", ranking_page()));
    if (!server()->ok()) {
        std::perror("bench_web: loopback server");
        return 1;
    }
    server()->keep_server_apart();
    url() = server()->url("/top/summary?cate=realtimehot");
    undecoded_url() = server()->url("/gb2312");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The table's figures: interleaved rounds of 4 fetches of each kind (warm-up rounds
    // first), and rounds of 40 fetch_page calls next to the peer doing 40 of its own.
    const auto ours_batch = [](int calls) {
        return [calls] { return batch_time([] { return fetch_page_fetch(url()); }, calls); };
    };
    interleave(
        ours_batch(5), [] { return batch_time(bare_curl_fetch, 5); }, 2);
    const Interleaved to_bare = interleave(
        ours_batch(4), [] { return batch_time(bare_curl_fetch, 4); }, 151);
    const Interleaved undecoded_to_bare =
        interleave([] { return batch_time([] { return fetch_page_fetch(undecoded_url()); }, 4); },
                   [] { return batch_time(bare_curl_fetch, 4); }, 51);
    const Interleaved to_peer = interleave(
        ours_batch(40), [] { return peer_time(40); }, 31);
    const double ours = to_bare.figure;  // microseconds
    const double undecoded = undecoded_to_bare.figure;
    const double bare = to_bare.comparison;
    const double peer = to_peer.comparison;

    std::printf("\n%-34s %12s\n", "fetch of a 300 KB UTF-8 page", "time (us)");
    std::printf("%-34s %12.1f\n", "fetch_page (with decoding)", ours);
    std::printf("%-34s %12.1f\n", "fetch_page (gb2312, no decoding)", undecoded);
    std::printf("%-34s %12.1f\n", "bare libcurl transfer", bare);
    std::printf("%-34s %12.1f\n", "Python urllib peer", peer);
    if (ours > 0 && bare > 0) {
        const double ratio = to_bare.ratio;
        std::printf(
            "fetch_page / bare transfer: %.2fx, middle half of the rounds %.2f-%.2fx (goal below "
            "1.25x)%s\n",
            ratio, to_bare.lowest, to_bare.highest, ratio < 1.25 ? "" : "  over goal");
        if (undecoded > 0) {
            std::printf(
                "  without the charset decoding: %.2fx, middle half of the rounds %.2f-%.2fx\n",
                undecoded_to_bare.ratio, undecoded_to_bare.lowest, undecoded_to_bare.highest);
        }
        sorvane::bench::report_row("fetch_page, 300 KB UTF-8 page to GBK", ours, "us",
                                   "bare libcurl transfer", bare, ratio, "< 1.25x");
    }
    if (to_peer.ratio > 0) {
        const double ratio = 1 / to_peer.ratio;
        std::printf(
            "peer / fetch_page:          %.2fx, middle half of the rounds %.2f-%.2fx (goal at "
            "least 3x)%s\n",
            ratio, 1 / to_peer.highest, 1 / to_peer.lowest, ratio >= 3 ? "" : "  under goal");
        sorvane::bench::report_row("fetch_page, 300 KB UTF-8 page to GBK", to_peer.figure, "us",
                                   "Python urllib peer (fetch + decode to GBK)", peer,
                                   to_peer.ratio, "<= 0.333x (3x faster)");
    }
    server().reset();
    benchmark::Shutdown();
    return 0;
}
