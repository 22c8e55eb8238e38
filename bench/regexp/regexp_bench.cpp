// The topic-link pattern over a ranking page of about 300 KB with 60 topics, three ways:
//  * regex_object: what a retrieval does, RegexObject::Execute, MatchCount and every
//    MatchText, through the object model; the pattern runs over the GBK bytes as they are;
//  * raw_pcre2_bytes: PCRE2's 8-bit library alone, the pattern compiled once, over the GBK
//    page, every match's offsets collected;
//  * Python's re module doing the same job as regex_object (peer_re.py beside this file,
//    run as a child process in the same command).
// The same again for a pattern that needs the page in UTF-16 (the topic link written with a
// character class), which RegexObject converts, against PCRE2's 16-bit library over the page
// already in UTF-16 (raw_pcre2).
//
// The table's figures come from interleaved rounds: each round times a batch of the object
// and a batch of raw PCRE2 next to it, in alternating order, so that a change of load on the
// machine falls on both alike; the ratio is the median of the rounds', printed with their
// spread (the middle half of the rounds, from the first quartile to the third). Many short
// rounds keep a burst of load elsewhere on the machine from moving the median.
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

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using sorvane::Text;

constexpr const char* kTopicLinkPattern = "<a href=\"/weibo.*&Refer=";
// The same links for a pattern that has to run over UTF-16.
constexpr const char* kClassPattern = "<a href=\"/weibo[^\"\n]*&Refer=";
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

// One retrieval's matching: the number of matches, or -1 when Execute failed.
int object_run(const char* pattern) {
    sorvane::RegexObject regex;
    if (!regex.Execute(pattern, ranking_page())) return -1;
    const int matches = regex.MatchCount();
    for (int i = 1; i <= matches; ++i) benchmark::DoNotOptimize(regex.MatchText(i));
    return matches;
}

void regex_object(benchmark::State& state, const char* pattern) {
    int matches = 0;
    for (auto _ : state) {
        matches = object_run(pattern);
        if (matches < 0) state.SkipWithError("Execute failed");
    }
    state.counters["matches"] = matches;
}
BENCHMARK_CAPTURE(regex_object, bytes, kTopicLinkPattern)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(regex_object, utf16, kClassPattern)->Unit(benchmark::kMicrosecond);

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

// A pattern as the object compiles it, over the page in UTF-16 (16-bit library) or as GBK
// bytes (8-bit library), every match's offsets collected; no conversions, no objects, no
// compilation per run.
class RawPcre2 {
public:
    RawPcre2(const char* pattern, bool utf16) : utf16_(utf16) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        const std::uint32_t options = PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_DOLLAR_ENDONLY;
        if (utf16_) {
            page16_ = sorvane::platform::codepage::to_utf16(936, ranking_page());
            const std::u16string p(pattern, pattern + std::strlen(pattern));
            code16_ = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(p.data()), p.size(),
                                       options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error,
                                       &offset, nullptr);
            ok_ = code16_ && pcre2_jit_compile_16(code16_, PCRE2_JIT_COMPLETE) == 0;
            if (ok_) data16_ = pcre2_match_data_create_from_pattern_16(code16_, nullptr);
        } else {
            code8_ = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(pattern), std::strlen(pattern),
                                     options, &error, &offset, nullptr);
            ok_ = code8_ && pcre2_jit_compile_8(code8_, PCRE2_JIT_COMPLETE) == 0;
            if (ok_) data8_ = pcre2_match_data_create_from_pattern_8(code8_, nullptr);
        }
    }
    ~RawPcre2() {
        pcre2_match_data_free_16(data16_);
        pcre2_code_free_16(code16_);
        pcre2_match_data_free_8(data8_);
        pcre2_code_free_8(code8_);
    }
    RawPcre2(const RawPcre2&) = delete;
    RawPcre2& operator=(const RawPcre2&) = delete;

    // The number of matches; -1 when the pattern did not compile.
    int run() {
        if (!ok_) return -1;
        found_.clear();
        std::size_t start = 0;
        for (;;) {
            const PCRE2_SIZE* ov = nullptr;
            if (utf16_) {
                if (pcre2_match_16(code16_, reinterpret_cast<PCRE2_SPTR16>(page16_.data()),
                                   page16_.size(), start, 0, data16_, nullptr) <= 0)
                    break;
                ov = pcre2_get_ovector_pointer_16(data16_);
            } else {
                const Text& page = ranking_page();
                if (pcre2_match_8(code8_, reinterpret_cast<PCRE2_SPTR8>(page.data()), page.size(),
                                  start, 0, data8_, nullptr) <= 0)
                    break;
                ov = pcre2_get_ovector_pointer_8(data8_);
            }
            found_.push_back(ov[0]);
            found_.push_back(ov[1]);
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
        benchmark::DoNotOptimize(found_.data());
        return static_cast<int>(found_.size() / 2);
    }

private:
    bool utf16_;
    bool ok_ = false;
    std::u16string page16_;
    pcre2_code_16* code16_ = nullptr;
    pcre2_match_data_16* data16_ = nullptr;
    pcre2_code_8* code8_ = nullptr;
    pcre2_match_data_8* data8_ = nullptr;
    std::vector<std::size_t> found_;
};

RawPcre2& raw_bytes() {
    static RawPcre2 raw(kTopicLinkPattern, false);
    return raw;
}
RawPcre2& raw_utf16() {
    static RawPcre2 raw(kClassPattern, true);
    return raw;
}

void raw_pcre2(benchmark::State& state, RawPcre2& (*raw)()) {
    int matches = 0;
    for (auto _ : state) {
        matches = raw().run();
        if (matches < 0) state.SkipWithError("compile failed");
    }
    state.counters["matches"] = matches;
}
BENCHMARK_CAPTURE(raw_pcre2, bytes, &raw_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(raw_pcre2, utf16, &raw_utf16)->Unit(benchmark::kMicrosecond);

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

using Clock = std::chrono::steady_clock;

// Mean time of one call over a batch in microseconds; negative when a call failed.
double batch_time(const std::function<int()>& call, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        if (call() < 0) return -1;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// The value a fraction `q` of the way through the sorted values (0.5: the median).
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// The object against raw PCRE2 in interleaved rounds: medians of the rounds' times and of
// their overheads (object / raw - 1), with the first and third quartile of the overheads.
struct Overhead {
    double object = -1;
    double raw = -1;
    double overhead = -1;
    double lowest = 0;
    double highest = 0;
};

Overhead interleaved(const std::function<int()>& object, const std::function<int()>& raw) {
    constexpr int kRounds = 301;
    constexpr int kCalls = 8;
    batch_time(object, kCalls);  // warm-up: patterns compiled, pages touched
    batch_time(raw, kCalls);
    std::vector<double> objects, raws, overheads;
    for (int r = 0; r < kRounds; ++r) {
        double o = 0;
        double w = 0;
        if (r % 2 == 0) {
            o = batch_time(object, kCalls);
            w = batch_time(raw, kCalls);
        } else {
            w = batch_time(raw, kCalls);
            o = batch_time(object, kCalls);
        }
        if (o <= 0 || w <= 0) return {};
        objects.push_back(o);
        raws.push_back(w);
        overheads.push_back(o / w - 1);
    }
    return {quantile(objects, 0.5), quantile(raws, 0.5), quantile(overheads, 0.5),
            quantile(overheads, 0.25), quantile(overheads, 0.75)};
}

void print_ratios() {
    std::printf("\npage: %zu bytes, %d topics\n", ranking_page().size(), kTopics);
    const struct {
        const char* path;
        const char* pattern;
        RawPcre2& (*raw)();
        const char* raw_name;
        double goal;
        const char* goal_text;
    } paths[] = {
        {"GBK bytes", kTopicLinkPattern, &raw_bytes, "raw PCRE2 (8-bit, GBK page)", 0.2, "< 0.2x"},
        {"UTF-16", kClassPattern, &raw_utf16, "raw PCRE2 (16-bit, UTF-16 page)", 1.0, "<= 1.0x"},
    };
    double object_bytes = -1;
    for (const auto& path : paths) {
        const Overhead o =
            interleaved([&] { return object_run(path.pattern); }, [&] { return path.raw().run(); });
        if (o.object < 0) {
            std::printf("%s: a run failed\n", path.path);
            continue;
        }
        if (object_bytes < 0) object_bytes = o.object;
        std::printf(
            "%-12s RegexObject %8.1f us, raw %8.1f us: overhead %4.0f %%, middle half %.0f-%.0f %% "
            "(goal %s)%s\n",
            path.path, o.object, o.raw, o.overhead * 100, o.lowest * 100, o.highest * 100,
            path.goal_text, o.overhead <= path.goal ? "" : "  over goal");
        sorvane::bench::report_row(
            std::string("RegexObject overhead over raw PCRE2, ") + path.path + " path",
            o.object - o.raw, "us", path.raw_name, o.raw, o.overhead, path.goal_text);
    }
    int python_matches = 0;
    const double python = python_time(python_matches);
    if (python < 0 || object_bytes < 0) {
        std::printf("Python re: could not run python3\n");
        return;
    }
    std::printf("%-34s %10.1f us  (%d matches)\n", "Python re (same job)", python, python_matches);
    const double ratio = python / object_bytes;
    std::printf("%-34s %9.1fx   (goal >= 5x)%s\n", "speed-up over Python", ratio,
                ratio >= 5 ? "" : "  under goal");
    sorvane::bench::report_row("RegexObject Execute + MatchText, 300 KB page", object_bytes, "us",
                               "Python re (same job)", python, object_bytes / python,
                               "<= 0.2x (5x faster)");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    sorvane::bench::hold_malloc_still();
    sorvane::platform::regexp::register_classes();
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
