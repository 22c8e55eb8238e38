// text_find, text_replace and text_split over 1 MiB of page-like HTML and 1 MiB of Chinese
// text, each next to the same job done with a plain byte search over the same data. The
// table at the end gives each character-aware time as a multiple of its byte-search twin.
#include "text/text.h"
#include "text/url_decode.h"

#include <benchmark/benchmark.h>

#include "bench/report.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>

namespace {

using sorvane::Text;

// 1048576 bytes; both corpora are cut to this size, so their times can be set side by side.
constexpr std::size_t kSize = 1 << 20;

// A random GB2312 hanzi (lead B0..D7, trail A1..FE).
std::string random_hanzi(std::mt19937& rng) {
    std::string c(2, '\0');
    // The remainders run from 0 to 39 and from 0 to 93, so the highest bytes are B0 + 27 = D7 and
    // A1 + 5D = FE in hexadecimal. Both bytes are above the ASCII range, so neither can be taken
    // for markup.
    c[0] = static_cast<char>(0xB0 + rng() % 40);
    c[1] = static_cast<char>(0xA1 + rng() % 94);
    return c;
}

// Rows shaped like the hot-search table: ASCII markup around short GBK titles.
const Text& html_page() {
    // Built on the first call and kept for the rest of the process, so the benchmarks share one
    // page. The fixed seed gives the same page in every run of the program.
    static const Text page = [] {
        std::mt19937 rng(1);
        const Text hot = sorvane::utf8_to_gbk("热");
        Text out = "<html><head><meta charset=\"gb2312\"></head><body><table>\n";
        for (int rank = 1; out.size() < kSize; ++rank) {
            std::string title;
            // The bound is drawn again at each step, so a title has at least 4 and at most 11
            // hanzi, and short ones are more frequent.
            for (int k = 0; k < 4 + static_cast<int>(rng() % 8); ++k) title += random_hanzi(rng);
            // Each row holds \"&Refer=top\" once and four line breaks, so a full row gives the
            // search one hit and the split four cuts.
            out += "<tr class=\"\"><td class=\"td-01 ranktop\">" + std::to_string(rank) +
                   "</td>\n<td class=\"td-02\"><a href=\"/weibo?q=%23" + std::to_string(rng()) +
                   "%23&Refer=top\" target=\"_blank\">" + title + "</a>\n<span> " +
                   std::to_string(rng() % 5000000) + "</span></td>\n<td class=\"td-03\">" +
                   "<i class=\"icon-txt icon-txt-hot\">" + hot + "</i></td></tr>\n";
        }
        // The loop ends at or past kSize, so this only shortens, usually in the middle of the last
        // row.
        out.resize(kSize);
        return out;
    }();
    return page;
}

// Sentences of hanzi ended by full-width punctuation, with the odd number and line break.
const Text& chinese_text() {
    static const Text text = [] {
        std::mt19937 rng(2);
        const Text hot_search = sorvane::utf8_to_gbk("热搜");
        const Text comma = sorvane::utf8_to_gbk("，");
        const Text full_stop = sorvane::utf8_to_gbk("。");
        Text out;
        while (out.size() < kSize) {
            // Drawn once per sentence, unlike the title length above: 6 to 35 hanzi, before the
            // extra hot-search words.
            int length = 6 + static_cast<int>(rng() % 30);
            for (int k = 0; k < length; ++k) {
                // About one position in eight gets the sought word in front of its hanzi, which
                // spreads the hits evenly over the text.
                if (rng() % 8 == 0) out += hot_search;
                out += random_hanzi(rng);
                if (rng() % 10 == 0) out += comma;
            }
            if (rng() % 6 == 0) out += std::to_string(rng() % 1000);
            out += full_stop;
            if (rng() % 12 == 0) out += "\r\n";
        }
        out.resize(kSize - (kSize % 2));
        return out;
    }();
    return text;
}

// The data is held as a function and not as a reference, so a text is built when a benchmark first
// asks for it and not while the constants below are initialised.
struct Corpus {
    const Text& (*data)();
    const char* sought_utf8;     // what find and replace look for
    const char* delimiter_utf8;  // where split cuts
    // Converts anew at each call and returns a temporary, so callers keep the result in a local
    // before they take its c_str() or a view of it.
    Text sought() const { return sorvane::utf8_to_gbk(sought_utf8); }
    Text delimiter() const { return sorvane::utf8_to_gbk(delimiter_utf8); }
};

const Corpus kHtml{html_page, "&Refer=top", "\n"};
const Corpus kChinese{chinese_text, "热搜", "。"};
// 人 is C8 CB in GBK, a character of its own, but also sits across the middle of every 热搜
// (C8 C8 CB D1), so most byte matches fall inside characters and must be rejected: the costly
// case for the scan.
const Corpus kChineseMisaligned{chinese_text, "人", "人"};

// ---- character-aware ----

void text_find_all(benchmark::State& state, const Corpus& c) {
    // Fetched ahead of the loop, so building the text on first use is not timed; the same holds
    // for the sought text and its length.
    const Text& data = c.data();
    const Text sought_text = c.sought();
    const char* const sought = sought_text.c_str();
    const int length = sorvane::text_length(sought);
    for (auto _ : state) {
        int found = 0;
        // Each search resumes just behind the previous hit, so hits do not overlap, and -1 ends
        // the pass.
        for (int p = sorvane::text_find(data, sought); p != -1;
             p = sorvane::text_find(data, sought, p + length)) {
            ++found;
        }
        // The count is not used otherwise; this keeps the compiler from dropping the searches as
        // dead code.
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void text_replace_all(benchmark::State& state, const Corpus& c) {
    const Text& data = c.data();
    const Text sought_text = c.sought();
    const char* const sought = sought_text.c_str();
    for (auto _ : state) {
        // The result is created and destroyed inside the loop, so its allocation is part of the
        // time, as it is in bytes_replace_all.
        Text out = sorvane::text_replace(data, sought, "#", 1, {}, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void text_split_all(benchmark::State& state, const Corpus& c) {
    const Text& data = c.data();
    const Text delimiter_text = c.delimiter();
    const char* const delimiter = delimiter_text.c_str();
    for (auto _ : state) {
        sorvane::TextList parts = sorvane::text_split(data, delimiter);
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// ---- the same jobs with a plain byte search ----

std::size_t byte_find(std::string_view data, std::string_view sought, std::size_t from) {
    // Without this check a start beyond the end would make data.size() - from wrap round to a huge
    // length. A start equal to the size is allowed and searches zero bytes.
    if (from > data.size()) return std::string_view::npos;
    const void* hit = memmem(data.data() + from, data.size() - from, sought.data(), sought.size());
    // The hit is a pointer, and the offset returned counts from the start of the data, not from
    // `from`, so callers can add to it directly.
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.data())
               : std::string_view::npos;
}

// Counts every byte match, including those that straddle two characters. On the misaligned corpus
// it may therefore find more than text_find_all does; the two share the data and the sought text,
// not the count.
void bytes_find_all(benchmark::State& state, const Corpus& c) {
    const std::string_view data = c.data();
    const Text sought_text = c.sought();
    const std::string_view sought = sought_text;
    for (auto _ : state) {
        int found = 0;
        for (auto p = byte_find(data, sought, 0); p != std::string_view::npos;
             p = byte_find(data, sought, p + sought.size())) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void bytes_replace_all(benchmark::State& state, const Corpus& c) {
    const std::string_view data = c.data();
    const Text sought_text = c.sought();
    const std::string_view sought = sought_text;
    for (auto _ : state) {
        std::string out;
        // One allocation is enough: \"#\" is one byte and the shortest sought text is two, so the
        // output cannot outgrow the input.
        out.reserve(data.size());
        std::size_t pos = 0;
        for (auto p = byte_find(data, sought, 0); p != std::string_view::npos;
             p = byte_find(data, sought, pos)) {
            // `pos` is the end of the last hit. With a hit of 4 bytes at offset 2, bytes 0 and 1
            // are copied, \"#\" is added and `pos` becomes 6.
            out.append(data.substr(pos, p - pos));
            out.append("#");
            pos = p + sought.size();
        }
        // The rest behind the last hit, or the whole text when there was none.
        out.append(data.substr(pos));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void bytes_split_all(benchmark::State& state, const Corpus& c) {
    const std::string_view data = c.data();
    const Text delimiter_text = c.delimiter();
    const std::string_view delimiter = delimiter_text;
    for (auto _ : state) {
        std::vector<std::string> parts;
        std::size_t pos = 0;
        for (auto p = byte_find(data, delimiter, 0); p != std::string_view::npos;
             p = byte_find(data, delimiter, pos)) {
            // Two delimiters in a row give an empty piece, which is kept.
            parts.emplace_back(data.substr(pos, p - pos));
            pos = p + delimiter.size();
        }
        // A delimiter at the very end leaves no empty last piece: \"a\\nb\\n\" gives \"a\" and
        // \"b\".
        if (pos < data.size()) parts.emplace_back(data.substr(pos));
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The second argument becomes part of the registered name, as in \"text_find_all/html\".
// print_ratios builds the same names, so a change here has to be made there as well.
BENCHMARK_CAPTURE(text_find_all, html, kHtml);
BENCHMARK_CAPTURE(bytes_find_all, html, kHtml);
BENCHMARK_CAPTURE(text_replace_all, html, kHtml);
BENCHMARK_CAPTURE(bytes_replace_all, html, kHtml);
BENCHMARK_CAPTURE(text_split_all, html, kHtml);
BENCHMARK_CAPTURE(bytes_split_all, html, kHtml);
BENCHMARK_CAPTURE(text_find_all, chinese, kChinese);
BENCHMARK_CAPTURE(bytes_find_all, chinese, kChinese);
BENCHMARK_CAPTURE(text_replace_all, chinese, kChinese);
BENCHMARK_CAPTURE(bytes_replace_all, chinese, kChinese);
BENCHMARK_CAPTURE(text_split_all, chinese, kChinese);
BENCHMARK_CAPTURE(bytes_split_all, chinese, kChinese);
// Only the search is run on the misaligned corpus; print_ratios finds no times for replace and
// split on it and leaves those rows out.
BENCHMARK_CAPTURE(text_find_all, chinese_misaligned, kChineseMisaligned);
BENCHMARK_CAPTURE(bytes_find_all, chinese_misaligned, kChineseMisaligned);

// The times kept by the base, printed as ratios at the end.
class RatioReporter : public sorvane::bench::TimeKeepingReporter {
public:
    void print_ratios() const {
        std::printf("\n%-10s %-18s %12s %12s %8s %6s\n", "operation", "data", "text (us)",
                    "bytes (us)", "ratio", "goal");
        for (const char* op : {"find", "replace", "split"}) {
            for (const char* data : {"html", "chinese", "chinese_misaligned"}) {
                // An exact lookup, unlike time() in the base, so it relies on the registrations
                // above adding no suffix to the names.
                auto text = times_.find(std::string("text_") + op + "_all/" + data);
                auto bytes = times_.find(std::string("bytes_") + op + "_all/" + data);
                // A pair with one side missing, because it was filtered out, failed or was not
                // registered, gets no row.
                if (text == times_.end() || bytes == times_.end()) continue;
                // For example, 900 us against 300 us gives 3.00x, which is over the 2x goal for
                // html but within the 4x for Chinese.
                double ratio = text->second / bytes->second;
                double goal = std::strcmp(data, "html") == 0 ? 2.0 : 4.0;
                std::printf("%-10s %-18s %12.1f %12.1f %7.2fx %5.0fx%s\n", op, data,
                            text->second / 1e3, bytes->second / 1e3, ratio, goal,
                            ratio <= goal ? "" : "  over goal");
                // Times arrive in nanoseconds, the library's default unit, which none of the
                // registrations changes; over 1e3 they are microseconds.
                sorvane::bench::report_row(std::string("text_") + op + ", 1 MiB " + data,
                                           text->second / 1e3, "us", "byte search (memmem/find)",
                                           bytes->second / 1e3, ratio,
                                           "<= " + std::to_string(int(goal)) + "x");
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An argument the library does not know, such as a mistyped flag, ends the program before
    // anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // Passing the reporter replaces the library's default one. It prints the usual console lines
    // and fills times_ as results come in, so the ratios can only be printed after this call
    // returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
