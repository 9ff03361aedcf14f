// The benchmark's console report, followed by a table of each fast form's speed-up.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Prints Google Benchmark's usual table, then, for every stage measured as "Stage/reference" and
// "Stage/FORM", the median and the minimum times and the ratios reference / FORM of each: how many
// times faster FORM is.
// Stages with no reference are listed with their time alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The stages in the order the table lists them; others follow as they ran.
    explicit RatioReporter(std::vector<std::string> stageOrder)
        : stageOrder_(std::move(stageOrder)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<std::string> stageOrder_;
    // The median real time of each benchmark, in nanoseconds, by name; in the order first seen.
    std::vector<std::string> order_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> minimums_;
};

} // namespace bench
