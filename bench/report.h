// One row of the benchmark report: a figure, what it is compared against, and the ratio,
// all measured in the same run. scripts/bench.sh gathers these rows from every benchmark
// executable into one table.
#pragma once

#include <cstdio>
#include <string>

namespace sorvane::bench {

// `ratio` is figure / comparison (lower is better for times); `goal` describes the target,
// e.g. "<= 2x".
inline void report_row(const std::string& figure, double value, const std::string& unit,
                       const std::string& comparison, double comparison_value, double ratio,
                       const std::string& goal) {
    std::printf("REPORT\t%s\t%.4g %s\t%s\t%.4g %s\t%.3g\t%s\n", figure.c_str(), value, unit.c_str(),
                comparison.c_str(), comparison_value, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

}  // namespace sorvane::bench
