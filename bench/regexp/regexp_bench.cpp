// The topic-link pattern over a ranking page of about 300 KB with 60 topics, three ways:
//  * regex_object: what a retrieval does, RegexObject::Execute, MatchCount and every
//    MatchText, through the object model and the GBK <-> UTF-16 conversions;
//  * raw_pcre2: PCRE2 alone, the pattern compiled once, over the page already in UTF-16;
//  * Python's re module doing the same job as regex_object (peer_re.py beside this file,
//    run as a child process in the same command).
// The table at the end gives the speed-up over Python and the share the object model and
// the conversions add on top of the raw match time.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "bench/report.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "text/regex_object.h"
#include "text/url_decode.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {

using sorvane::Text;

constexpr const char* kTopicLinkPattern = "<a href=\"/weibo.*&Refer=";
constexpr int kTopics = 60;
constexpr std::size_t kPageSize = 300 * 1024;

// A random GB2312 hanzi (lead B0..D7, trail A1..FE).
std::string random_hanzi(std::mt19937& rng) {
    std::string c(2, '\0');
    c[0] = static_cast<char>(0xB0 + rng() % 40);
    c[1] = static_cast<char>(0xA1 + rng() % 94);
    return c;
}

std::string percent_encoded_utf8(std::mt19937& rng, int characters) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "%23";
    for (int i = 0; i < characters; ++i) {
        const unsigned c = 0x4E00 + rng() % 0x5000;
        const unsigned char bytes[] = {static_cast<unsigned char>(0xE0 | (c >> 12)),
                                       static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                                       static_cast<unsigned char>(0x80 | (c & 0x3F))};
        for (unsigned char b : bytes) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out + "%23";
}

// Shaped like the real ranking page: a long head of styles and scripts, navigation links,
// then one table row per topic spread over several lines, each with a decoy link or two.
const Text& ranking_page() {
    static const Text page = [] {
        std::mt19937 rng(7);
        const Text hot = sorvane::utf8_to_gbk("热");
        Text out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                   sorvane::utf8_to_gbk("微博") + "</title>\n";
        const std::size_t head_size = kPageSize / 2;
        while (out.size() < head_size) {
            out += "<script>window.$CONFIG['v" + std::to_string(rng()) +
                   "'] = function(a, b) { return a.href && b.length > " +
                   std::to_string(rng() % 100) + " ? '/weibo' : '&Refer'; };</script>\n";
            out += "<style>.td-" + std::to_string(rng() % 99) +
                   " a:hover { color: #eb7350; text-decoration: underline; }</style>\n";
        }
        out += "</head><body><div class=\"nav\"><a href=\"/top/summary\">" + random_hanzi(rng) +
               "</a><a href=\"/weibo/more\">more</a></div>\n<table><tbody>\n";
        const std::size_t row_budget = (kPageSize - out.size()) / kTopics;
        for (int rank = 1; rank <= kTopics; ++rank) {
            std::string title;
            for (int k = 0; k < 4 + static_cast<int>(rng() % 8); ++k) title += random_hanzi(rng);
            std::string row = "<tr class=\"\">\n<td class=\"td-01 ranktop\">" +
                              std::to_string(rank) + "</td>\n<td class=\"td-02\">\n<a href=\"" +
                              "/weibo?q=" + percent_encoded_utf8(rng, 4 + rng() % 6) +
                              "&Refer=top\" target=\"_blank\">" + title + "</a>\n<span> " +
                              std::to_string(rng() % 5000000) + "</span>\n</td>\n" +
                              "<td class=\"td-03\"><i class=\"icon-txt\">" + hot + "</i></td>\n" +
                              "<td><a href=\"/p/" + std::to_string(rng()) + "\">" +
                              random_hanzi(rng) + random_hanzi(rng) + "</a></td>\n";
            while (row.size() + 6 < row_budget)
                row += "<!-- " + random_hanzi(rng) + std::to_string(rng()) + " -->\n";
            out += row + "</tr>\n";
        }
        out += "</tbody></table></body></html>\n";
        return out;
    }();
    return page;
}

void regex_object(benchmark::State& state) {
    const Text& page = ranking_page();
    int matches = 0;
    for (auto _ : state) {
        sorvane::RegexObject regex;
        if (!regex.Execute(kTopicLinkPattern, page)) state.SkipWithError("Execute failed");
        matches = regex.MatchCount();
        for (int i = 1; i <= matches; ++i) benchmark::DoNotOptimize(regex.MatchText(i));
    }
    state.counters["matches"] = matches;
}
BENCHMARK(regex_object)->Unit(benchmark::kMicrosecond);

// The share of regex_object spent turning the GBK page into UTF-16, which every Execute does.
void page_to_utf16(benchmark::State& state) {
    const Text& page = ranking_page();
    for (auto _ : state) {
        sorvane::AutomationValue subject;
        subject.set(page);
        benchmark::DoNotOptimize(subject.value().as_string()->data());
    }
}
BENCHMARK(page_to_utf16)->Unit(benchmark::kMicrosecond);

// The pattern as the object compiles it, matched over the UTF-16 page, every match's
// offsets collected; no conversions, no objects, no compilation per run.
void raw_pcre2(benchmark::State& state) {
    const std::u16string page = sorvane::platform::codepage::to_utf16(936, ranking_page());
    std::u16string pattern(kTopicLinkPattern, kTopicLinkPattern + std::strlen(kTopicLinkPattern));
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS |
                                         PCRE2_MULTILINE | PCRE2_DOLLAR_ENDONLY,
                                     &error, &offset, nullptr);
    if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    std::vector<std::size_t> found;
    for (auto _ : state) {
        found.clear();
        std::size_t start = 0;
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), start, 0,
                           data, nullptr) > 0) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
            found.push_back(ov[0]);
            found.push_back(ov[1]);
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(found.size() / 2);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
}
BENCHMARK(raw_pcre2)->Unit(benchmark::kMicrosecond);

// The peer's time for one run in microseconds, or a negative value when it could not run.
double python_time(int& matches) {
    char path[] = "/tmp/sorvane_bench_pageXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    const Text& page = ranking_page();
    const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    double us = -1;
    if (written) {
        const std::string command =
            std::string("python3 '") + SORVANE_PEER_SCRIPT + "' '" + path + "' 2";
        if (FILE* child = popen(command.c_str(), "r")) {
            if (std::fscanf(child, "%lf %d", &us, &matches) != 2) us = -1;
            if (pclose(child) != 0) us = -1;
        }
    }
    unlink(path);
    return us;
}

class RatioReporter : public sorvane::bench::TimeKeepingReporter {
public:
    void print_ratios() const {
        const auto object = times_.find("regex_object");
        const auto raw = times_.find("raw_pcre2");
        if (object == times_.end() || raw == times_.end()) return;
        int python_matches = 0;
        const double python = python_time(python_matches);
        std::printf("\npage: %zu bytes, %d topics\n", ranking_page().size(), kTopics);
        std::printf("%-34s %10.1f us\n", "RegexObject (Execute + MatchText)", object->second);
        std::printf("%-34s %10.1f us\n", "raw PCRE2 match", raw->second);
        const double overhead = (object->second - raw->second) / raw->second;
        std::printf("%-34s %9.0f %%   (goal < 20 %%)%s\n", "object model + conversion overhead",
                    overhead * 100, overhead < 0.2 ? "" : "  over goal");
        sorvane::bench::report_row("RegexObject overhead over raw PCRE2 (objects + conversion)",
                                   object->second - raw->second, "us", "raw PCRE2 match",
                                   raw->second, overhead, "< 0.2x");
        if (const auto conversion = times_.find("page_to_utf16"); conversion != times_.end()) {
            std::printf("%-34s %10.1f us\n", "  of which page GBK -> UTF-16", conversion->second);
            std::printf("%-34s %10.1f us\n", "  of which the rest (objects, JIT...)",
                        object->second - raw->second - conversion->second);
            // Execute matches UTF-16, so the page is converted whatever else is saved: the
            // conversion alone bounds how low the overhead can go.
            std::printf("%-34s %9.0f %%\n", "  floor: conversion alone / raw",
                        conversion->second / raw->second * 100);
        }
        if (python < 0) {
            std::printf("Python re: could not run python3\n");
            return;
        }
        std::printf("%-34s %10.1f us  (%d matches)\n", "Python re (same job)", python,
                    python_matches);
        const double ratio = python / object->second;
        std::printf("%-34s %9.1fx   (goal >= 5x)%s\n", "speed-up over Python", ratio,
                    ratio >= 5 ? "" : "  under goal");
        sorvane::bench::report_row("RegexObject Execute + MatchText, 300 KB page", object->second,
                                   "us", "Python re (same job)", python, object->second / python,
                                   "<= 0.2x (5x faster)");
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    sorvane::platform::regexp::register_classes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
