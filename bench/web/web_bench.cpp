// fetch_page of a 300 KB UTF-8 ranking page from a loopback server, next to a bare libcurl
// transfer of the same address and to a Python urllib peer doing the same fetch and charset
// decoding. The table at the end gives what fetch_page adds to the bare transfer and how
// many times faster than the peer it is.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/report.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "tests/support/test_server.h"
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

std::unique_ptr<sorvane::test::TestServer>& server() {
    static std::unique_ptr<sorvane::test::TestServer> s;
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

size_t keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A new handle each time, as fetch_page opens a new request each time.
void bare_curl_bench(benchmark::State& state) {
    for (auto _ : state) {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url().c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        const CURLcode result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (result != CURLE_OK || body.empty()) state.SkipWithError("curl transfer failed");
        benchmark::DoNotOptimize(body.data());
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    sorvane::platform::regexp::register_classes();
    sorvane::platform::stream::register_classes();

    server() = std::make_unique<sorvane::test::TestServer>(
        R"({"listeners": [{"name": "plain"}], "routes": {
            "/gb2312": {"body_file": "gb2312.html"},
            "*": {"body_file": "page.html", "headers": [["Content-Type", "text/html; charset=utf-8"]]}}})",
        std::map<std::string, std::string>{{"page.html", ranking_page()},
                                           {"gb2312.html", [] {
                                                std::string p = ranking_page();
                                                p.replace(p.find("utf-8"), 5, "gb2312");
                                                return p;
                                            }()}});
    if (!server()->ok()) {
        std::fprintf(stderr, "bench_web: %s\n", server()->error().c_str());
        return 1;
    }
    url() = server()->url("plain", "/top/summary?cate=realtimehot");
    undecoded_url() = server()->url("plain", "/gb2312");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("fetch_page_bench/utf8");  // microseconds
    const double undecoded = reporter.time("fetch_page_bench/gb2312");
    const double bare = reporter.time("bare_curl_bench");
    const double peer = peer_time(200);

    std::printf("\n%-34s %12s\n", "fetch of a 300 KB UTF-8 page", "time (us)");
    std::printf("%-34s %12.1f\n", "fetch_page (with decoding)", ours);
    std::printf("%-34s %12.1f\n", "fetch_page (gb2312, no decoding)", undecoded);
    std::printf("%-34s %12.1f\n", "bare libcurl transfer", bare);
    std::printf("%-34s %12.1f\n", "Python urllib peer", peer);
    if (ours > 0 && bare > 0) {
        const double ratio = ours / bare;
        std::printf("fetch_page / bare transfer: %.2fx (goal below 1.25x)%s\n", ratio,
                    ratio < 1.25 ? "" : "  over goal");
        if (undecoded > 0) {
            std::printf("  without the charset decoding: %.2fx\n", undecoded / bare);
        }
        sorvane::bench::report_row("fetch_page, 300 KB UTF-8 page to GBK", ours, "us",
                                   "bare libcurl transfer", bare, ratio, "< 1.25x");
    }
    if (ours > 0 && peer > 0) {
        const double ratio = peer / ours;
        std::printf("peer / fetch_page:          %.2fx (goal at least 3x)%s\n", ratio,
                    ratio >= 3 ? "" : "  under goal");
        sorvane::bench::report_row("fetch_page, 300 KB UTF-8 page to GBK", ours, "us",
                                   "Python urllib peer (fetch + decode to GBK)", peer, ours / peer,
                                   "<= 0.333x (3x faster)");
    }
    server().reset();
    benchmark::Shutdown();
    return 0;
}
