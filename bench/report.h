// One row of the benchmark report: a figure, what it is compared against, and the ratio,
// all measured in the same run. scripts/bench.sh gathers these rows from every benchmark
// executable into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace sorvane::bench {

// Big buffers kept in the heap and the heap not given back, in this process and in the
// children it starts (the peers and the test server). Otherwise glibc's own thresholds,
// which move with what the process freed before, decide whether a buffer of a page's size
// comes as fresh pages (one fault for each 4 KiB) or as memory already mapped, and a
// comparison comes out twice as slow or not depending on what ran before it. Both sides of
// every comparison run under the same setting.
inline void hold_malloc_still() {
    constexpr int kThreshold = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
    setenv("GLIBC_TUNABLES",
           "glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=134217728", 1);
}

// `ratio` is figure / comparison (lower is better for times); `goal` describes the target,
// e.g. "<= 2x".
inline void report_row(const std::string& figure, double value, const std::string& unit,
                       const std::string& comparison, double comparison_value, double ratio,
                       const std::string& goal) {
    std::printf("REPORT\t%s\t%.4g %s\t%s\t%.4g %s\t%.3g\t%s\n", figure.c_str(), value, unit.c_str(),
                comparison.c_str(), comparison_value, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

// Google Benchmark's console output as usual, with each benchmark's time per iteration kept
// so that the comparisons can be computed and reported once all have run.
class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of the first run whose name starts with `name` (names may carry suffixes
    // such as "/min_time:2.000"); negative when there is none.
    double time(const std::string& name) const {
        for (const auto& [run, t] : times_) {
            if (run.rfind(name, 0) == 0) return t;
        }
        return -1;
    }

protected:
    std::map<std::string, double> times_;
};

}  // namespace sorvane::bench
