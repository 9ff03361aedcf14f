// The benchmark's console report, followed by a table of each fast form's speed-up.
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

struct Name {
    std::string Stage;
    std::string Form;
};

// Cuts at the last slash once the timing suffix is gone; with the suffix left on, "manual_time"
// would be taken for the form. So "Soften, frame picture/reference/manual_time" gives the stage
// "Soften, frame picture" and the form "reference". A name with no slash is all stage.
Name Split(std::string name) {
    // Benchmarks timed around the stage alone carry this suffix; the stage is the same.
    const std::string manual = "/manual_time";
    if (name.ends_with(manual)) {
        name.resize(name.size() - manual.size());
    }
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return {name, ""};
    }
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// A time in microseconds, and the reference's time over it when there is a reference.
void PrintTime(double nanoseconds, double reference) {
    std::printf(" %10.2f us", nanoseconds / 1000.0);
    // A reference of 0 means nothing to compare with. With 1000 ns against 250 ns the line reads
    // 0.25 us and 4.0x.
    if (reference > 0) {
        std::printf(" %7.1fx", reference / nanoseconds);
    } else {
        // Blanks as wide as a ratio, so the columns after it stay in line.
        std::printf(" %8s", "");
    }
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Single repetitions are passed over; the table needs only the aggregates, which exist
        // only when a benchmark is repeated.
        if (run.error_occurred || run.run_type != Run::RT_Aggregate) {
            continue;
        }
        // This name leaves out the aggregate's own, so a benchmark's median and minimum share one
        // key.
        const std::string name = run.run_name.str();
        if (run.aggregate_name == "median") {
            if (medians_.count(name) == 0) {
                order_.push_back(name);
            }
            medians_[name] = run.GetAdjustedRealTime();
        } else if (run.aggregate_name == "min") {
            // Present only for benchmarks that compute a "min" statistic, as Register arranges.
            minimums_[name] = run.GetAdjustedRealTime();
        }
    }
}

// The table waits until here because interleaved repetitions finish in no useful order, and a
// ratio needs both its times.
void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nMedians and minimums of the repetitions, and how many times faster each form is "
                "than the reference:\n");
    std::printf("%-28s %-10s %13s %8s %13s %8s\n", "stage", "form", "median", "ratio", "minimum",
                "ratio");
    // A listed stage that never ran finds no names below and prints no row.
    std::vector<std::string> stages = stageOrder_;
    for (const std::string& name : order_) {
        const std::string stage = Split(name).Stage;
        if (std::find(stages.begin(), stages.end(), stage) == stages.end()) {
            stages.push_back(stage);
        }
    }
    for (const std::string& stage : stages) {
        // Stays empty when the stage's reference did not run, which leaves its ratios blank.
        std::string reference;
        for (const std::string& name : order_) {
            const Name split = Split(name);
            if (split.Stage == stage && split.Form == "reference") {
                reference = name;
            }
        }
        std::vector<std::string> names;
        for (const std::string& name : order_) {
            if (Split(name).Stage == stage) {
                names.push_back(name);
            }
        }
        // The reference first, then the other forms by name.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const bool aIsReference = Split(a).Form == "reference";
            const bool bIsReference = Split(b).Form == "reference";
            return aIsReference != bIsReference ? aIsReference : a < b;
        });
        for (const std::string& name : names) {
            const Name split = Split(name);
            const bool compared = !reference.empty() && split.Form != "reference";
            std::printf("%-28s %-10s", stage.c_str(), split.Form.c_str());
            PrintTime(medians_[name], compared ? medians_[reference] : 0);
            PrintTime(minimums_[name], compared ? minimums_[reference] : 0);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace bench
